/*
 * Drives the correction operation with simulated drags in view coordinates and checks the
 * transform, the marks and the history that result. A drag draws a line in rotate mode or a
 * rectangle in rectangle mode; onCorrection then turns those marks into a transform and answers
 * corrected, nothing or refused. The marks are held in source coordinates, so they go through
 * sourceToView before they are compared with pointer positions. Corrections are steps of the
 * operation's own history, which project undo and redo walk while it is open. Applying ends the
 * operation and puts a new layer in the old one's place.
 */
#include "draw_engine/layer_opt/correction/correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../transform/op_env.h"
#include "draw_engine/layer_opt/transform/utils.h"
#include "layer_opt/pixel_test_util.h"
#include "qt_print.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

// Multiplying by it turns degrees into radians; dividing a measured angle by it gives degrees
// again.
constexpr double kDeg = std::numbers::pi / 180;
using OptPoint = LayerOptCorrection::OptPoint;

class CorrectionOp : public FrameOpEnv {
 protected:
  // The native perspective solve takes its points in single precision.
  static constexpr double kSolveTolerance = 1e-3;
  // Both transforms put the layer's corners in the same places.
  bool sameMapping(const AffineTransform& a, const AffineTransform& b) const {
    // Four corners fix a perspective mapping completely. Comparing them instead of matrix entries
    // also accepts two matrices that differ by a common factor and so move every point alike.
    const auto ca = corners(a, layer->size()), cb = corners(b, layer->size());
    for (size_t i = 0; i < 4; ++i)
      if (!near(ca[i], cb[i], kSolveTolerance)) return false;
    return true;
  }
  LayerOptCorrection& enter() {
    enterLayerOpt(*project, LayerOptCorrection::widgetData());
    // The returned reference owns nothing: the project holds the operation in layerOptNt. Read
    // what is needed from it before applying, because that ends the operation.
    auto* op = dynamic_cast<LayerOptCorrection*>(project->layerOptNt.value().get());
    EXPECT_NE(op, nullptr);
    return *op;
  }
  // curIndex is the zero-based index of the last step done, so after one correction it is 0 and
  // this gives 1.
  static int steps(const LayerOpt& op) { return op.unredo()->curIndex() + 1; }
  // Stricter than sameMapping: the sixteen entries are compared one by one with an absolute
  // tolerance, so a common factor counts as a difference.
  static bool sameMatrix(const AffineTransform& a, const AffineTransform& b, double tolerance = 1e-9) {
    for (size_t k = 0; k < 16; ++k)
      if (std::abs(a.matrix()[k] - b.matrix()[k]) > tolerance) return false;
    return true;
  }
  // Draws a rectangle from a to b (view space) and leaves it adjustable.
  static void drawRect(LayerOptCorrection& op, QPointF a, QPointF b) {
    // The assertion after the drag returns from this helper alone; the calling test goes on and
    // shows its own failures.
    dragOp(op, a, b);
    ASSERT_EQ(op.curOptPoint, OptPoint::rectAdjust);
  }
  // For a drag down and to the right the corners come in the order top left, top right, bottom
  // right, bottom left.
  static std::array<QPointF, 4> quadInView(const LayerOptCorrection& op) {
    std::array<QPointF, 4> v;
    for (size_t i = 0; i < 4; ++i) v[i] = op.sourceToView(op.quadrilateral.pts[i]);
    return v;
  }
};

TEST_F(CorrectionOp, EntersInRotateModeWithoutMarksOnItsOwnHistory) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  EXPECT_EQ(op.correctionMode.value(), CorrectionMode::rotate);
  EXPECT_EQ(op.curOptPoint, OptPoint::none);
  EXPECT_TRUE(op.optPoints.empty());
  // A default transform is the identity, meaning that nothing has been corrected yet.
  EXPECT_EQ(op.correctionAffine, AffineTransform());
  EXPECT_EQ(op.displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op.displayFlags().showMainUnredo && op.displayFlags().focusLayerOnInit &&
              op.displayFlags().showLayersSwitch);
  EXPECT_FALSE(op.paintOtherLayers() || op.displayFlags().showSourceButton);
  ASSERT_NE(op.unredo(), nullptr);
  EXPECT_EQ(*op.layerAffine(), layer->affine());
}

