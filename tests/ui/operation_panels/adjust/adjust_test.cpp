/*
 * Checks the colour adjustment operation and its two widgets against real pixels, real history and
 * real mouse input. The fixture initialises one operation on a 2 × 2 layer; tests write slider
 * values into adjustModeInfoMap and then read the live picture, the preview, the applied layer or
 * the names of the history steps. The bar and the panel are built on the same map and the same
 * notifiers as the operation, so a value stored by one is what the other shows. Writing a value
 * records nothing by itself: a history step comes from a later checkAndAddUnredo, which compares
 * with the last recorded state.
 */
#include "draw_engine/layer_opt/adjust/adjust.h"

#include <QLabel>
#include <QTest>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/adjust/filter.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/unredo_manager.h"
#include "history_names.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/material_slider.h"
#include "ui/operation_panels/adjust/adjust_bar.h"
#include "ui/operation_panels/adjust/bottom_widget.h"

namespace {

// A mask editor that lets the untouched layer through on the left half: what the cut-out draws once the
// user has erased that half of the mask.
class HalfMask : public LayerOptMaskEditor {
 public:
  // The base init has to run first, since paintToCanvas reads the target layer. The history passed
  // in is kept as this editor's own, which lets the apply test compare it with the operation's.
  void init(const LayerOptContext& context, std::shared_ptr<UnredoManager> h) override {
    LayerOpt::init(context);
    setUnredo(std::move(h));
  }
  void paintToCanvas(QPainter& canvas, bool) override {
    const QImage image = targetlayer()->getImage();
    // Integer division rounds down, so with an odd width the middle column belongs to the filtered
    // half.
    const QRect left(0, 0, image.width() / 2, image.height());
    // The same rectangle serves as target and source, so pixels are copied one to one without
    // scaling and the left half can later be compared exactly.
    canvas.drawImage(left, image, left);
  }
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
  // Finishes at once with an empty pointer: this mask contributes through paintToCanvas and yields
  // no layer of its own.
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>(); }
};

// The share of channels of two images of one size that differ by at most `tolerance`.
double shareWithin(const QImage& a, const QImage& b, int tolerance) {
  // Different sizes count as no agreement at all, which fails the caller's limit and keeps the
  // reads below inside both images.
  if (a.size() != b.size()) return 0;
  qint64 within = 0, all = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Px p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      // A comparison adds 0 or 1, and the loop header counts the channel itself. Two 2 × 2 images
      // have 16 channels, so a single one out of tolerance gives 15 / 16 = 0.9375. Both images
      // need at least one pixel for the share to be defined.
      for (int c = 0; c < 4; ++c, ++all) within += std::abs(p[c] - q[c]) <= tolerance;
    }
  }
  return double(within) / double(all);
}

// Averages the absolute difference over the four channels, alpha included. It reads b at a's
// coordinates, so both images must have the same size and must not be empty.
double meanDifference(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const Px p = pixelAt(a, x, y), q = pixelAt(b, x, y);
      for (int c = 0; c < 4; ++c) sum += std::abs(p[c] - q[c]);
    }
  return sum / (4.0 * a.width() * a.height());
}

// Keeps the order of the panel's entries, with null for an entry of another type, so that an index
// here is also the index of the mode. The pointers belong to the panel and have to be fetched
// again after it rebuilds its buttons.
std::vector<BottomBarIconButton*> modeButtons(AdjustBottomWidget& panel) {
  std::vector<BottomBarIconButton*> out;
  for (QWidget* w : panel.bar()->entryViews()) out.push_back(dynamic_cast<BottomBarIconButton*>(w));
  return out;
}

// Gives each test an initialised operation on four pixels that cover the alpha cases: two opaque,
// one half transparent and one fully transparent.
class AdjustTest : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    project = Project::create();
    layer = project->addImageLayer(
        imageOf(2, 2, {{200, 100, 50, 255}, {64, 32, 16, 128}, {0, 0, 0, 0}, {10, 200, 90, 255}}));
    op = std::make_shared<LayerOptAdjust>();
    // The callback captures the fixture, which outlives the operation because TearDown leaves and
    // releases it. The counter lets a test tell whether a call asked for a repaint.
    op->init({.layer = layer, .undoFlags = undoFlags(), .repaint = [this] { ++repaints; }});
  }
  ProjectUndoFlags undoFlags() const { return {project->undoAbleNt, project->redoAbleNt}; }
  void TearDown() override {
    // The operation is left while its project and layer still exist, then released. The mask
    // editor factory is set through a free function and would last into the next test, so it goes
    // back to null whichever test ran.
    op->leave();
    op.reset();
    setMaskEditorFactory(nullptr);
    DocumentEnv::TearDown();
  }

  // Writes straight into the shared table, as a slider would store it, with no repaint and no
  // history step. The mode must already be in the table, since at throws otherwise.
  void set(OptAdjustMode mode, double value) { op->adjustModeInfoMap->at(mode).value = value; }
  QStringList stepNames() const { return historyStepNames(*op->unredo()); }

  std::shared_ptr<Project> project;
  std::shared_ptr<LayerImage> layer;
  std::shared_ptr<LayerOptAdjust> op;
  int repaints = 0;
};

}  // namespace

