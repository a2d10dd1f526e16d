/*
 * Runs the blur operation inside a real project, from entering it to applying it, with input
 * coming through a canvas widget. BlurCanvas turns mouse, wheel and touch events into gestures and
 * hands them to the project, which passes them to the running operation or moves the view. Tests
 * then look at the parameters in layer pixels, the names of the recorded steps, and painted or
 * applied pixels. History steps may finish later than the call that caused them, so settleHistory
 * has to run before the steps are read. Clocks moved by hand decide where a double tap or a wheel
 * burst ends, so real time plays no part in either.
 */
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "document_env.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/unredo_manager.h"
#include "history_names.h"
#include "manual_clock.h"
#include "qt_print.h"
#include "test_support.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/gesture_x_detector.h"
#include "ui/common/material_slider.h"
#include "ui/common/slider_with_button.h"
#include "ui/operation_panels/blur/blur_bottom_widget.h"
#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

// The editor canvas as a page makes it: paints the project and hands it the widget's input.
class BlurCanvas : public QWidget {
 public:
  // The handlers hold the bare project pointer, so the canvas has to be destroyed before the
  // project.
  explicit BlurCanvas(Project* project) : project_(project), detector_(this) {
    // With a clock that stands still, two clicks in a row always fall within the double-tap time,
    // until endTapWindow moves it on.
    detector_.setClock(tapClock_);
    detector_.onTap = [project](const TapEvent& e) { return project->onTap(e); };
    detector_.onDoubleTap = [project](const TapEvent& e) { return project->onDoubleTap(e); };
    detector_.onMoveStart = [project](const MoveEvent& e) { return project->onMoveStart(e); };
    detector_.onMoveUpdate = [project](const MoveEvent& e) { return project->onMoveUpdate(e); };
    detector_.onMoveEnd = [project](const MoveEvent& e) { return project->onMoveEnd(e); };
    detector_.onScaleStart = [project](QPointF f, QPointF a, QPointF b) { return project->onScaleStart(f, a, b); };
    detector_.onScaleUpdate = [project](const ScaleEvent& e) { return project->onScaleUpdate(e); };
    detector_.onScaleEnd = [project] { return project->onScaleEnd(); };
    detector_.onWheelScrollEvent = [project](const PointerScrollEvent& e) { return project->onWheelScrollEvent(e); };
    // The handle is kept as a member, so the listener lasts as long as the canvas that it updates.
    repaint_ = project->addRepaintListener([this] { update(); });
    resize(800, 600);
  }

  // Closes the double-tap window, so that the next click is a tap of its own.
  void endTapWindow() { tapClock_->advance(XGestureDetector::kDoubleTapMs + 1); }
  // A wheel turn at a view point; a positive angle turns away from the user.
  void wheel(QPoint at, int angle) {
    // The turn is given as a vertical angle, with the pixel distance left empty, as an ordinary
    // mouse wheel reports it.
    QWheelEvent e(at, mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    // The event is handled before this returns, so a test can read the new values directly
    // afterwards.
    QApplication::sendEvent(this, &e);
  }
  // A mouse drag through the detector: press, a first move that starts the move, the path, release.
  void drag(QPointF from, QPointF to, int steps = 4) {
    const QPoint a = from.toPoint();
    QTest::mousePress(this, Qt::LeftButton, {}, a);
    // This first pixel to the right only starts the move. The operation does not receive it as
    // distance, so a drag of 50 pixels to the right moves things by 49.
    QTest::mouseMove(this, a + QPoint(1, 0));
    for (int i = 1; i <= steps; ++i) {
      // Points are spread evenly from one pixel after the start to the end. From x = 0 to x = 41
      // in 4 steps the pointer visits 11, 21, 31 and 41.
      const QPointF p = from + QPointF(1, 0) + (to - from - QPointF(1, 0)) * (double(i) / steps);
      QTest::mouseMove(this, p.toPoint());
    }
    QTest::mouseRelease(this, Qt::LeftButton, {}, to.toPoint());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // White is laid down first, as in the fixture's frame, so that areas the project leaves open
    // look the same in both.
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    project_->paintToWidget(&p, size());
  }

 private:
  // Not owned; the fixture keeps the project alive longer than the canvas.
  Project* project_;
  std::shared_ptr<ManualClock> tapClock_ = std::make_shared<ManualClock>();
  XGestureDetector detector_;
  ListenerHandle repaint_;
};

// Vertical stripes, 4 pixels wide, so that any blur changes pixels.
QImage stripes(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // Columns 0 to 3 get 20 in red, columns 4 to 7 get 230, and so on. Green runs the opposite
      // way, 235 or 25.
      const uchar v = (x / 4) % 2 ? 230 : 20;
      row[4 * x] = v;
      row[4 * x + 1] = uchar(255 - v);
      // Blue rises from 0 in the top row to 255 in the bottom row, so rows differ as well. The
      // maximum with 1 avoids a division by zero for an image one row high.
      row[4 * x + 2] = uchar((y * 255) / std::max(1, h - 1));
      // Full alpha makes the premultiplied values equal to the plain ones.
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// Each test starts inside the blur operation, on a striped layer of 240 × 160 pixels in a canvas
// of 800 × 600.
class BlurOperation : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    project = runTask(createProjectWithImage(stripes(240, 160)));
    canvas = std::make_unique<BlurCanvas>(project.get());
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    // One paint before entering hands the project the canvas size, which the positions in the view
    // depend on.
    frame();
    // The image is layer 1 of the new project. The tests that apply look for the result at the
    // same index.
    project->setCurrentLayer(1);
    layer = std::dynamic_pointer_cast<LayerImage>(project->currentLayer());
    ASSERT_TRUE(layer);
    enterLayerOpt(*project, LayerOptBlur::widgetData());
    op = std::dynamic_pointer_cast<LayerOptBlur>(project->layerOptNt.value());
    ASSERT_TRUE(op);
    // Counting starts after entering, so the repaints caused by the entry itself are left out.
    repaints = 0;
    repaintCount = project->addRepaintListener([this] { ++repaints; });
  }
  // The counter's listener goes first, because leaving the operation may repaint. The operation is
  // left while its project still exists, and the canvas goes before the project whose pointer it
  // holds. The check for a null project covers a SetUp that stopped early.
  void TearDown() override {
    repaintCount = {};
    op.reset();
    if (project && project->isInLayerOpt()) enterLayerOpt(*project, nullptr);
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    canvas.reset();
    layer.reset();
    project.reset();
    DocumentEnv::TearDown();
  }