TEST_F(CorrectionOp, ALineTenDegreesBelowLevelTurnsTheLayerBackAndThenByNothing) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  // View y grows downwards, so a positive sine puts the end below the start: 300 pixels at 10
  // degrees end near (495.4, 352.1).
  const QPointF s(200, 300), e = s + QPointF(std::cos(10 * kDeg), std::sin(10 * kDeg)) * 300;
  dragOp(op, s, e);
  ASSERT_TRUE(op.optPoints.contains(OptPoint::angleStart));
  EXPECT_TRUE(near(op.sourceToView(op.optPoints[OptPoint::angleEnd]), e, 1e-6));

  EXPECT_EQ(op.onCorrection(), CorrectionResult::corrected);
  EXPECT_EQ(steps(op), 1);
  // Counter-clockwise on screen by 10 degrees, about the layer's centre.
  EXPECT_NEAR(calcRotationAngle(op.correctionAffine) / kDeg, 10, 1e-6);
  // (100, 75) is the middle of the 200 by 150 picture. A turn about any other point would move it.
  EXPECT_TRUE(near(op.correctionAffine.transform(QPointF(100, 75)), QPointF(100, 75), kSolveTolerance));
  // The marks stay, now shown level.
  EXPECT_NEAR(op.sourceToView(op.optPoints[OptPoint::angleStart]).y(),
              op.sourceToView(op.optPoints[OptPoint::angleEnd]).y(), kSolveTolerance);

  const AffineTransform once = op.correctionAffine;
  // The marks turned with the layer and are level now, so this second correction measures an angle
  // of zero.
  EXPECT_EQ(op.onCorrection(), CorrectionResult::corrected);
  EXPECT_EQ(steps(op), 2) << "a correction by nothing is still a step";
  EXPECT_TRUE(sameMapping(op.correctionAffine, once));
}

TEST_F(CorrectionOp, ALineEndOrTheLineItselfCanBeDraggedAfterwards) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  const QPointF s(200, 300), e(500, 330);
  dragOp(op, s, e);
  // The cases run in order on the same line, and each drag lifts what it grabs by 12. By the third
  // case the middle is at (350, 303), and the grab at (350, 330) still takes the line from 27
  // pixels below. By the fourth the middle is at (350, 291), and (350, 375) is too far away. That
  // case must stay last, because it pans the view and the grab points are fixed view positions.
  struct Case {
    QPointF grab;
    OptPoint part;
    bool movesStart, movesEnd;
  } cases[] = {{s + QPointF(10, 5), OptPoint::angleStart, true, false},
               {e - QPointF(10, 5), OptPoint::angleEnd, false, true},
               {(s + e) / 2 + QPointF(0, 15), OptPoint::angleLine, true, true},
               {(s + e) / 2 + QPointF(0, 60), OptPoint::none, false, false}};
  for (const Case& c : cases) {
    // Read again in each round, since earlier rounds have already moved the ends.
    const QPointF s0 = op.sourceToView(op.optPoints[OptPoint::angleStart]);
    const QPointF e0 = op.sourceToView(op.optPoints[OptPoint::angleEnd]);
    const AffineTransform viewBefore = view();
    dragOp(op, c.grab, c.grab + QPointF(0, -12));
    EXPECT_EQ(op.curOptPoint, c.part);
    if (c.part == OptPoint::none) {
      EXPECT_FALSE(view() == viewBefore) << "a drag beside the line pans";
      continue;
    }
    EXPECT_TRUE(
        near(op.sourceToView(op.optPoints[OptPoint::angleStart]), s0 + QPointF(0, c.movesStart ? -12 : 0), 1e-6));
    EXPECT_TRUE(near(op.sourceToView(op.optPoints[OptPoint::angleEnd]), e0 + QPointF(0, c.movesEnd ? -12 : 0), 1e-6));
  }
  EXPECT_EQ(op.unredo()->records().size(), 0u) << "marks are not steps";
}

TEST_F(CorrectionOp, AZeroLengthLineTurnsByNothingButIsAStep) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  // Start and end fall on one point with no update between them, so the line has no direction and
  // its angle has to count as zero.
  op.onMoveStart(moveAt({300, 300}));
  op.onMoveEnd(moveAt({300, 300}));
  EXPECT_EQ(op.onCorrection(), CorrectionResult::corrected);
  EXPECT_EQ(steps(op), 1);
  EXPECT_TRUE(sameMatrix(op.correctionAffine, AffineTransform(), 1e-9));
}

TEST_F(CorrectionOp, WithoutAModeDragsPanAndCorrectionDoesNothing) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  op.onModeChange(CorrectionMode::none);
  const QPointF origin = view().transform(QPointF(0, 0));
  // False means that the operation does not take the gesture, which leaves the drag to the view:
  // the origin then moves by exactly the drag's (40, 10).
  EXPECT_FALSE(op.onMoveStart(moveAt({300, 300})));
  dragOp(op, {300, 300}, {340, 310});
  EXPECT_TRUE(near(view().transform(QPointF(0, 0)), origin + QPointF(40, 10), 1e-6));
  EXPECT_TRUE(op.optPoints.empty());
  // Unlike a turn by zero degrees, which is recorded, this result adds no step.
  EXPECT_EQ(op.onCorrection(), CorrectionResult::nothing);
  EXPECT_EQ(op.unredo()->records().size(), 0u);
  // Rotate mode before a line, and rectangle mode before a rectangle, have nothing to correct either.
  for (const CorrectionMode mode : {CorrectionMode::rotate, CorrectionMode::rect}) {
    op.onModeChange(mode);
    EXPECT_EQ(op.onCorrection(), CorrectionResult::nothing);
  }
  EXPECT_EQ(op.unredo()->records().size(), 0u);
}

