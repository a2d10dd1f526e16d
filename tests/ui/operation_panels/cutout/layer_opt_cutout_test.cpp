/*
 * Runs the cut-out operation inside a hosted canvas, both by itself and as the mask editor of blur
 * and adjust. Pointer gestures in widget coordinates, shapes, reversals and the automatic removal
 * become history steps; renderImage combines them into the masked picture, whose alpha is then
 * sampled in layer pixels. Most removals are replaced by small coroutines with a known answer, so
 * expected values can be worked out by hand. Steps may finish in the background, so settleHistory
 * has to come before their names are read. Applying swaps the layer for a new one, and project
 * undo brings the old object back.
 */
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <cstring>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/layer_opt_list.h"
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "draw_engine/project/project_layer_opt.h"
#include "draw_engine/unredo_manager.h"
#include "history_names.h"
#include "kesta/image_background_remove.h"
#include "layer_opt/pixel_test_util.h"
#include "operation_panels/corp/canvas_host.h"
#include "project_writer.h"
#include "run_task.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/ez_dialog.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

using K = PaintDotSelectMode;

// A photo-like picture: smooth colours, fully opaque.
QImage gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // Red runs from 40 at the left to 220 at the right, and green from 200 at the top to 50 at
      // the bottom. The max keeps the division valid for a picture one pixel wide or high.
      row[4 * x] = uchar(40 + 180 * x / std::max(1, w - 1));
      row[4 * x + 1] = uchar(200 - 150 * y / std::max(1, h - 1));
      row[4 * x + 2] = uchar((x * 7 + y * 3) % 256);
      // With full alpha, premultiplied and plain colours are equal, and any lower alpha in a
      // rendering comes from the mask.
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// The point is in image pixels and must lie inside the image. Flooring picks the pixel that
// contains it, so (100.9, 80.2) reads pixel (100, 80).
int alphaAt(const QImage& image, QPointF p) {
  return pixelAt(image, static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())))[3];
}

// A removal that answers a mask at a fixed small size: opaque on the left half.
QCoro::Task<QImage> leftHalfMask(QImage, bool, bool) {
  // The size does not depend on the picture, so the operation has to stretch the answer: on a
  // layer 200 wide, the 20 opaque columns of 40 cover x below 100.
  QImage mask(40, 30, QImage::Format_RGBA8888_Premultiplied);
  mask.fill(Qt::transparent);
  // The painter is a temporary that ends with this statement, so painting is finished before the
  // image is returned.
  QPainter(&mask).fillRect(0, 0, 20, 30, Qt::white);
  co_return mask;
}

QCoro::Task<QImage> failingRemoval(QImage, bool, bool) {
  throw std::runtime_error("RemoveBackground: the model is not a valid network");
  // Not reached, but its presence makes the function a coroutine. The exception is therefore kept
  // in the task and reaches the code that awaits it, as a real failure during the removal would.
  co_return QImage();
}

// Holds the layer and the operation as shared pointers, so both can still be examined after the
// project has left the operation or replaced the layer.
class CutoutTest : public HostedOperationTest {
 protected:
  void open(const QImage& image, const std::function<void(Layer&)>& place = {}) {
    project = runTask(createProjectWithImage(image));
    showProject();
    project->setCurrentLayer(1);
    layer = std::dynamic_pointer_cast<LayerImage>(project->currentLayer());
    ASSERT_TRUE(layer);
    // The layer is placed before the operation is entered, so the operation starts with the final
    // transform.
    if (place) place(*layer);
    op = enterOpt<LayerOptCutout>();
    ASSERT_TRUE(op);
  }
  void TearDown() override {
    // The operation and the layer are released before the base class takes the host down. The
    // warm-up hook is set outside the fixture and may refer to a test's local variables, so it is
    // cleared for the next test.
    op.reset();
    layer.reset();
    HostedOperationTest::TearDown();
    setRemovalWarmUp({});
  }

  QStringList steps() const { return historyStepNames(*op->unredo()); }
  // Keeps the event loop running until the history has no work left, for at most 30 seconds.
  void settleHistory() const {
    ASSERT_TRUE(QTest::qWaitFor([this] { return op->unredo()->isIdle(); }, 30000));
  }
  // Goes through the layer's placement and then the view's. toBoardView below leaves out the first
  // part, because shapes are placed in board units.
  QPointF toView(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op->boardAffine(), *op->layerAffine());
  }
  QPointF toBoardView(QPointF boardPoint) const { return op->boardAffine()->transform(boardPoint); }
  void waitDialogClosed() const {
    ASSERT_TRUE(QTest::qWaitFor([] { return !EZDialog::isOpen(); }, 20000));
  }

  std::shared_ptr<LayerImage> layer;
  std::shared_ptr<LayerOptCutout> op;
};