  // Paints off screen at the canvas size, so a pixel position in this image is also a position in
  // the view.
  QImage frame() {
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    project->paintToWidget(&p, canvas->size());
    return image;
  }
  // Takes the layer's own placement and the current view into account, so the result changes when
  // the view pans or zooms. A test that needs the old position has to compute it beforehand.
  QPointF toView(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op->boardAffine(), *op->layerAffine());
  }
  double toViewLength(double d) const { return layerLengthToWidget(d, *op->boardAffine(), *op->layerAffine()); }
  double p(ParamsMode key) const { return op->params->at(key); }
  QStringList steps() const { return historyStepNames(*op->unredo()); }
  // Waits until the history has no work left, so that the steps can be read. A failed ASSERT here
  // ends this helper and marks the test as failed, but the calling test goes on.
  void settleHistory() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return op->unredo()->isIdle(); }, 30000));
  }

  std::shared_ptr<Project> project;
  std::unique_ptr<BlurCanvas> canvas;
  std::shared_ptr<LayerImage> layer;
  std::shared_ptr<LayerOptBlur> op;
  int repaints = 0;
  ListenerHandle repaintCount;
};

TEST_F(BlurOperation, EntersWithTheDefaultsAndFlags) {
  EXPECT_EQ(op->optWidgetData()->title(), "Blur");
  EXPECT_EQ(op->optWidgetData()->type, LayerOptType::Blur);
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op->displayFlags().showMainUnredo && op->displayFlags().showLayersSwitch &&
              op->displayFlags().focusLayerOnInit && op->displayFlags().showSourceButton);
  EXPECT_FALSE(op->paintOtherLayers());
  EXPECT_FALSE(op->displayFlags().enableMaskEdit);
  ASSERT_TRUE(op->unredo());

  // 240 × 160: the shorter side 160 sets the radii, the centre is (120, 80).
  const std::vector<std::pair<ParamsMode, double>> want = {
      {ParamsMode::classicPower, 0.3}, {ParamsMode::motionPower, 0.3}, {ParamsMode::motionAngle, 0.3},
      {ParamsMode::mosaicPower, 0.3},  {ParamsMode::focusInR, 24},     {ParamsMode::focusOutR, 48},
      {ParamsMode::focusX, 120},       {ParamsMode::focusY, 80},       {ParamsMode::tiltShiftInR, 24},
      {ParamsMode::tiltShiftOutR, 56}, {ParamsMode::tiltShiftX, 120},  {ParamsMode::tiltShiftY, 80},
      {ParamsMode::tiltShiftAngle, 0},
  };
  // Comparing the counts first makes sure that no parameter is missing from the list. With the
  // shorter side of 160, the radii are 24 = 0.15 × 160, 48 = 0.3 × 160 and 56 = 0.35 × 160.
  ASSERT_EQ(BlurParams::keys.size(), want.size());
  for (const auto& [key, value] : want) EXPECT_NEAR(op->params->at(key), value, 1e-9) << int(key);
  // lastParams is the state that the next release is compared with; starting out equal means that
  // a release without a change records nothing.
  EXPECT_EQ(op->lastParams, *op->params);
  EXPECT_EQ(op->blurModeNt->value(), OptBlurMode::classic);
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::all);
  EXPECT_EQ(op->optMode, OptBlurOptMode::none);
  ASSERT_TRUE(op->shader);
  // The first two uniforms carry the width and the height of the layer.
  EXPECT_DOUBLE_EQ(op->shader->uniform(0), 240);
  EXPECT_DOUBLE_EQ(op->shader->uniform(1), 160);
  EXPECT_NEAR(op->shader->uniform(2), 92.6, 1e-9);
  EXPECT_TRUE(steps().isEmpty());
}