// The defaults have to be neutral: 50 for the four settings that go both ways and 0 for the three
// that only add an effect. That is why the live picture can be compared for exact equality with
// the layer.
TEST_F(AdjustTest, StartsOnTheUnchangedLayerWithItsFlagsAndOwnHistory) {
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op->displayFlags().showMainUnredo);
  EXPECT_TRUE(op->displayFlags().showLayersSwitch);
  EXPECT_TRUE(op->displayFlags().focusLayerOnInit);
  EXPECT_FALSE(op->paintOtherLayers());
  EXPECT_TRUE(op->displayFlags().showSourceButton);
  EXPECT_TRUE(op->displayFlags().enableMaskEdit);  // the cut-out edits its mask
  ASSERT_NE(op->unredo(), nullptr);
  EXPECT_EQ(op->adjustModeNt->value(), OptAdjustMode::brightness);
  EXPECT_EQ(op->paramsCache, (std::map<QString, double>{{"Brightness", 50},
                                                        {"Contrast", 50},
                                                        {"Hue", 50},
                                                        {"Saturation", 50},
                                                        {"Sepia", 0},
                                                        {"Greyscale", 0},
                                                        {"Grain", 0}}));
  ASSERT_NE(op->adjustShader, nullptr);
  EXPECT_TRUE(samePixels(livePicture(*op), layer->getImage()));
}

TEST_F(AdjustTest, LiveViewComposesTheModesWithBrightnessLast) {
  set(OptAdjustMode::brightness, 100);
  set(OptAdjustMode::contrast, 0);
  // The product starts with brightness and takes contrast in second, which is the order under
  // test. Both values sit at an end of their range so that a swapped order would show clearly.
  Matrix5 expected = filterBrightness(100);
  expected.multiplyMatrix(filterContrast(0));
  const QImage want = expected.colorFilter().apply(layer->getImage());
  const QImage got = livePicture(*op);
  // One level of difference is allowed for rounding between the live drawing and the filter
  // applied to an image.
  EXPECT_LE(maxImageDiff(got, want), 1);
  EXPECT_EQ(pixelAt(got, 0, 1), (Px{0, 0, 0, 0}));  // transparent stays transparent
}

// The layer is one flat grey, so any difference from it can only come from the grain. Going back
// to 0 has to give identical pixels, not merely similar ones.
TEST_F(AdjustTest, GrainMovedAndBroughtBackLeavesNoGrain) {
  const QImage image = solidImage(40, 40, {120, 120, 120, 255});
  auto grey = project->addImageLayer(image);
  const auto ownedAdjust = std::make_shared<LayerOptAdjust>();
  LayerOptAdjust& adjust = *ownedAdjust;
  adjust.init({.layer = grey, .undoFlags = undoFlags(), .repaint = [] {}});
  adjust.adjustModeInfoMap->at(OptAdjustMode::grain).value = 30;
  EXPECT_GT(maxImageDiff(livePicture(adjust), image), 0);
  adjust.adjustModeInfoMap->at(OptAdjustMode::grain).value = 0;
  EXPECT_TRUE(samePixels(livePicture(adjust), image));
  // TearDown leaves the fixture's operation only, so a test that makes a second one leaves it
  // itself.
  adjust.leave();
}