TEST_F(CutoutTest, EntersWithItsFlagsAndAFullMask) {
  open(gradient(200, 160));
  EXPECT_TRUE(op->displayFlags().showMainUnredo);
  EXPECT_EQ(op->displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op->displayFlags().focusLayerOnInit);
  EXPECT_TRUE(op->displayFlags().showLayersSwitch);
  EXPECT_FALSE(op->paintOtherLayers());
  EXPECT_FALSE(op->isMaskEdit);
  EXPECT_EQ(op->paintParams->mode, PaintMode::none);
  // A full mask must give the layer's pixels back unchanged.
  EXPECT_TRUE(samePixels(op->renderImage(), layer->getImage()));
  const auto& list = layerImageOptList();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list.at(2), LayerOptCutout::widgetData());
}

// The red pixels' bounds in device pixels.
QRect redBounds(const QImage& image) {
  // Starts as a null rectangle; uniting that with one pixel gives the pixel, so the result is null
  // when no red is found. The colour limits leave out faint blended edge pixels.
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60) found |= QRect(x, y, 1, 1);
    }
  return found;
}

// At every device pixel ratio, and on a widget whose painter has a ratio its device does not report, the cut-out
// shows a layer pixel where the heal and the stamp do: at the view's place times the ratio, at that scale.
TEST_F(CutoutTest, TheLayerLandsOnTheSameDevicePixelsAsInHealAndStamp) {
  QImage image(200, 160, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(128, 128, 128));
  QPainter(&image).fillRect(QRect(60, 40, 20, 20), Qt::red);
  struct Device {
    const char* name;
    double ratio;
    bool widget;
  };
  // The first two paint straight into a picture. The third renders the host widget into one, where
  // the painter's ratio comes from the picture and not from the widget.
  const Device devices[] = {{"picture at 1", 1, false}, {"picture at 2", 2, false}, {"widget at 2", 2, true}};
  const std::pair<const char*, std::shared_ptr<const LayerOptWidgetData>> ops[] = {
      {"cutout", LayerOptCutout::widgetData()},
      {"heal", LayerOptHeal::widgetData()},
      {"stamp", LayerOptStamp::widgetData()}};
  project = runTask(createProjectWithImage(image));
  showProject();
  project->setCurrentLayer(1);
  for (const auto& [opName, data] : ops) {
    enterLayerOpt(*project, data);
    host->frame();
    const std::shared_ptr<LayerOpt> entered = project->layerOptNt.value();
    ASSERT_TRUE(entered) << opName;
    // The red square in view units; multiplied by a device's ratio, it gives the expected device
    // pixels.
    const QRectF block = layerRectToWidget(QRectF(60, 40, 20, 20), *entered->boardAffine(), *entered->layerAffine());
    for (const Device& d : devices) {
      // The frame has ratio times as many pixels, and setting the same ratio on it keeps its
      // logical size at kView.
      QImage frame(kView * d.ratio, QImage::Format_ARGB32_Premultiplied);
      frame.setDevicePixelRatio(d.ratio);
      frame.fill(Qt::white);
      if (d.widget) {
        host->render(&frame);
      } else {
        QPainter p(&frame);
        project->paintToWidget(&p, QSizeF(kView));
      }
      const QRect red = redBounds(frame);
      const QRectF expected(block.topLeft() * d.ratio, block.size() * d.ratio);
      const std::string what = std::string(opName) + ", " + d.name;
      EXPECT_NEAR(red.left(), expected.left(), 1.5) << what;
      EXPECT_NEAR(red.top(), expected.top(), 1.5) << what;
      // QRect's right and bottom name the last pixel inside, so one is added to get the outer edge
      // that the expected rectangle uses.
      EXPECT_NEAR(red.right() + 1, expected.right(), 1.5) << what;
      EXPECT_NEAR(red.bottom() + 1, expected.bottom(), 1.5) << what;
    }
    // Leaves the operation, so that the next one starts from the plain project.
    enterLayerOpt(*project, nullptr);
  }
}

TEST_F(CutoutTest, EraseStrokeThroughThePointerIsOneStepThatUndoAndRedoFollow) {
  open(gradient(200, 160));
  const QImage fresh = op->renderImage();
  op->setPatintMode(PaintMode::erase);
  EXPECT_TRUE(op->eraseNt->value());
  host->drag(toView({40, 80}), toView({160, 80}));
  settleHistory();
  EXPECT_EQ(steps(), QStringList{"erase"});
  EXPECT_FALSE(op->brushPos);
  QImage erased = op->renderImage();
  // The stroke runs along y 80 from x 40 to 160: its middle is gone, while points 70 pixels above
  // it and 30 pixels before its start keep full alpha.
  EXPECT_EQ(alphaAt(erased, {100, 80}), 0);
  EXPECT_EQ(alphaAt(erased, {100, 10}), 255);
  EXPECT_EQ(alphaAt(erased, {10, 80}), 255);

  runTask(project->undo());
  // Undo has to match the first rendering pixel for pixel, so no trace of the stroke may stay in a
  // cached mask.
  EXPECT_TRUE(samePixels(op->renderImage(), fresh));
  runTask(project->redo());
  EXPECT_TRUE(samePixels(op->renderImage(), erased));

  // Recover paints the coverage back.
  op->setPatintMode(PaintMode::recover);
  EXPECT_FALSE(op->eraseNt->value());
  EXPECT_TRUE(op->recoverNt->value());
  host->drag(toView({40, 80}), toView({160, 80}));
  settleHistory();
  EXPECT_EQ(steps(), (QStringList{"erase", "recover"}));
  EXPECT_EQ(alphaAt(op->renderImage(), {100, 80}), 255);
}