TEST_F(BlurOperation, TheMenuOffersTheRealOperation) {
  const LayerOptList& list = layerImageOptList();
  // The entry is found by its type, so its place in the menu may change without breaking this
  // test. Its factory must then produce the real blur class.
  const auto it = std::find_if(list.begin(), list.end(), [](const auto& e) { return e->type == LayerOptType::Blur; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ((*it)->title(), "Blur");
  EXPECT_TRUE(std::dynamic_pointer_cast<LayerOptBlur>((*it)->factory()));
}

TEST_F(BlurOperation, ALayerWithoutAnImageIsRefused) {
  auto color = std::make_shared<LayerColor>();
  color->setHost(project);  // of the document, so that only its kind is refused
  const auto ownedBlur = std::make_shared<LayerOptBlur>();
  LayerOptBlur& other = *ownedBlur;
  // Catching the exception here lets the test compare its text; reaching the line after init is
  // the failure.
  try {
    other.init({.layer = color, .undoFlags = {}, .repaint = [] {}});
    FAIL() << "entered a colour layer";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "unsupport getImage");
  }
}

TEST_F(BlurOperation, KindChangesAreBlurStepsAndTheSameKindRecordsNothing) {
  op->onBlurModeChange(OptBlurMode::classic);
  EXPECT_EQ(repaints, 0);
  EXPECT_TRUE(steps().isEmpty());

  op->onBlurModeChange(OptBlurMode::motion);
  // Without this wait the list of steps could be read before the step has arrived.
  settleHistory();
  EXPECT_EQ(op->blurModeNt->value(), OptBlurMode::motion);
  EXPECT_GT(repaints, 0);
  EXPECT_EQ(steps(), QStringList{"Blur"});

  const int refresh = op->refreshNt->value();
  // While an operation is open, the project's undo and redo act on that operation's history.
  runTask(project->undo());
  EXPECT_EQ(op->blurModeNt->value(), OptBlurMode::classic);
  // An undo and a redo each raise the counter by one, which tells the header bar to show the
  // restored values.
  EXPECT_EQ(op->refreshNt->value(), refresh + 1);
  runTask(project->redo());
  EXPECT_EQ(op->blurModeNt->value(), OptBlurMode::motion);
  EXPECT_EQ(op->refreshNt->value(), refresh + 2);
}

TEST_F(BlurOperation, MaskChangesAreSetModeStepsAndReenterEditing) {
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  EXPECT_EQ(op->optMode, OptBlurOptMode::focus);
  EXPECT_EQ(steps(), QStringList{"Set mode"});

  // A double tap ends the editing; choosing the mask again re-enters it with the target reset, no step.
  op->focusTarget = FocusOptTarget::inCircle;
  // The return value says that the tap was used. It ends the editing of the mask but leaves the
  // mask itself chosen.
  EXPECT_TRUE(op->onDoubleTap({0, QPointF(1, 1)}));
  EXPECT_EQ(op->optMode, OptBlurOptMode::none);
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::focus);
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  EXPECT_EQ(op->optMode, OptBlurOptMode::focus);
  EXPECT_EQ(op->focusTarget, FocusOptTarget::all);
  EXPECT_EQ(steps(), QStringList{"Set mode"});

  op->onBlurMaskModeChange(OptBlurMaskMode::tiltShift);
  settleHistory();
  EXPECT_EQ(op->optMode, OptBlurOptMode::tiltShift);
  EXPECT_EQ(steps(), (QStringList{"Set mode", "Set mode"}));

  runTask(project->undo());
  // Undo brings back the mask and the matching edit state together, so the gestures fit the mask
  // that is shown again.
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::focus);
  EXPECT_EQ(op->optMode, OptBlurOptMode::focus);
  runTask(project->undo());
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::all);
  EXPECT_EQ(op->optMode, OptBlurOptMode::none);
  // The undo's own mode change recorded nothing new.
  EXPECT_EQ(op->unredo()->records().size(), 2u);
  // Both undone records stay in the list for a redo, and the index has gone from 1 through 0 to
  // -1, which is before the first one.
  EXPECT_EQ(op->unredo()->curIndex(), -1);
}

TEST_F(BlurOperation, ThePaintedMaskIsEditedByTheCutout) {
  ASSERT_TRUE(op->maskEditor());
  // No test factory is set here, so this is the editor the operation gets by default.
  EXPECT_EQ(op->maskEditor()->optWidgetData()->type, LayerOptType::Cutout);
  op->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  settleHistory();
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::cutout);
  EXPECT_EQ(op->optMode, OptBlurOptMode::cutout);
  // The project itself switches to mask editing, besides the operation's own edit state.
  EXPECT_TRUE(project->isMaskEditMode());
  EXPECT_EQ(steps(), QStringList{"Set mode"});
}