// Several values changed before one release make one step: brightness 70 and grain 20 are recorded
// together, sepia 40 is the second step. The first undo therefore takes back sepia alone and the
// second returns both others to their defaults.
TEST_F(AdjustTest, OneAdjustStepPerChangedReleaseAndUndoRestoresEveryValue) {
  op->checkAndAddUnredo();  // nothing changed
  EXPECT_TRUE(stepNames().isEmpty());
  set(OptAdjustMode::brightness, 70);
  set(OptAdjustMode::grain, 20);
  op->checkAndAddUnredo();
  EXPECT_EQ(stepNames(), QStringList({"Adjust"}));
  op->checkAndAddUnredo();  // released where it was
  EXPECT_EQ(stepNames().size(), 1);
  set(OptAdjustMode::sepia, 40);
  op->checkAndAddUnredo();
  EXPECT_EQ(stepNames().size(), 2);

  const int shownBefore = op->unredoNt->value();
  EXPECT_TRUE(runTask(op->unredo()->undo()));
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::sepia).value, 0);
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value, 70);
  // Each undo raises this counter by one, and the bar listens to it in order to reread the table.
  EXPECT_EQ(op->unredoNt->value(), shownBefore + 1);
  EXPECT_TRUE(runTask(op->unredo()->undo()));
  for (const auto& [mode, info] : *op->adjustModeInfoMap) EXPECT_EQ(info.value, info.defaultValue);
  EXPECT_TRUE(runTask(op->unredo()->redo()));
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value, 70);
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::grain).value, 20);
  // The cache keyed by name follows the redo as well, although no picture was drawn in between.
  EXPECT_EQ(op->paramsCache.at("Brightness"), 70);
}

// The first call sets greyscale to 100 and records it; the second finds the same values, so the
// history stays at one step.
TEST_F(AdjustTest, SetModeParamsRecordsGreyscaleOnce) {
  op->setModeParams();
  op->setModeParams();
  EXPECT_EQ(stepNames(), QStringList({"Adjust"}));
  EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::grayscale).value, 100);
  EXPECT_EQ(repaints, 1);  // the shader's arrival; setModeParams itself does not repaint
}

TEST_F(AdjustTest, ApplyRendersTheLayerSizeAndKeepsUnmaskedPixels) {
  // The factory has to be in place before the init below, after which the operation already holds
  // its mask editor.
  setMaskEditorFactory([] { return std::make_shared<HalfMask>(); });
  // The layer and the result are compared channel by channel, so the photo is brought to one pixel
  // format before it becomes a layer.
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto big = project->addImageLayer(photo);
  const auto ownedAdjust = std::make_shared<LayerOptAdjust>();
  LayerOptAdjust& adjust = *ownedAdjust;
  adjust.init({.layer = big, .undoFlags = undoFlags(), .repaint = [] {}});
  ASSERT_NE(adjust.maskEditor(), nullptr);
  EXPECT_TRUE(adjust.displayFlags().enableMaskEdit);
  EXPECT_TRUE(adjust.maskEditor()->isMaskEdit);
  EXPECT_TRUE(adjust.maskEditor()->isReverse);
  // Mask strokes and slider steps share one history, so that a single undo button walks through
  // both in order.
  EXPECT_EQ(adjust.maskEditor()->unredo(), adjust.unredo());
  adjust.adjustModeInfoMap->at(OptAdjustMode::grayscale).value = 100;
  auto result = std::dynamic_pointer_cast<LayerImage>(runTask(adjust.apply()));
  ASSERT_NE(result, nullptr);
  const QImage out = result->getImage();
  ASSERT_EQ(out.size(), photo.size());
  EXPECT_EQ(result->affine(), big->affine());
  EXPECT_EQ(pixelAt(out, 10, 200), pixelAt(photo, 10, 200));  // left half: the mask let the source through
  const Px right = pixelAt(out, 500, 200);
  // Grey means equal red, green and blue. The spread between the largest and the smallest may be 1
  // because of rounding.
  EXPECT_LE(std::max({right[0], right[1], right[2]}) - std::min({right[0], right[1], right[2]}), 1);
  EXPECT_FALSE(samePixels(out, photo));
  EXPECT_TRUE(samePixels(big->getImage(), photo));  // the target itself is untouched
  adjust.leave();
}