TEST_F(CutoutTest, WithoutABrushADragPansAndATapOutsideAddsNothing) {
  open(gradient(200, 160));
  op->setPatintMode(PaintMode::erase);
  // Choosing the mode that is already on switches it off, so after two calls no brush is active.
  op->setPatintMode(PaintMode::erase);
  EXPECT_FALSE(op->eraseNt->value());
  EXPECT_FALSE(op->recoverNt->value());
  // Copied by value, because the pointer gives the view's current transform, which the drag
  // changes.
  const AffineTransform before = *op->boardAffine();
  host->drag(toView({100, 80}), toView({100, 80}) + QPointF(60, 0));
  settleHistory();
  EXPECT_FALSE(*op->boardAffine() == before);
  EXPECT_TRUE(steps().isEmpty());

  op->setPatintMode(PaintMode::erase);
  TapEvent outside;
  // The layer begins at (0, 0), so this point is outside it. The operation answers false and
  // records nothing, while the tap inside is taken as a stroke of a single dot.
  outside.localPos = toView({-20, -20});
  EXPECT_FALSE(op->onTap(outside));
  TapEvent inside;
  inside.localPos = toView({50, 50});
  EXPECT_TRUE(op->onTap(inside));
  settleHistory();
  EXPECT_EQ(steps(), QStringList{"erase"});
  EXPECT_EQ(alphaAt(op->renderImage(), {50, 50}), 0);
}

TEST_F(CutoutTest, ReverseTwiceRestoresTheMaskWithTwoSteps) {
  open(gradient(200, 160));
  op->setPatintMode(PaintMode::erase);
  // The diagonal passes through (100, 80), halfway between its ends, and stays far from (190, 10).
  // Reversing must swap the alpha of these two points.
  host->drag(toView({20, 20}), toView({180, 140}));
  settleHistory();
  const QImage before = op->renderImage();
  op->addReverse();
  const QImage reversed = op->renderImage();
  EXPECT_EQ(alphaAt(reversed, {100, 80}), 255);
  EXPECT_EQ(alphaAt(reversed, {190, 10}), 0);
  op->addReverse();
  settleHistory();
  EXPECT_EQ(steps(), (QStringList{"erase", "reverse", "reverse"}));
  // One level of difference is allowed, since soft edges may be rounded when they are inverted.
  EXPECT_LE(maxImageDiff(op->renderImage(), before), 1);
}

TEST_F(CutoutTest, OnATurnedAndScaledLayerTheErasedWidthIsTheRing) {
  open(QImage(gradient(400, 300)), [](Layer& l) {
    // Scaling, a turn of 0.6 radians and a shift together make view and layer units differ in size
    // and direction, so a brush width taken in the wrong units would show.
    l.scale(0.7, 0.7);
    AffineTransform turned = l.affine();
    turned.rotationNoPerspective(0.6);
    l.setAffine(turned);
    l.leftTranslate(QPointF(200, 40));
  });
  (*op->paintParams).values[K::size] = 0.3;
  (*op->paintParams).values[K::blur] = 0.0;
  op->setPatintMode(PaintMode::erase);
  const QPointF a = toView({60, 150}), b = toView({340, 150});
  host->drag(a, b);
  settleHistory();
  ASSERT_EQ(steps(), QStringList{"erase"});
  const QImage out = op->renderImage();
  // Across the stroke's middle, in layer units.
  const QPointF pa = widgetPointToLayer(a, *op->boardAffine(), *op->layerAffine());
  const QPointF pb = widgetPointToLayer(b, *op->boardAffine(), *op->layerAffine());
  const QPointF mid = (pa + pb) / 2;
  // The stroke's direction turned by 90 degrees and brought to length one, so that t below counts
  // layer pixels across the stroke.
  QPointF n(-(pb - pa).y(), (pb - pa).x());
  n /= std::hypot(n.x(), n.y());
  double erased = 0;
  // Samples every quarter pixel up to 120 on both sides, and adds 0.25 for each sample under half
  // alpha. The sum is the erased width.
  for (double t = -120; t <= 120; t += 0.25)
    if (alphaAt(out, mid + n * t) < 128) erased += 0.25;
  // The radius is in view pixels and the factor converts it to layer pixels. A size of 0.3 gives a
  // ring of 12 + 96 * 0.3 = 40.8 view pixels across.
  const double ringDiameterInLayer = 2 * op->brushRadius() * op->brushFactor();
  EXPECT_NEAR(op->brushRadius() * 2, 12 + 96 * 0.3, 1e-9);
  EXPECT_NEAR(erased, ringDiameterInLayer, 2.0);
  EXPECT_GT(std::abs(op->brushFactor() - 1), 0.05);  // view pixels and layer pixels differ
}