// A mask editor that keeps the left half of the layer: draws the sharp image there.
class HalfMaskEditor : public LayerOptMaskEditor {
 public:
  // The base init sets the target layer that paintToCanvas reads, so it runs before afterInit.
  void init(const LayerOptContext& context) override {
    LayerOpt::init(context);
    afterInit();
  }
  // The shared history is set last, so it is the one in force whatever the other overload has
  // done.
  void init(const LayerOptContext& context, std::shared_ptr<UnredoManager> history) override {
    init(context);
    setUnredo(std::move(history));
  }
  LayerOptFlags displayFlags() const override { return {.displayMode = DisplayMode::allLayer}; }
  void paintToCanvas(QPainter& canvas, bool) override {
    const QImage image = targetlayer()->getImage();
    // Draws at the original size. For the 240-pixel layer, columns 0 to 119 come from the sharp
    // image and the rest stays as it was.
    canvas.drawImage(QPointF(0, 0), image, QRectF(0, 0, image.width() / 2, image.height()));
  }
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>(); }
};

class BlurWithMaskEditor : public BlurOperation {
 protected:
  void SetUp() override {
    // The factory must be set before the base SetUp, because that is where the operation is
    // entered and gets its mask editor.
    setMaskEditorFactory([] { return std::make_shared<HalfMaskEditor>(); });
    BlurOperation::SetUp();
  }
  void TearDown() override {
    // The operation is left and released first, while the factory is still set; after that the
    // factory goes back to null for other tests.
    BlurOperation::TearDown();
    setMaskEditorFactory(nullptr);
  }
};

TEST_F(BlurWithMaskEditor, ThePaintedMaskEditsInMaskModeAndUndoReturnsToIt) {
  ASSERT_TRUE(op->maskEditor());
  EXPECT_TRUE(op->maskEditor()->isMaskEdit);
  EXPECT_TRUE(op->maskEditor()->isReverse);
  // Mask strokes land in the same history as the blur steps, so one undo walks through both.
  EXPECT_EQ(op->maskEditor()->unredo(), op->unredo());

  op->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  settleHistory();
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(op->optMode, OptBlurOptMode::cutout);
  EXPECT_TRUE(project->isMaskEditMode());
  // Choosing it again records nothing and stays in mask editing.
  project->setMaskEditMode(false);
  // The mask is already the cut-out, so there is nothing to record, yet choosing it has to turn
  // mask editing back on.
  op->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  settleHistory();
  EXPECT_TRUE(project->isMaskEditMode());
  EXPECT_EQ(steps(), QStringList{"Set mode"});

  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  EXPECT_FALSE(project->isMaskEditMode());
  EXPECT_EQ(op->optMode, OptBlurOptMode::focus);
  // Undo returns to the painted mask and must reopen mask editing as well, not just change the
  // selection.
  runTask(project->undo());
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::cutout);
  EXPECT_EQ(op->optMode, OptBlurOptMode::cutout);
  EXPECT_TRUE(project->isMaskEditMode());
}

TEST_F(BlurWithMaskEditor, ApplyDrawsTheSharpLayerThroughThePaintedMask) {
  op->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  settleHistory();
  // QImage shares its pixels until one side writes, so this stays the picture from before the
  // apply.
  const QImage before = layer->getImage();
  runTask(applyLayerOptShown(*project));
  ASSERT_FALSE(project->isInLayerOpt());
  const QImage after = project->layers().at(1)->getImage();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.pixel(30, 80), before.pixel(30, 80));
  // Column 119 is the last one the mask keeps and lies right beside a stripe edge, where a stray
  // blur would show most.
  EXPECT_EQ(after.pixel(119, 80), before.pixel(119, 80));
  // Column 200 starts a new stripe, so blurring mixes it with its neighbour and must change it.
  EXPECT_NE(after.pixel(200, 80), before.pixel(200, 80));
}