TEST_F(CorrectionOp, SwitchingModeRemovesTheLineAndKeepsTheTurnUndoable) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  // The line falls 40 over a width of 300, so the correction is a turn of about 7.6 degrees.
  dragOp(op, {200, 300}, {500, 340});
  ASSERT_EQ(op.onCorrection(), CorrectionResult::corrected);
  const AffineTransform turned = op.correctionAffine;
  op.onModeChange(CorrectionMode::rect);
  EXPECT_TRUE(op.optPoints.empty());
  EXPECT_EQ(op.curOptPoint, OptPoint::none);
  EXPECT_EQ(op.correctionAffine, turned);
  // One undo is enough to reach the identity, which shows that the mode change made no step of its
  // own.
  runTask(project->undo());
  EXPECT_EQ(op.correctionAffine, AffineTransform());
  EXPECT_EQ(*op.layerAffine(), layer->affine());
}

TEST_F(CorrectionOp, UndoAndRedoRestoreTheCorrectionAndRemoveTheMarks) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  dragOp(op, {200, 300}, {500, 340});
  ASSERT_EQ(op.onCorrection(), CorrectionResult::corrected);
  const AffineTransform turned = op.correctionAffine;
  runTask(project->undo());
  EXPECT_EQ(op.correctionAffine, AffineTransform());
  EXPECT_TRUE(op.optPoints.empty());
  // Drawing a line records nothing, so the undone turn is still there to redo. If marks were
  // steps, this drag would cut off the redo.
  dragOp(op, {250, 250}, {400, 200});
  runTask(project->redo());
  EXPECT_EQ(op.correctionAffine, turned);
  EXPECT_TRUE(op.optPoints.empty()) << "redo removes marks drawn since";
  EXPECT_EQ(op.curOptPoint, OptPoint::none);
}

TEST_F(CorrectionOp, ARectangleDragEndingAtItsStartLeavesNoRectangle) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  op.onModeChange(CorrectionMode::rect);
  EXPECT_TRUE(op.onMoveStart(moveAt({300, 300})));
  // The second argument is the movement since the previous event: 60 right and 40 down here, then
  // the same way back. The drag did move, yet its final place decides that no rectangle remains.
  op.onMoveUpdate(moveAt({360, 340}, {60, 40}));
  op.onMoveUpdate(moveAt({300, 300}, {-60, -40}));
  op.onMoveEnd(moveAt({300, 300}));
  EXPECT_EQ(op.curOptPoint, OptPoint::none);
  EXPECT_EQ(op.onCorrection(), CorrectionResult::nothing);

  // The next drag draws a new one, axis-aligned on screen.
  drawRect(op, {250, 200}, {450, 320});
  const auto v = quadInView(op);
  const QPointF expected[] = {{250, 200}, {450, 200}, {450, 320}, {250, 320}};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(v[i], expected[i], 1e-6)) << i;
}

TEST_F(CorrectionOp, ATrapezoidIsMappedOntoARectangleOfItsLongerEdges) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  op.onModeChange(CorrectionMode::rect);
  drawRect(op, {250, 200}, {550, 380});
  // Top edge pulled in to 200 pixels, the bottom one stays 300.
  dragOp(op, {250, 200}, {300, 200});
  // The corners are now (300, 200), (500, 200), (550, 380) and (250, 380).
  dragOp(op, {550, 200}, {500, 200});
  const auto drawn = quadInView(op);
  ASSERT_TRUE(near(drawn[0], {300, 200}, 1e-6));
  ASSERT_TRUE(near(drawn[1], {500, 200}, 1e-6));
  // The rectified shape is centred on the mean of the corners, here (400, 290).
  const QPointF mean = (drawn[0] + drawn[1] + drawn[2] + drawn[3]) / 4;
  // Each side runs 50 across and 180 down, so it is about 186.8 long. With the longer horizontal
  // edge of 300, the expected rectangle spans x 250 to 550 and y 196.6 to 383.4.
  const double h = std::hypot(50, 180);

  EXPECT_EQ(op.onCorrection(), CorrectionResult::corrected);
  const auto v = quadInView(op);
  const QPointF expected[] = {mean + QPointF(-150, -h / 2), mean + QPointF(150, -h / 2), mean + QPointF(150, h / 2),
                              mean + QPointF(-150, h / 2)};
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(v[i], expected[i], kSolveTolerance)) << i;

  // Once rectified, pressing again maps the rectangle onto itself.
  const AffineTransform once = op.correctionAffine;
  EXPECT_EQ(op.onCorrection(), CorrectionResult::corrected);
  EXPECT_TRUE(sameMapping(op.correctionAffine, once));
  EXPECT_EQ(steps(op), 2);
}