TEST_F(CutoutTest, AutoRunsTheRemovalOnceAndItsUndoBringsStrokesBack) {
  open(gradient(200, 160));
  int runs = 0;
  QStringList shownWhileRunning;
  // Wraps the fixed mask to count the runs and to note which message is on screen while the
  // removal works.
  op->backgroundRemove = [&](QImage image, bool post, bool reverse) -> QCoro::Task<QImage> {
    ++runs;
    shownWhileRunning << (EZDialog::isOpen() ? EZDialog::currentParams()->message : QString());
    return leftHalfMask(image, post, reverse);
  };
  op->setPatintMode(PaintMode::erase);
  host->drag(toView({150, 20}), toView({150, 140}));
  settleHistory();
  runTask(op->onAutoCutout());
  waitDialogClosed();
  // The first answer is still in autoCutoutImage, so this call does not run the removal. As
  // nothing was drawn since, it adds no step either.
  runTask(op->onAutoCutout());
  settleHistory();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(shownWhileRunning, QStringList{"AI Cutout..."});
  EXPECT_EQ(steps(), (QStringList{"erase", "auto"}));
  ASSERT_TRUE(op->autoCutoutImage);
  EXPECT_EQ(op->autoCutoutImage->size(), QSize(40, 30));  // kept at the model's size
  QImage masked = op->renderImage();
  EXPECT_EQ(alphaAt(masked, {50, 80}), 255);
  // The mask's right half covers x from 100 on, so this point is hidden wherever the earlier
  // stroke went.
  EXPECT_EQ(alphaAt(masked, {150, 80}), 0);
  EXPECT_EQ(alphaAt(masked, {150, 150}), 0);

  // Strokes after Auto show; another Auto hides them again without running the model.
  host->drag(toView({30, 20}), toView({30, 140}));
  settleHistory();
  EXPECT_EQ(alphaAt(op->renderImage(), {30, 80}), 0);
  runTask(op->onAutoCutout());
  settleHistory();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(alphaAt(op->renderImage(), {30, 80}), 255);
  // The history is erase, auto, erase, auto. Three undos take back all but the first stroke.
  runTask(project->undo());
  runTask(project->undo());
  runTask(project->undo());
  // Before the first auto: the first stroke shows on the full mask.
  EXPECT_EQ(alphaAt(op->renderImage(), {150, 80}), 0);
  EXPECT_EQ(alphaAt(op->renderImage(), {100, 80}), 255);
}

TEST_F(CutoutTest, AFailingRemovalShowsTheErrorAndChangesNothing) {
  open(gradient(120, 90));
  op->backgroundRemove = &failingRemoval;
  // The task ends normally: the operation catches the exception and turns it into a dialog. No
  // mask, no mask step and no history record may be left behind.
  runTask(op->onAutoCutout());
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::isOpen(); }, 30000));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().cutoutRemoveFailed);
  EXPECT_FALSE(op->autoCutoutImage);
  EXPECT_FALSE(op->maskOptSet().isNotEmpty());
  EXPECT_TRUE(op->unredo()->records().empty());
}

TEST_F(CutoutTest, EnteringWarmsTheRemovalUpOnceAndAFailedWarmUpIsQuietAndTriedAgain) {
  int runs = 0;
  bool succeeds = false;
  // Both variables are captured by reference, so setting succeeds later changes how the next run
  // of the same hook ends.
  setRemovalWarmUp([&]() -> QCoro::Task<bool> {
    ++runs;
    if (!succeeds) throw std::runtime_error("PrepareRemoval: the model is not a valid network");
    co_return true;
  });
  // Leaves and enters again, since entering is what triggers a warm-up.
  auto reenter = [this] {
    project->setLayerOpt(nullptr);
    op = enterOpt<LayerOptCutout>();
    ASSERT_TRUE(op);
  };
  // opening the image layer warms up, and entering the cut-out tries again after that failed
  open(gradient(120, 90));
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_FALSE(removalWarmedUp());
  // The tap after a failed warm-up still reports its own failure.
  op->backgroundRemove = &failingRemoval;
  runTask(op->onAutoCutout());
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::isOpen(); }, 30000));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().cutoutRemoveFailed);
  // Closes the error, so the dialog does not stay open while the operation is entered again.
  runTask(EZDialog::dismiss());

  reenter();
  EXPECT_EQ(runs, 3);
  succeeds = true;
  reenter();
  EXPECT_EQ(runs, 4);
  EXPECT_TRUE(removalWarmedUp());
  reenter();
  // After one success, entering again no longer runs the hook.
  EXPECT_EQ(runs, 4);

  // The hosts' mask editor does not warm up.
  setRemovalWarmUp([&]() -> QCoro::Task<bool> {
    ++runs;
    co_return true;
  });
  project->setLayerOpt(nullptr);
  project->setLayerOpt(LayerOptAdjust::widgetData());
  // Checks that the mask editor really exists, so that the unchanged count below says something
  // about it.
  ASSERT_TRUE(std::dynamic_pointer_cast<LayerOptAdjust>(project->layerOptNt.value())->maskEditor());
  EXPECT_EQ(runs, 4);
}