TEST_F(BlurOperation, TheHostsBarsDriveTheOperation) {
  // The two shared pointers keep the widgets alive for the whole test; the plain pointers below
  // only give access to their types.
  auto header = project->layerOptHeaderWidget();
  auto bottom = project->layerOptBottomBar();
  auto* bar = dynamic_cast<BlurNormalAdjustBar*>(header.get());
  auto* panel = dynamic_cast<BlurBottomWidget*>(bottom.get());
  ASSERT_TRUE(bar && panel);
  bar->resize(800, 48);
  panel->resize(1200, 100);
  bar->show();
  panel->show();

  // A drag of the power slider repaints on the way and is one step at its end.
  SliderWithButton* power = bar->entry(ParamsMode::classicPower);
  // The slider slides open first, and the positions below depend on its final width.
  ASSERT_TRUE(QTest::qWaitFor([power] { return power->sliderWidth() == 150; }, 30000));
  MaterialSlider* slider = power->slider();
  const int y = slider->height() / 2;
  repaints = 0;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
  QTest::mouseMove(slider, QPoint(slider->width() * 3 / 4, y));
  QTest::mouseMove(slider, QPoint(slider->width() - 1, y));
  EXPECT_GT(repaints, 0);
  // Moving the slider changes the picture at once, but the step has to wait for the release.
  EXPECT_TRUE(steps().isEmpty());
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, y));
  settleHistory();
  EXPECT_GT(p(ParamsMode::classicPower), 0.9);
  EXPECT_EQ(steps(), QStringList{"Blur"});

  // The kind from the panel: a step, and the header shows the motion sliders.
  QTest::mouseClick(panel->bar()->entryViews().at(1), Qt::LeftButton);
  settleHistory();
  EXPECT_EQ(op->blurModeNt->value(), OptBlurMode::motion);
  EXPECT_EQ(panel->shownBlurMode(), OptBlurMode::motion);
  // entry gives null for a slider that is not on show, so this proves that the header has switched
  // to the motion sliders.
  ASSERT_TRUE(bar->entry(ParamsMode::motionAngle));
  EXPECT_EQ(steps(), (QStringList{"Blur", "Blur"}));

  // Undo moves both views back.
  runTask(project->undo());
  EXPECT_EQ(panel->shownBlurMode(), OptBlurMode::classic);
  EXPECT_FALSE(bar->entry(ParamsMode::motionAngle));
  // The second undo takes back the drag of the power slider, and both the parameter and the slider
  // return to 0.3.
  runTask(project->undo());
  EXPECT_DOUBLE_EQ(p(ParamsMode::classicPower), 0.3);
  EXPECT_DOUBLE_EQ(bar->entry(ParamsMode::classicPower)->slider()->value(), 0.3);
}

TEST_F(BlurOperation, ParameterStepsOnlyWhenAValueDiffers) {
  op->checkAndAddUnredo();
  EXPECT_TRUE(steps().isEmpty());

  op->params->at(ParamsMode::classicPower) = 0.7;
  op->checkAndAddUnredo();
  settleHistory();
  EXPECT_EQ(steps(), QStringList{"Blur"});
  // After a step the comparison state has caught up, so the next release is measured from here.
  EXPECT_EQ(op->lastParams, *op->params);

  // A change that is taken back before the check records nothing.
  op->params->at(ParamsMode::focusX) += 5;
  op->params->at(ParamsMode::focusX) -= 5;
  op->checkAndAddUnredo();
  EXPECT_EQ(steps(), QStringList{"Blur"});

  runTask(project->undo());
  EXPECT_DOUBLE_EQ(p(ParamsMode::classicPower), 0.3);
  // Undo has to move the comparison state as well; otherwise the next release would see a
  // difference and record a step nobody made.
  EXPECT_EQ(op->lastParams, *op->params);
  runTask(project->redo());
  EXPECT_DOUBLE_EQ(p(ParamsMode::classicPower), 0.7);
}

TEST_F(BlurOperation, APowerAtTheThresholdDrawsTheLayerUnchanged) {
  const QSize bounds = op->previewBounds(1.0);
  // Made from the same source and the same bounds as the preview, so any difference must come from
  // the blur.
  const QImage sharp = scaleImageToFit(op->srcImage, bounds);
  struct Case {
    OptBlurMode mode;
    OptBlurMaskMode mask;
    ParamsMode key;
    double power;
    bool blurred;
  };
  // The threshold itself on a small layer: 0.01 shows the sharp copy as it is, with or without a mask.
  for (const Case& c : {Case{OptBlurMode::classic, OptBlurMaskMode::all, ParamsMode::classicPower, 0.01, false},
                        Case{OptBlurMode::classic, OptBlurMaskMode::focus, ParamsMode::classicPower, 0.01, false},
                        Case{OptBlurMode::classic, OptBlurMaskMode::all, ParamsMode::classicPower, 0.3, true},
                        Case{OptBlurMode::motion, OptBlurMaskMode::tiltShift, ParamsMode::motionPower, 0.01, false},
                        Case{OptBlurMode::motion, OptBlurMaskMode::all, ParamsMode::motionPower, 0.3, true}}) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " mask " << int(c.mask) << " at " << c.power);
    // Kind, mask and the power in question are set anew for each case, so the order of the cases
    // does not matter.
    op->blurModeNt->set(c.mode);
    op->blurMaskModeNt->set(c.mask);
    op->params->at(c.key) = c.power;
    const QImage& shown = op->previewImage(bounds);
    // Equal cache keys mean that both images share one set of pixels: at the threshold the preview
    // hands out the sharp copy itself and draws nothing new. The next check compares the pixels as
    // well.
    EXPECT_EQ(shown.cacheKey() == sharp.cacheKey(), !c.blurred);
    EXPECT_EQ(shown == sharp, !c.blurred);
  }
}

TEST_F(BlurOperation, HoldingSourceShowsTheSharpCopyOfTheLiveView) {
  op->blurModeNt->set(OptBlurMode::classic);
  op->blurMaskModeNt->set(OptBlurMaskMode::all);
  op->params->at(ParamsMode::classicPower) = 0.01;  // the threshold: the live view shows its sharp copy
  // The reference is a painted frame, not the layer's image, so that it has gone through the same
  // scaling and placing as the frames it is compared with.
  const QImage sharp = frame();
  op->params->at(ParamsMode::classicPower) = 0.5;
  const QImage blurred = frame();
  EXPECT_NE(blurred, sharp);
  op->setShowSource(true);
  EXPECT_EQ(frame(), sharp);
  op->setShowSource(false);
  // The blurred frame returns with identical pixels, so showing the source leaves no trace in the
  // parameters.
  EXPECT_EQ(frame(), blurred);
}