TEST_F(CorrectionOp, ACorrectionThatWouldCarryPartOfTheLayerPastTheHorizonIsRefused) {
  start(rampImage(200, 150));
  LayerOptCorrection& op = enter();
  op.onModeChange(CorrectionMode::rect);
  drawRect(op, {300, 300}, {500, 400});
  // A top edge of 20 pixels: the sides meet just above it, far below the layer's top.
  dragOp(op, {300, 300}, {390, 300});
  // Each side now moves 90 inwards over a height of 100. Carried on from the top corners at x 390
  // and 410, the sides meet after another 11.1 pixels, at about (400, 288.9).
  dragOp(op, {500, 300}, {410, 300});
  EXPECT_EQ(op.onCorrection(), CorrectionResult::refused);
  // A refusal must leave both the transform and the history as they were.
  EXPECT_EQ(op.correctionAffine, AffineTransform());
  EXPECT_EQ(op.unredo()->records().size(), 0u);
  EXPECT_EQ(op.curOptPoint, OptPoint::rectAdjust) << "the rectangle stays for another try";
}

TEST_F(CorrectionOp, ApplyWithoutCorrectionKeepsThePixelsAndThePlace) {
  // The last argument is an empty margin of 5 pixels on each side, so 110 by 80 pixels starting at
  // (5, 5) are visible.
  const QImage image = rampImage(120, 90, 5);
  start(image, QSizeF(300, 300));
  const AffineTransform placed = layer->affine();
  enter();
  runTask(applyLayerOptShown(*project));
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_NE(result, layer);
  // The match is exact: without a correction the pixels are trimmed to the visible part but not
  // resampled.
  EXPECT_TRUE(samePixels(result->image(), image.copy(5, 5, 110, 80)));
  AffineTransform expected = placed;
  // Pixel (5, 5) of the old layer is pixel (0, 0) of the new one. Shifting by the margin in layer
  // units keeps the picture at its place on the board.
  expected.translate({5, 5});
  EXPECT_TRUE(sameMatrix(result->affine(), expected, 1e-12));
}

TEST_F(CorrectionOp, ApplyKeepsTheLayerResolutionAndShowsWhatThePreviewShowed) {
  start(rampImage(240, 160), QSizeF(600, 600));
  LayerOptCorrection& op = enter();
  dragOp(op, {200, 300}, {500, 340});
  ASSERT_EQ(op.onCorrection(), CorrectionResult::corrected);
  op.onModeChange(CorrectionMode::none);  // no marks in the rendering
  const QSizeF boardSize = project->board()->size();
  const QImage preview = project->genImageSync(boardSize).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // Taken before applying, while the operation still exists. The correction alone is used, without
  // the layer's placement, so the bounds are in layer pixels.
  const QRectF turnedBounds = layerRectToBoard(op.imgRect(), op.correctionAffine);

  runTask(applyLayerOptShown(*project));
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_NE(result, layer);
  // Layer pixels, not board pixels: the whole pixels covering the turned layer in its own units.
  EXPECT_GE(result->image().width(), turnedBounds.width() - 1);
  EXPECT_LE(result->image().width(), turnedBounds.width() + 2);
  EXPECT_GE(result->image().height(), turnedBounds.height() - 1);
  EXPECT_LE(result->image().height(), turnedBounds.height() + 2);
  const QImage applied = project->genImageSync(boardSize).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // A pixel counts as different when a channel is off by more than 24, and fewer than one in a
  // hundred may be. This leaves room for edges that are smoothed differently.
  int off = 0;
  for (int y = 0; y < preview.height(); ++y)
    for (int x = 0; x < preview.width(); ++x)
      if (maxChannelDiff(pixelAt(preview, x, y), pixelAt(applied, x, y)) > 24) ++off;
  EXPECT_LT(off, preview.width() * preview.height() / 100) << "only edge pixels may differ";
}

TEST_F(CorrectionOp, ApplyRefusesAnEmptyResultAndKeepsRunning) {
  // A margin of 20 on each side of a 40 pixel picture leaves 40 - 2 * 20 = 0 visible pixels.
  start(rampImage(40, 40, 20));
  enter();
  // This counts the project's history, not the operation's: a refused apply must not add a step
  // there.
  const int before = projectSteps();
  runTask(applyLayerOptShown(*project));
  EXPECT_TRUE(project->isInLayerOpt());
  EXPECT_EQ(project->layers().at(1), layer);
  EXPECT_EQ(projectSteps(), before);
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, nothingVisibleText());
}

}  // namespace