TEST_F(CutoutTest, ARemovalThatEndsAfterLeavingAddsNothing) {
  open(gradient(120, 90));
  // The closure's copy shares its state with this one, so completing it here lets the waiting
  // removal go on.
  Completion<> answer;
  // A coroutine lambda reads its captures from the closure, not from its own frame. The closure is
  // kept in the operation, which the fixture holds until the task has ended.
  op->backgroundRemove = [answer](QImage image, bool post, bool reverse) -> QCoro::Task<QImage> {
    co_await answer;
    co_return co_await leftHalfMask(image, post, reverse);
  };
  auto running = op->onAutoCutout();
  // Must come between starting the removal and completing the answer, so that the result arrives
  // at an operation the project has already left.
  project->setLayerOpt(nullptr);
  answer.complete();  // the removal answers after the user has left
  runTask(std::move(running));
  waitDialogClosed();
  EXPECT_FALSE(op->autoCutoutImage);
  EXPECT_FALSE(op->maskOptSet().isNotEmpty());
  EXPECT_FALSE(project->isInLayerOpt());
}

TEST_F(CutoutTest, ASoftShapeLooksTheSameWhilePlacedAndOnceCommitted) {
  open(gradient(200, 160));
  op->onShapeStart();
  auto shape = op->shapeOptNt->value();
  ASSERT_TRUE(shape);
  (*shape->shapeParams)[K::blur] = 0.5;
  // Setting a name while no shape exists places a new one, as the count of paths below shows.
  shape->shapeNameNt->set("Square");
  ASSERT_EQ(shape->paths.size(), 1u);
  shape->selectIndex = -1;  // no outline over the frame
  const QImage placedFrame = host->frame();
  const QImage placed = op->renderImage();
  // Turns the placed shape into a history step. Frame and rendering are captured on both sides of
  // this call, because the preview and the committed mask must agree within 2 levels.
  op->onShapeDone();
  settleHistory();
  ASSERT_EQ(steps(), QStringList{"shape"});
  const QImage committedFrame = host->frame();
  const QImage committed = op->renderImage();
  EXPECT_LE(maxImageDiff(placed, committed), 2);
  EXPECT_LE(maxImageDiff(placedFrame, committedFrame), 2);
}

TEST_F(CutoutTest, ApplyTrimsToTheKeptAreaInPlaceAndUndoRestoresTheLayer) {
  // In noise, neighbouring pixels differ, so even a shift by one pixel would fail the colour
  // comparison below.
  const QImage photo = noiseImage(200, 160, 7);
  open(photo, [](Layer& l) { l.leftTranslate(QPointF(3, 5)); });
  // This constructor copies the bytes, so the later comparison does not depend on the layer's
  // image staying untouched.
  const QByteArray before(reinterpret_cast<const char*>(layer->getImage().constBits()),
                          layer->getImage().sizeInBytes());
  op->onShapeStart();
  auto shape = op->shapeOptNt->value();
  ASSERT_TRUE(shape);
  (*shape->shapeParams)[K::blur] = 0;
  shape->shapeNameNt->set("Rect");
  op->onShapeDone();
  settleHistory();
  ASSERT_EQ(steps(), QStringList{"shape"});

  runTask(project->applyLayerOpt());
  ASSERT_FALSE(project->isInLayerOpt());
  auto out = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_TRUE(out && out != layer);
  // The rectangle outline fills half the image's width: 100 × 75 pixels about the centre.
  EXPECT_NEAR(out->size().width(), 100, 2);
  EXPECT_NEAR(out->size().height(), 75, 2);
  const QPointF corner = out->affine().transform(QPointF(0, 0));
  // Takes pixel (20, 30) of the new layer to the board and from there back into the old layer, to
  // find the photo pixel it must equal.
  const QPointF source = layer->affine().invTransform(out->affine().transform(QPointF(20, 30)));
  // The layer's shift plus the trimmed margin: 3 + (200 - 100) / 2 across, and 5 + (160 - 75) / 2
  // down.
  EXPECT_NEAR(corner.x(), 3 + 50, 1.5);
  EXPECT_NEAR(corner.y(), 5 + 42.5, 1.5);
  EXPECT_EQ(pixelAt(out->getImage(), 20, 30),
            pixelAt(photo, int(std::lround(source.x())), int(std::lround(source.y()))));

  runTask(project->undo());
  // Undo puts the same layer object back, not a copy of it.
  ASSERT_EQ(project->layers().at(1), layer);
  const QImage restored = layer->getImage();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(restored.constBits()), restored.sizeInBytes()), before);
}

TEST_F(CutoutTest, AnApplyThatKeepsNothingSaysSoAndChangesNothing) {
  open(gradient(120, 90));
  const int projectSteps = int(project->unredoManager->records().size());
  // The mask starts full, so reversing it keeps nothing.
  op->addReverse();
  runTask(applyLayerOptShown(*project));
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().cutoutNothingKept);
  EXPECT_TRUE(project->isInLayerOpt());
  EXPECT_EQ(project->layers().at(1), layer);
  EXPECT_EQ(int(project->unredoManager->records().size()), projectSteps);
}