TEST_F(BlurOperation, LongStreaksInTheLiveViewLookLikeTheAppliedOnes) {
  // A photo whose motion sigma at full power (12 pixels) makes the live view work on a half-size copy.
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // The fixture's operation is released and left here, because this test works on a project of its
  // own. TearDown then finds no operation to leave.
  op.reset();
  enterLayerOpt(*project, nullptr);
  auto other = runTask(createProjectWithImage(photo));
  QImage sink(800, 600, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&sink);
  // This project has no canvas widget, so one paint into an image gives it a canvas size before
  // the operation is entered.
  other->paintToWidget(&painter, QSizeF(800, 600));
  painter.end();
  other->setCurrentLayer(1);
  enterLayerOpt(*other, LayerOptBlur::widgetData());
  auto blur = std::dynamic_pointer_cast<LayerOptBlur>(other->layerOptNt.value());
  ASSERT_TRUE(blur);
  blur->blurModeNt->set(OptBlurMode::motion);
  for (double power : {0.3, 1.0}) {
    SCOPED_TRACE(power);
    blur->params->at(ParamsMode::motionPower) = power;
    // Asking for the full size of the source gives a preview with the same dimensions as the full
    // render, so bytes at the same place belong together.
    const QImage shown = blur->previewImage(blur->srcImage.size());
    // The reference is the blur computed directly on the full-size source with the same
    // parameters.
    const QImage full = renderBlurKind(blur->srcImage, OptBlurMode::motion, *blur->params);
    ASSERT_EQ(shown.size(), full.size());
    double sum = 0;
    for (int y = 0; y < full.height(); ++y) {
      const uchar* a = shown.constScanLine(y);
      const uchar* b = full.constScanLine(y);
      // Both images must store 4 bytes per pixel in the same order, since bytes are compared
      // without looking at the channel.
      for (int i = 0; i < full.width() * 4; ++i) sum += std::abs(a[i] - b[i]);
    }
    // The mean difference per byte stays below 1.5 of 255 levels: the shortcut may differ slightly
    // but not visibly change the streaks.
    EXPECT_LT(sum / (double(full.width()) * full.height() * 4), 1.5);
  }
  // Left by hand, because TearDown only knows the fixture's project.
  enterLayerOpt(*other, nullptr);
}

TEST_F(BlurOperation, ApplyReplacesTheLayerInItsPlaceAsOneStepAndUndoRestoresIt) {
  // Move the layer off its fitted place first, so that a lost place would show.
  layer->leftTranslate(QPointF(7, -3));
  const AffineTransform::Matrix place = layer->affine().matrix();
  const QImage before = layer->getImage();
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  // The project's history is separate from the operation's, so the mask step recorded above is not
  // part of this count.
  const size_t projectSteps = project->unredoManager->records().size();

  runTask(applyLayerOptShown(*project));
  ASSERT_FALSE(project->isInLayerOpt());
  auto after = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_TRUE(after);
  ASSERT_NE(after, layer);
  // However many steps were made inside the operation, the project gains exactly one.
  EXPECT_EQ(project->unredoManager->records().size(), projectSteps + 1);
  EXPECT_EQ(after->affine().matrix(), place);
  const QImage image = after->getImage();
  ASSERT_EQ(image.size(), QSize(240, 160));
  // The focus centre stays sharp, the corners are blurred.
  EXPECT_EQ(image.pixel(120, 80), before.pixel(120, 80));
  EXPECT_EQ(image.pixel(121, 80), before.pixel(121, 80));
  EXPECT_NE(image.pixel(2, 2), before.pixel(2, 2));

  runTask(project->undo());
  // Undo puts back the very same layer object, and redo the same result object; nothing is
  // rendered again to get them.
  EXPECT_EQ(project->layers().at(1), layer);
  EXPECT_EQ(project->layers().at(1)->affine().matrix(), place);
  EXPECT_EQ(layer->getImage(), before);
  runTask(project->redo());
  EXPECT_EQ(project->layers().at(1), after);
  EXPECT_EQ(after->affine().matrix(), place);
  EXPECT_EQ(after->getImage(), image);
}

TEST_F(BlurOperation, ApplyAtTheThresholdGivesBackIdenticalPixels) {
  // At this power the layer counts as sharp, so applying has to return the pixels without any loss
  // from rounding or resampling.
  op->params->at(ParamsMode::classicPower) = 0.01;
  const QImage before = layer->getImage();
  runTask(applyLayerOptShown(*project));
  ASSERT_FALSE(project->isInLayerOpt());
  EXPECT_EQ(project->layers().at(1)->getImage(), before);
}