TEST_F(AdjustTest, PreviewAndAppliedResultAgree) {
  const QImage photo = QImage(photoPath("astronaut.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto big = project->addImageLayer(photo);
  struct Case {
    const char* name;
    std::vector<std::pair<OptAdjustMode, double>> values;
    QSizeF canvas;
    int tolerance;  // on 99 % of the channels: where the view averages across a sharp edge, clamping differs
  };
  const Case cases[] = {
      // The canvas holds the whole layer: the live view is the applied picture, grain included.
      {"full size with grain", {{OptAdjustMode::grain, 60}, {OptAdjustMode::contrast, 70}}, {1000, 1000}, 0},
      // A smaller canvas: the live view is the applied picture shrunk, up to rounding.
      {"proxy", {{OptAdjustMode::hue, 20}, {OptAdjustMode::saturation, 80}, {OptAdjustMode::sepia, 30}}, {256, 256}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ownedAdjust = std::make_shared<LayerOptAdjust>();
    LayerOptAdjust& adjust = *ownedAdjust;
    adjust.init({.layer = big, .undoFlags = undoFlags(), .repaint = [] {}});
    for (auto [mode, value] : c.values) adjust.adjustModeInfoMap->at(mode).value = value;
    // The preview is taken before apply from the same operation with the same values, so a
    // difference can only come from the two ways of rendering.
    const QImage preview = adjust.previewImage(c.canvas.toSize());
    const QImage applied = runTask(adjust.apply())->getImage();
    // The applied picture is reduced to the size of the preview, so that both are compared on the
    // same pixel grid.
    const QImage shrunk = scaleImageToFit(applied, preview.size());
    EXPECT_EQ(preview.size(), shrunk.size());
    // With tolerance 0 each channel must match; otherwise one in a hundred may differ by more than
    // the tolerance.
    EXPECT_GE(shareWithin(preview, shrunk, c.tolerance), c.tolerance == 0 ? 1.0 : 0.99);
    // Limits how far those exceptions may stray: 1 % of the channels off by 50 levels already
    // reaches a mean of 0.5.
    EXPECT_LE(meanDifference(preview, shrunk), 0.5);
    adjust.leave();
  }
}

TEST_F(AdjustTest, HoldingSourceShowsTheUntouchedLayer) {
  set(OptAdjustMode::grayscale, 100);
  // Paints along the operation's full drawing path, where the source switch takes effect. The
  // frame has the layer's 2 × 2 pixels and the transform is the identity, so the result can be
  // compared with the layer directly.
  auto frame = [this] {
    QImage out(2, 2, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    CanvasPlus canvas(&p);
    AffineTransform identity;
    op->paintThrough(canvas, identity, op->boardSize(), {.clip = false});
    canvas.end();
    return out;
  };
  EXPECT_FALSE(samePixels(frame(), layer->getImage()));
  op->setShowSource(true);
  EXPECT_TRUE(samePixels(frame(), layer->getImage()));
  op->setShowSource(false);
  // Releasing brings the adjustment back, so holding the source must not touch the stored values.
  EXPECT_FALSE(samePixels(frame(), layer->getImage()));
}

TEST_F(AdjustTest, ALayerWithoutImageIsRefused) {
  auto colour = project->addColorLayer(Qt::red);
  const auto ownedAdjust = std::make_shared<LayerOptAdjust>();
  LayerOptAdjust& adjust = *ownedAdjust;
  // A try block is used because the message is compared as well as the type. There is no leave at
  // the end, since init did not complete.
  try {
    adjust.init({.layer = colour, .undoFlags = undoFlags(), .repaint = [] {}});
    ADD_FAILURE() << "a colour layer has no image";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unsupport getImage");
  }
}

TEST_F(AdjustTest, BarShowsTheSelectedModeAndStoresWholeNumbers) {
  int changes = 0, ends = 0;
  AdjustNormalAdjustBar bar(
      op->adjustModeInfoMap, op->adjustModeNt, [&] { ++changes; }, [&] { ++ends; }, op->unredoNt);
  bar.resize(400, 48);
  bar.show();
  EXPECT_EQ(bar.valueLabel()->text(), "50%");
  EXPECT_DOUBLE_EQ(bar.slider()->value(), 0.5);

  struct Case {
    double position;
    double stored;
    const char* text;
  };
  // Positions become whole percentages, with halves rounded up: 0.624 is 62.4 and stores 62, 0.625
  // is 62.5 and stores 63, 0.004 stores 0. The label must show the stored number, not the raw
  // position.
  for (const Case c : {Case{0.624, 62, "62%"}, Case{0.625, 63, "63%"}, Case{0.004, 0, "0%"}, Case{1.0, 100, "100%"}}) {
    bar.slider()->onChanged(c.position);
    EXPECT_EQ(op->adjustModeInfoMap->at(OptAdjustMode::brightness).value, c.stored);
    EXPECT_EQ(bar.valueLabel()->text(), c.text);
  }

  // A drag as the user makes it: press, move, release; one end per gesture.
  changes = ends = 0;
  MaterialSlider* slider = bar.slider();
  const int y = slider->height() / 2;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, y));
  QTest::mouseMove(slider, QPoint(slider->width() / 3, y));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 3, y));
  const double stored = op->adjustModeInfoMap->at(OptAdjustMode::brightness).value;
  EXPECT_EQ(stored, std::round(stored));
  // A third of the width should store a value near 33. The bounds are loose because a position in
  // the widget need not be the same share of the track.
  EXPECT_GT(stored, 20);
  EXPECT_LT(stored, 40);
  EXPECT_EQ(bar.valueLabel()->text(), QString::number(stored) + "%");
  EXPECT_GE(changes, 1);
  EXPECT_EQ(ends, 1);

  // Another mode and an undo both show the values of the table at once.
  op->adjustModeNt->set(OptAdjustMode::sepia);
  EXPECT_EQ(bar.selectedMode(), OptAdjustMode::sepia);
  EXPECT_EQ(bar.valueLabel()->text(), "0%");
  op->adjustModeInfoMap->at(OptAdjustMode::sepia).value = 35;
  // The plain write above notifies nobody; raising the counter, as an undo does, makes the bar
  // read the table again.
  op->unredoNt->set(op->unredoNt->value() + 1);
  EXPECT_EQ(bar.valueLabel()->text(), "35%");
  EXPECT_DOUBLE_EQ(bar.slider()->value(), 0.35);
}