TEST_F(CutoutTest, ShapesArePlacedChangedSelectedMovedAndCommittedOnce) {
  open(gradient(200, 160));
  op->onShapeStart();
  // The project's undo controls are hidden while shapes are being placed, and come back once they
  // are done.
  EXPECT_FALSE(project->showUnredoNt.value());
  auto shape = op->shapeOptNt->value();
  ASSERT_TRUE(shape);
  shape->shapeNameNt->set("Heart");
  ASSERT_EQ(shape->paths.size(), 1u);
  EXPECT_EQ(shape->selectIndex, 0);
  const QRectF heart = shape->paths[0].rect;
  // The longer side of a new shape is half the image's width of 200, and the shape is centred at
  // (100, 80).
  EXPECT_NEAR(std::max(heart.width(), heart.height()), 100, 0.01);
  EXPECT_NEAR(heart.center().x(), 100, 0.01);
  EXPECT_NEAR(heart.center().y(), 80, 0.01);

  shape->addPath();
  ASSERT_EQ(shape->paths.size(), 2u);
  // An added shape is set off by 24 in both directions, so it does not hide the one before it.
  EXPECT_NEAR(shape->paths[1].rect.center().x(), heart.center().x() + 24, 0.01);
  EXPECT_NEAR(shape->paths[1].rect.center().y(), heart.center().y() + 24, 0.01);
  const AffineTransform turned = [] {
    AffineTransform t;
    t.rotationNoPerspective(0.3);
    return t;
  }();
  // A turn is set first, to show that changing the name swaps the selected shape's outline but
  // keeps its placement. The other shape is not affected.
  shape->paths[1].affine.copyFrom(turned);
  shape->shapeNameNt->set("Star");
  EXPECT_EQ(shape->paths[1].name, "Star");
  EXPECT_EQ(shape->paths[1].affine, turned);
  EXPECT_EQ(shape->paths[0].name, "Heart");

  // A tap away from every shape selects none; a tap on the heart's lobe selects it.
  host->click(toBoardView({10, 150}));
  EXPECT_EQ(shape->selectIndex, -1);
  host->click(toBoardView({80, 60}));
  EXPECT_EQ(shape->selectIndex, 0);
  // A drag moves it.
  host->drag(toBoardView({80, 60}), toBoardView({50, 60}));
  // The drag goes 30 to the left. The shape's transform takes up the move and its rectangle keeps
  // the original coordinates, so the centre is mapped before it is compared.
  EXPECT_NEAR(shape->paths[0].affine.transform(heart.center()).x(), heart.center().x() - 30, 1.5);

  op->onShapeDone();
  settleHistory();
  EXPECT_TRUE(project->showUnredoNt.value());
  EXPECT_FALSE(op->shapeOptNt->value());
  EXPECT_EQ(steps(), QStringList{"shape"});
  const QImage out = op->renderImage();
  EXPECT_GT(alphaAt(out, QPointF(100, 80) - QPointF(30, 0)), 200);  // inside the moved heart
  // A committed shape keeps what lies inside it, so the picture's corners are masked out.
  EXPECT_EQ(alphaAt(out, {5, 5}), 0);
  EXPECT_EQ(alphaAt(out, {195, 5}), 0);

  // A page left after deleting the last shape commits nothing.
  op->onShapeStart();
  shape = op->shapeOptNt->value();
  shape->shapeNameNt->set("Square");
  shape->deletePath();
  EXPECT_EQ(shape->selectIndex, -1);
  // The name outlives the last shape, so it cannot be used to tell whether a shape exists.
  EXPECT_EQ(shape->shapeNameNt->value(), "Square");
  op->onShapeDone();
  settleHistory();
  EXPECT_EQ(steps(), QStringList{"shape"});
}

TEST_F(CutoutTest, ShapesOnATransformedLayerMaskWhereTheyAreDrawn) {
  open(gradient(300, 200), [](Layer& l) {
    l.scale(0.5, 0.5);
    AffineTransform turned = l.affine();
    turned.rotationNoPerspective(0.4);
    l.setAffine(turned);
    l.leftTranslate(QPointF(120, 20));
  });
  op->onShapeStart();
  auto shape = op->shapeOptNt->value();
  (*shape->shapeParams)[K::blur] = 0;
  (*shape->shapeParams)[K::opacity] = 0.5;
  shape->shapeNameNt->set("Square");
  // Moved towards the image's top-left corner, in board units.
  const QPointF target = op->layerAffine()->transform(QPointF(60, 50));
  const QPointF centre = shape->paths[0].rect.center();
  shape->paths[0].affine.leftTranslate(target - centre);
  // Scaling about the target leaves the centre where the move put it. Scaling about another point
  // would carry the shape away again.
  shape->paths[0].affine.scale(0.3, 0.3, {.center = target});
  op->onShapeDone();
  const QImage out = op->renderImage();
  // An opacity of 0.5 gives 0.5 * 255 = 127.5, hence about 128.
  EXPECT_NEAR(alphaAt(out, {60, 50}), 128, 2);  // half opacity inside the shape
  EXPECT_EQ(alphaAt(out, {150, 100}), 0);
  EXPECT_EQ(alphaAt(out, {280, 180}), 0);
}