TEST_F(BlurOperation, DraggingTheFocusCircleMovesItAndRecordsOneStep) {
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  canvas->update();
  // Computed before the drag, which also makes it the reference for the check that the view stayed
  // where it was.
  const QPointF c = toView({120, 80});
  const QPointF to = c + QPointF(60, -30);
  canvas->drag(c, to);
  settleHistory();
  // The detector reports the move from the first movement on: the 1-pixel start is not part of it.
  const QPointF moved = to - (c.toPoint() + QPoint(1, 0));
  // Number of view pixels per layer pixel. Dividing the pointer's distance by it gives the
  // distance in layer pixels, the unit of the focus centre.
  const double scale = toViewLength(1);
  EXPECT_NEAR(p(ParamsMode::focusX), 120 + moved.x() / scale, 1e-6);
  EXPECT_NEAR(p(ParamsMode::focusY), 80 + moved.y() / scale, 1e-6);
  EXPECT_EQ(steps(), (QStringList{"Set mode", "Blur"}));
  // The view did not pan.
  EXPECT_EQ(toView({120, 80}), c);

  runTask(project->undo());
  // The whole drag is one step, so a single undo returns both coordinates.
  EXPECT_DOUBLE_EQ(p(ParamsMode::focusX), 120);
  EXPECT_DOUBLE_EQ(p(ParamsMode::focusY), 80);
}

TEST_F(BlurOperation, TheBandMovesOnlyVertically) {
  op->onBlurMaskModeChange(OptBlurMaskMode::tiltShift);
  settleHistory();
  const QPointF c = toView({120, 80});
  canvas->drag(c, c + QPointF(80, 40));
  settleHistory();
  // The pointer also moves 80 pixels sideways, which the band ignores. The focus circle has
  // parameters of its own and must stay where it was.
  EXPECT_DOUBLE_EQ(p(ParamsMode::tiltShiftX), 120);
  EXPECT_GT(p(ParamsMode::tiltShiftY), 80);
  EXPECT_DOUBLE_EQ(p(ParamsMode::focusX), 120);
}

TEST_F(BlurOperation, OutsideEditingADragPansTheView) {
  const QPointF c = toView({120, 80});
  canvas->drag(c, c + QPointF(50, 0));
  // No mask is being edited, so the project takes the drag. The first of the 50 pixels only starts
  // the move, which leaves 49.
  EXPECT_NEAR(toView({120, 80}).x(), c.x() + 49, 1e-6);
  EXPECT_DOUBLE_EQ(p(ParamsMode::focusX), 120);
  EXPECT_TRUE(steps().isEmpty());
}

TEST_F(BlurOperation, ATapPicksTheRadiusThatTheWheelResizes) {
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  const QPointF c = toView({120, 80});
  struct Case {
    double atLayerDistance;  // from the centre, to the right
    double inR, outR;        // after one notch towards larger
  };
  // Inner 24, outer 48; inside the inner circle only it grows, between both, outside only the outer.
  for (const Case& k : {Case{10, 24 * 1.1, 48}, Case{30, 24 * 1.1, 48 * 1.1}, Case{60, 24, 48 * 1.1}}) {
    // Both radii are reset for each case, so the sizes do not build up over the loop.
    op->params->at(ParamsMode::focusInR) = 24;
    op->params->at(ParamsMode::focusOutR) = 48;
    // The distance is given in layer pixels and converted to view pixels, so it hits the same part
    // of the circle at any zoom.
    const QPoint at = (c + QPointF(toViewLength(k.atLayerDistance), 0)).toPoint();
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at);
    // One notch smaller and two larger leave one notch larger: a radius of 24 ends at 26.4, one of
    // 48 at 52.8. This also shows that a notch back undoes a notch forward exactly.
    canvas->wheel(at, -XGestureDetector::kWheelNotch);  // towards the user: shrinks
    canvas->wheel(at, XGestureDetector::kWheelNotch);
    canvas->wheel(at, XGestureDetector::kWheelNotch);
    EXPECT_NEAR(p(ParamsMode::focusInR), k.inR, 1e-9) << k.atLayerDistance;
    EXPECT_NEAR(p(ParamsMode::focusOutR), k.outR, 1e-9) << k.atLayerDistance;
    // Otherwise the next click would complete a double tap and end the editing.
    canvas->endTapWindow();
  }
}