TEST_F(AdjustTest, EveryModesSliderSpansItsParameter) {
  AdjustNormalAdjustBar bar(
      op->adjustModeInfoMap, op->adjustModeNt, [] {}, [] {}, op->unredoNt);
  // info refers to the live entry in the table, so it shows what the slider has just stored. The
  // default comes last in each round because the check after the loop needs the whole table back
  // at its defaults.
  for (const auto& [mode, info] : *op->adjustModeInfoMap) {
    const OptParam& param = adjustParamOf(mode);
    SCOPED_TRACE(param.key);
    op->adjustModeNt->set(mode);
    EXPECT_DOUBLE_EQ(bar.slider()->value(), param.toUnit(param.defaultValue));
    bar.slider()->onChanged(1.0);
    EXPECT_EQ(info.value, param.maximum);
    bar.slider()->onChanged(0.0);
    EXPECT_EQ(info.value, param.minimum);
    bar.slider()->onChanged(param.toUnit(param.defaultValue));
    EXPECT_EQ(info.value, param.defaultValue);
  }
  // Every mode back at its default: a release records nothing.
  op->checkAndAddUnredo();
  EXPECT_TRUE(stepNames().isEmpty());
}

TEST_F(AdjustTest, PanelMarksTheSelectedModeAndUnderlinesChangedOnes) {
  std::vector<OptAdjustMode> pressed;
  AdjustBottomWidget panel(
      op->adjustModeInfoMap,
      [&](OptAdjustMode m) {
        // The panel reports the press and the callback moves the notifier; the panel then takes
        // its selection from there.
        pressed.push_back(m);
        op->adjustModeNt->set(m);
      },
      op->adjustModeNt);
  panel.resize(900, 100);
  panel.show();
  auto buttons = modeButtons(panel);
  ASSERT_EQ(buttons.size(), 7u);
  const QStringList labels = {"Brightness", "Contrast", "Hue", "Saturation", "Sepia", "Greyscale", "Grain"};
  for (size_t i = 0; i < buttons.size(); ++i) {
    ASSERT_NE(buttons[i], nullptr);
    EXPECT_EQ(buttons[i]->labelView()->text(), labels[int(i)]);
    // Grey marks the modes that are not selected, so at the start the first button alone is in
    // full colour.
    EXPECT_EQ(buttons[i]->isGreyed(), i != 0);
    EXPECT_FALSE(buttons[i]->labelView()->font().underline());
  }

  buttons[0]->click();  // the selected mode: nothing changes, nothing is rebuilt
  EXPECT_EQ(panel.buildCount(), 1);
  set(OptAdjustMode::brightness, 62);
  buttons[2]->click();
  EXPECT_EQ(pressed, (std::vector<OptAdjustMode>{OptAdjustMode::brightness, OptAdjustMode::hue}));
  EXPECT_EQ(panel.buildCount(), 2);
  // The change of mode rebuilt the buttons, so the old pointers must not be used any more. The
  // rebuild is also what makes the underline of the changed brightness appear.
  buttons = modeButtons(panel);
  EXPECT_TRUE(buttons[0]->labelView()->font().underline());
  EXPECT_TRUE(buttons[0]->isGreyed());
  EXPECT_FALSE(buttons[2]->isGreyed());
  EXPECT_FALSE(buttons[2]->labelView()->font().underline());

  set(OptAdjustMode::brightness, 50);
  op->adjustModeNt->set(OptAdjustMode::grain);
  // Brightness is back at its default of 50, and choosing another mode lets the panel show that.
  EXPECT_FALSE(modeButtons(panel)[0]->labelView()->font().underline());
}