TEST_F(CutoutTest, RefinementShowsTheRefinedImageUntilSwitchedOff) {
  open(gradient(120, 90));
  op->backgroundRemove = &leftHalfMask;
  runTask(op->onAutoCutout());
  waitDialogClosed();
  op->onEdgeEnhance(true);
  // The image is already there when the call returns, and is checked again once the dialog has
  // closed.
  EXPECT_TRUE(op->enhancedImage);
  waitDialogClosed();
  ASSERT_TRUE(op->enhancedImage);
  // The refined picture has the layer's size, not the 40 by 30 of the mask.
  EXPECT_EQ(op->enhancedImage->size(), QSize(120, 90));
  const QImage refined = op->renderImage();
  // On a layer 120 wide the kept half ends at x 60, so 100 is hidden and 20 is visible.
  EXPECT_EQ(alphaAt(refined, {100, 45}), 0);
  EXPECT_GT(alphaAt(refined, {20, 45}), 200);
  // The mask holds still under the refined picture: a stroke draws no step.
  op->setPatintMode(PaintMode::erase);
  host->drag(toView({20, 10}), toView({20, 80}));
  settleHistory();
  EXPECT_EQ(steps(), QStringList{"auto"});
  EXPECT_TRUE(samePixels(op->renderImage(), refined));
  op->onEdgeEnhance(false);
  // Switching off drops the refined image at once, and rendering goes back to the plain mask.
  EXPECT_FALSE(op->enhancedImage);
  EXPECT_GT(alphaAt(op->renderImage(), {20, 45}), 200);
  // switched off, the brush draws again
  host->drag(toView({20, 10}), toView({20, 80}));
  settleHistory();
  EXPECT_EQ(steps(), (QStringList{"auto", "erase"}));
  EXPECT_EQ(alphaAt(op->renderImage(), {20, 45}), 0);

  // A failing refinement leaves no refined image.
  op->foregroundEstimate = [](QImage, QImage) -> QCoro::Task<QImage> {
    throw std::runtime_error("no estimate");
    co_return QImage();
  };
  op->onEdgeEnhance(true);
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return EZDialog::isOpen() && EZDialog::currentParams()->message == S::current().cutoutRefineFailed; },
      30000));
  EXPECT_FALSE(op->enhancedImage);
}

// The automatic mask of the real network matches the reference made once with it.
TEST_F(CutoutTest, TheRealModelCutsOutTheSubject) {
  for (const char* name : {"astronaut", "coffee"}) {
    // Adds the picture's name to the messages of failures in this round.
    SCOPED_TRACE(name);
    const QImage reference =
        QImage(fixturePath(QStringLiteral("cutout_%1_mask.png").arg(name))).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(reference.isNull()) << "missing fixture";
    open(QImage(photoPath(QStringLiteral("%1.png").arg(name))).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    runTask(op->onAutoCutout());
    waitDialogClosed();
    ASSERT_TRUE(op->autoCutoutImage);
    // The coverage at the reference's size.
    QImage mask(reference.size(), QImage::Format_RGBA8888_Premultiplied);
    mask.fill(Qt::transparent);
    {
      // The inner block ends the painter before the pixels are read.
      QPainter p(&mask);
      // The operation paints in image units, so this scale makes the whole image fill the
      // reference's size.
      p.scale(double(reference.width()) / op->imgSize().width(), double(reference.height()) / op->imgSize().height());
      op->paintToCanvas(p, true);
    }
    // Counts the pixels kept by both masks and those kept by at least one. Their quotient is 1 for
    // equal masks and falls with each pixel that just one of them keeps.
    int both = 0, either = 0;
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) {
        const bool a = pixelAt(mask, x, y)[3] >= 128;
        const bool b = reference.constScanLine(y)[x] >= 128;
        both += a && b;
        either += a || b;
      }
    }
    // Two empty masks would otherwise divide zero by zero.
    ASSERT_GT(either, 0);
    EXPECT_GT(double(both) / either, 0.95);
    // Ends the operation before the next picture is opened.
    project->setLayerOpt(nullptr);
  }
}