TEST_F(BlurOperation, APinchResizesTheCircleAndIsOneStep) {
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  const AffineTransform::Matrix view = op->boardAffine()->matrix();
  const QPoint c = toView({120, 80}).toPoint();
  QPointingDevice* device = QTest::createTouchDevice();
  // Automatic sending is switched off, so both fingers are collected and go out as one event at
  // commit.
  auto touch = QTest::touchEvent(canvas.get(), device, false);
  touch.press(0, c - QPoint(30, 0)).press(1, c + QPoint(30, 0)).commit();
  // The detector takes the fingers one after the other: the pinch starts when the first moves (70 apart).
  touch.move(0, c - QPoint(40, 0)).move(1, c + QPoint(40, 0)).commit();
  touch.move(0, c - QPoint(80, 0)).move(1, c + QPoint(80, 0)).commit();
  touch.release(0, c - QPoint(80, 0)).release(1, c + QPoint(80, 0)).commit();
  settleHistory();
  // Both radii follow the fingers, 160 / 70 in all.
  EXPECT_NEAR(p(ParamsMode::focusOutR), 48 * 160.0 / 70, 1e-9);
  EXPECT_NEAR(p(ParamsMode::focusInR), 24 * 160.0 / 70, 1e-9);
  // While the mask is edited the pinch belongs to the circle, so the view must not zoom along with
  // it.
  EXPECT_EQ(op->boardAffine()->matrix(), view);
  EXPECT_EQ(steps(), (QStringList{"Set mode", "Blur"}));
}

TEST_F(BlurOperation, ADoubleTapPicksThenEndsTheEditing) {
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  settleHistory();
  // Five pixels right of the centre, inside the inner radius of 24.
  const QPoint inner = toView({125, 80}).toPoint();
  QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, inner);
  // The tap clock has not moved since the first click, so this one completes a double tap.
  QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, inner);
  EXPECT_EQ(op->focusTarget, FocusOptTarget::inCircle);
  EXPECT_EQ(op->optMode, OptBlurOptMode::none);
  EXPECT_EQ(op->blurMaskModeNt->value(), OptBlurMaskMode::focus);
  // Out of editing a wheel turn zooms the view instead.
  const double outR = p(ParamsMode::focusOutR);
  const double zoom = toViewLength(1);
  canvas->wheel(inner, XGestureDetector::kWheelNotch);
  EXPECT_DOUBLE_EQ(p(ParamsMode::focusOutR), outR);
  // The same wheel turn now goes to the project: the radius stays and a layer pixel becomes longer
  // in the view.
  EXPECT_GT(toViewLength(1), zoom);
}

TEST_F(BlurOperation, AWheelBurstIsOneStepAfterItsLastEvent) {
  const auto burstClock = std::make_shared<ManualClock>();
  // The history gets its own clock, separate from the canvas's tap clock, so that the pause after
  // a wheel turn can be set exactly.
  op->unredo()->setClock(burstClock);
  op->onBlurMaskModeChange(OptBlurMaskMode::tiltShift);
  settleHistory();
  const QPoint at = toView({120, 80}).toPoint();
  for (int i = 0; i < 4; ++i) {
    canvas->wheel(at, XGestureDetector::kWheelNotch);
    // Stops one millisecond short of the pause, so each turn still joins the burst before it.
    burstClock->advance(UnredoManager::kWheelBurstMs - 1);
  }
  // Four notches multiply by 1.1 four times, about 1.464: the outer half-height goes from 56 to
  // about 82, the inner one from 24 to about 35.1, which stays below its limit.
  EXPECT_NEAR(p(ParamsMode::tiltShiftOutR), 56 * std::pow(1.1, 4), 1e-9);
  // The inner half-height stops at 0.9 × the outer one before each step.
  EXPECT_NEAR(p(ParamsMode::tiltShiftInR), 24 * std::pow(1.1, 4), 1e-9);
  // still one burst: no turn came later than the burst's pause after the one before
  EXPECT_EQ(steps(), QStringList{"Set mode"});
  // This last millisecond completes the pause after the fourth turn, and the burst becomes one
  // step.
  burstClock->advance(1);
  settleHistory();
  EXPECT_EQ(steps(), (QStringList{"Set mode", "Blur"}));
  runTask(project->undo());
  // One undo takes back all four turns.
  EXPECT_DOUBLE_EQ(p(ParamsMode::tiltShiftOutR), 56);
}

TEST_F(BlurOperation, TheFocusRingsShowOnlyWhileEditing) {
  const QPointF c = toView({120, 80});
  // The rightmost point of the outer ring, at layer column 120 + 48 = 168. It lies inside the
  // 240-pixel layer, so the white around the layer cannot be mistaken for the ring.
  const QPoint onOuter = (c + QPointF(toViewLength(48), 0)).toPoint();
  // The outer ring is white; far from the stripes' green and the blurred layer under it.
  auto whiteAt = [](const QImage& image, QPoint at) {
    // Looks two pixels to either side, because the position was rounded to a whole pixel.
    for (int dx = -2; dx <= 2; ++dx) {
      const QColor px = image.pixelColor(at + QPoint(dx, 0));
      // No stripe pixel can pass: red never exceeds 230 and green never exceeds 235.
      if (px.red() > 245 && px.green() > 245 && px.blue() > 245) return true;
    }
    return false;
  };
  op->onBlurMaskModeChange(OptBlurMaskMode::focus);
  EXPECT_TRUE(whiteAt(frame(), onOuter));
  // Called directly at a point far from the ring. The focus mask stays chosen, so the missing ring
  // is due to the end of the editing alone.
  op->onDoubleTap({0, QPointF(1, 1)});
  EXPECT_FALSE(whiteAt(frame(), onOuter));
}

}  // namespace