// The hosts' painted mask with the cut-out as its editor.
TEST_F(CutoutTest, BlurWithThePaintedMaskBlursOnlyThePaintedArea) {
  open(noiseImage(200, 160, 3));
  project->setLayerOpt(nullptr);
  project->setLayerOpt(LayerOptBlur::widgetData());
  host->frame();
  auto blur = std::dynamic_pointer_cast<LayerOptBlur>(project->layerOptNt.value());
  ASSERT_TRUE(blur);
  auto editor = std::dynamic_pointer_cast<LayerOptCutout>(blur->maskEditor());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->isMaskEdit);
  EXPECT_TRUE(editor->isReverse);
  // The editor writes to the blur's own history, which is why the mode change and the mask steps
  // appear in one list below.
  EXPECT_EQ(editor->unredo(), blur->unredo());
  blur->onBlurMaskModeChange(OptBlurMaskMode::cutout);
  ASSERT_TRUE(project->isMaskEditMode());
  // Nothing painted yet, then a band painted on the left.
  editor->addReverse();
  // The full mask was emptied by the reversal, so recovering paints the one band where the blur
  // will show.
  editor->setPatintMode(PaintMode::recover);
  (*editor->paintParams).values[K::blur] = 0;
  host->drag(layerPointToWidget({40, 10}, *editor->boardAffine(), *editor->layerAffine()),
             layerPointToWidget({40, 150}, *editor->boardAffine(), *editor->layerAffine()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return blur->unredo()->isIdle(); }, 30000));
  QStringList names;
  for (const auto& r : blur->unredo()->records()) names << r.name;
  EXPECT_EQ(names, (QStringList{"Set mode", "reverse", "recover"}));

  const QImage source = layer->getImage();
  runTask(project->applyLayerOpt());
  ASSERT_FALSE(project->isInLayerOpt());
  const QImage out = project->layers().at(1)->getImage();
  ASSERT_EQ(out.size(), source.size());
  // Blurring noise changes its pixels clearly. Points away from the band must stay exactly as they
  // were.
  EXPECT_GT(maxChannelDiff(pixelAt(out, 40, 80), pixelAt(source, 40, 80)), 8);
  for (QPoint p : {QPoint(150, 80), QPoint(190, 20), QPoint(120, 150)})
    EXPECT_EQ(pixelAt(out, p.x(), p.y()), pixelAt(source, p.x(), p.y())) << p.x() << "," << p.y();
}

TEST_F(CutoutTest, AdjustShowsItsEffectWhereTheFreshEditorHasCoverage) {
  open(gradient(120, 90));
  project->setLayerOpt(nullptr);
  project->setLayerOpt(LayerOptAdjust::widgetData());
  auto adjust = std::dynamic_pointer_cast<LayerOptAdjust>(project->layerOptNt.value());
  ASSERT_TRUE(adjust);
  auto editor = std::dynamic_pointer_cast<LayerOptCutout>(adjust->maskEditor());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(adjust->displayFlags().enableMaskEdit);
  adjust->adjustModeInfoMap->at(OptAdjustMode::grayscale).value = 100;
  // Equal channels make grey; a spread of one level is accepted for rounding.
  auto grey = [](const Px& p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 1; };
  // Calls the operation's own apply, which returns a layer and leaves the project in the
  // operation, so the mask can be changed and applied again.
  const QImage everywhere = runTask(adjust->apply())->getImage();
  EXPECT_TRUE(grey(pixelAt(everywhere, 10, 10)));
  EXPECT_TRUE(grey(pixelAt(everywhere, 110, 80)));
  // Erasing the editor's coverage on the left keeps the untouched layer there.
  editor->setPatintMode(PaintMode::erase);
  (*editor->paintParams).values[K::size] = 1.0;
  (*editor->paintParams).values[K::blur] = 0;
  TapEvent tap;
  tap.localPos = layerPointToWidget({10, 10}, *editor->boardAffine(), *editor->layerAffine());
  // A size of 1.0 makes the ring 12 + 96 = 108 view pixels across. One tap is enough to clear the
  // coverage around (10, 10), while (110, 80) keeps the effect.
  EXPECT_TRUE(editor->onTap(tap));
  const QImage partly = runTask(adjust->apply())->getImage();
  EXPECT_EQ(pixelAt(partly, 10, 10), pixelAt(layer->getImage(), 10, 10));
  EXPECT_TRUE(grey(pixelAt(partly, 110, 80)));
}

// A picture too large for the frame's caches is rendered through one coverage, one view of the layer and the result,
// and none of them is kept once the result is handed over: two renders in a row rise no higher than three pictures.
TEST_F(CutoutTest, AFullSizeRenderHoldsNoCopiesOfItsOwn) {
  open(gradient(3000, 3000));
  op->backgroundRemove = &leftHalfMask;
  runTask(op->onAutoCutout());
  waitDialogClosed();
  // The size of one picture in MiB: 36,000,000 bytes are about 34.3, so the limit below is about
  // 120.
  const double image = 3000.0 * 3000 * 4 / (1 << 20);
  // Created after the automatic cut-out has finished, so the memory used by that is not part of
  // the measured rise.
  PeakMemory peak;
  for (int round = 0; round < 2; ++round) {
    // Each rendering is released at the end of its round. Anything the operation still held after
    // the first would add to the peak of the second.
    const QImage rendering = op->renderImage();
    ASSERT_EQ(rendering.size(), QSize(3000, 3000));
    EXPECT_EQ(alphaAt(rendering, {100, 100}), 255) << "render " << round;
    EXPECT_EQ(alphaAt(rendering, {2900, 100}), 0) << "render " << round;
  }
  EXPECT_LT(peak.riseMiB(), 3.5 * image);
}

}  // namespace
