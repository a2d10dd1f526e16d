/*
 * Drives the transform operation without mouse or panel: tests call its handlers for buttons, taps
 * and moves directly and read the result as the four corners of the layer's frame. A test first
 * builds the project with start(), then enters the operation, which works on its own copy of the
 * layer's transform and keeps its own undo history. The layer in the project changes only through
 * an apply, which puts a newly rendered layer in its place as a step of the project. Tests that
 * run several cases leave the operation after each, so the next case starts from the untouched
 * layer with an empty history.
 */
#include "draw_engine/layer_opt/transform/transform.h"

#include <gtest/gtest.h>

#include "draw_engine/layer_opt/transform/utils.h"
#include "layer_opt/pixel_test_util.h"
#include "op_env.h"
#include "qt_print.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

// Board coordinates are used to judge what happened to the layer, view coordinates to aim taps and
// drags.
class TransformOp : public FrameOpEnv {
 protected:
  // The native perspective solve takes its points in single precision.
  static constexpr double kSolveTolerance = 1e-3;
  // Enters the transform on layer 1 through the host.
  LayerOptTransform& enter() {
    // Needs start() first. The reference is borrowed from the project and is good until the
    // operation is left.
    enterLayerOpt(*project, LayerOptTransform::widgetData());
    auto* op = dynamic_cast<LayerOptTransform*>(project->layerOptNt.value().get());
    EXPECT_NE(op, nullptr);
    return *op;
  }
  // Independent of zoom and pan, so a turn that refits the view does not disturb the comparison.
  std::array<QPointF, 4> frame(const LayerOptTransform& op) const { return corners(*op.layerAffine(), op.imgSize()); }
  std::array<QPointF, 4> frameInView(const LayerOptTransform& op) const {
    return viewCorners(*op.layerAffine(), op.imgSize());
  }
  // The history's index counts from 0, so index 0 means one step.
  static int steps(const LayerOpt& op) { return op.unredo()->curIndex() + 1; }
  // A member, so that it can reach the fixture's protected helpers; the two refusal tests differ
  // only in its arguments.
  void expectApplyRefused(const QImage& image, double scale, const QString& message);
};

TEST_F(TransformOp, EntersOnACopyOfTheLayerTransformWithItsFlags) {
  start(rampImage(200, 100));
  layer->leftTranslate({30, 40});
  const AffineTransform placed = layer->affine();
  LayerOptTransform& op = enter();
  EXPECT_EQ(op.transformMode.value(), TransformMode::distort);
  EXPECT_EQ(op.displayFlags().displayMode, DisplayMode::allLayer);
  EXPECT_TRUE(op.displayFlags().showMainUnredo && op.displayFlags().focusLayerOnInit &&
              op.displayFlags().showLayersSwitch);
  EXPECT_FALSE(op.paintOtherLayers() || op.displayFlags().showSourceButton);
  ASSERT_NE(op.unredo(), nullptr);
  // Equal in value but at another address: editing the operation's transform cannot reach the
  // layer.
  EXPECT_NE(op.layerAffine(), &layer->affine());
  EXPECT_EQ(*op.layerAffine(), placed);
  const auto c = frame(op);
  // The quadrilateral already holds the frame's corners on the board right after entry, before any
  // drag.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(op.quadrilateral.pts[i], c[i])) << i;

  op.onBtnAction(BtnAction::hFlip);
  EXPECT_EQ(layer->affine(), placed) << "the layer itself changes only on apply";
}

TEST_F(TransformOp, FlipsAndTurnsCancelOutWhenRepeated) {
  start(rampImage(200, 100));
  // A flip undoes itself after two presses, a quarter turn after four. The turn has -1 because a
  // 200 x 100 frame is not square: its turned corners fall on none of the starting ones.
  struct Case {
    BtnAction action;
    int presses;
    // Where the first corner lands after one press: the index of the starting corner it takes the place of, or -1.
    int firstTakesPlaceOf;
  } cases[] = {{BtnAction::hFlip, 2, 1}, {BtnAction::vFlip, 2, 3}, {BtnAction::rotate, 4, -1}};
  for (const Case& c : cases) {
    LayerOptTransform& op = enter();
    const auto before = frame(op);
    for (int i = 1; i <= c.presses; ++i) {
      op.onBtnAction(c.action);
      EXPECT_EQ(steps(op), i) << "each press is one step";
      EXPECT_EQ(op.unredo()->records().back().name, QString("Transform"));
      // Checked after the first press, since a button that did nothing would also end where it
      // began.
      if (i == 1 && c.firstTakesPlaceOf >= 0) {
        EXPECT_TRUE(near(frame(op)[0], before[size_t(c.firstTakesPlaceOf)], 1e-6));
      }
    }
    const auto after = frame(op);
    for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(near(after[k], before[k], 1e-6)) << int(c.action) << " corner " << k;
    // Leaves without applying, so the flips and turns of this case are dropped.
    enterLayerOpt(*project, nullptr);
  }
}

TEST_F(TransformOp, RotateTurnsAQuarterClockwiseAboutTheFrameCentre) {
  start(rampImage(200, 100));
  LayerOptTransform& op = enter();
  const auto before = frame(op);
  // Taken before the turn, as the fixed point that the corners are measured from.
  const QPointF centre = op.quadrilateral.centroid();
  op.onBtnAction(BtnAction::rotate);
  const auto after = frame(op);
  for (size_t i = 0; i < 4; ++i) {
    // For the top-left corner at (0, 0) and the centre (100, 50), d is (-100, -50); it turns into
    // (50, -100), and the corner lands at (150, -50).
    const QPointF d = before[i] - centre;
    // Clockwise on a y-down screen: (dx, dy) -> (-dy, dx).
    EXPECT_TRUE(near(after[i], centre + QPointF(-d.y(), d.x()), 1e-6)) << i;
  }
}

TEST_F(TransformOp, UndoAndRedoRestoreTheTransform) {
  start(rampImage(200, 100));
  LayerOptTransform& op = enter();
  const AffineTransform original = *op.layerAffine();
  op.onBtnAction(BtnAction::vFlip);
  const AffineTransform flipped = *op.layerAffine();
  // Without a real change the undo and redo checks below would prove nothing.
  ASSERT_FALSE(flipped == original);
  runTask(project->undo());
  // Compared exactly: undo has to restore the stored transform, as flipping back could leave
  // rounding errors.
  EXPECT_EQ(*op.layerAffine(), original);
  runTask(project->redo());
  EXPECT_EQ(*op.layerAffine(), flipped);
  EXPECT_EQ(projectSteps(), 1) << "only the layer's addLayer step is the project's";
}

TEST_F(TransformOp, TapsSwitchTheModeByWhatTheyHit) {
  start(rampImage(200, 100));
  // All four pairs of mode and place: a tap outside ends with no mode, a tap inside with distort,
  // whatever the mode was before.
  struct Case {
    TransformMode from;
    bool inside;
    TransformMode to;
  } cases[] = {{TransformMode::distort, false, TransformMode::none},
               {TransformMode::none, true, TransformMode::distort},
               {TransformMode::distort, true, TransformMode::distort},
               {TransformMode::none, false, TransformMode::none}};
  LayerOptTransform& op = enter();
  const auto c = frameInView(op);
  const QPointF inside = (c[0] + c[2]) / 2, outside = (c[2] + c[3]) / 2 + QPointF(0, 60);
  // Guards the setup: a point below the canvas would be one no user can tap.
  ASSERT_LT(outside.y(), kView.height());
  for (const Case& k : cases) {
    op.transformMode.set(k.from);
    // True is expected in the cases that leave the mode as it is, too.
    EXPECT_TRUE(op.onTap(TapEvent{0, k.inside ? inside : outside}));
    EXPECT_EQ(op.transformMode.value(), k.to) << int(k.from) << " " << k.inside;
  }
}

TEST_F(TransformOp, DragsMoveTheGrabbedPartOfTheFrame) {
  start(rampImage(200, 100));
  // A grabbed corner moves alone, an edge takes its two end corners along, and the inside moves
  // the whole frame.
  struct Case {
    const char* name;
    int grab;  // corner index, or 4 + edge (left, top, right, bottom), or 8 for the inside
    std::array<bool, 4> moves;
  } cases[] = {{"top-left corner", 0, {true, false, false, false}},
               {"bottom-right corner", 2, {false, false, true, false}},
               {"top edge", 5, {true, true, false, false}},
               {"right edge", 6, {false, true, true, false}},
               {"inside", 8, {true, true, true, true}}};
  for (const Case& k : cases) {
    LayerOptTransform& op = enter();
    const auto v = frameInView(op);
    const QPointF grabs[] = {v[0],
                             v[1],
                             v[2],
                             v[3],
                             (v[0] + v[3]) / 2,
                             (v[0] + v[1]) / 2,
                             (v[1] + v[2]) / 2,
                             (v[2] + v[3]) / 2,
                             (v[0] + v[2]) / 2};
    // The table's index picks the point: 5 is 4 + 1, the middle of the top edge, between corners 0
    // and 1.
    const QPointF from = grabs[k.grab], by(24, 12);
    const auto before = frame(op);
    dragOp(op, from, from + by);
    // The drag is given in view pixels and the frame in board units. Subtracting two mapped points
    // cancels the pan and leaves the zoom: at a zoom of 4, (24, 12) would become (6, 3).
    const QPointF boardBy = view().invTransform(from + by) - view().invTransform(from);
    const auto after = frame(op);
    for (size_t i = 0; i < 4; ++i) {
      const QPointF expected = k.moves[i] ? before[i] + boardBy : before[i];
      EXPECT_TRUE(near(after[i], expected, kSolveTolerance)) << k.name << " corner " << i;
    }
    // The four updates of the drag add up to one step.
    EXPECT_EQ(steps(op), 1) << k.name;
    enterLayerOpt(*project, nullptr);
  }
}

TEST_F(TransformOp, DragsOutsideOrWithoutDistortPanTheViewWithoutAStep) {
  start(rampImage(200, 100));
  // Two ways to miss the frame: with distort on, starting 60 pixels below it; with distort off,
  // starting in its very middle.
  for (const bool distort : {true, false}) {
    LayerOptTransform& op = enter();
    op.transformMode.set(distort ? TransformMode::distort : TransformMode::none);
    const auto v = frameInView(op);
    const QPointF from = distort ? (v[2] + v[3]) / 2 + QPointF(0, 60) : (v[0] + v[2]) / 2;
    const AffineTransform layerBefore = *op.layerAffine();
    const QPointF boardOrigin = view().transform(QPointF(0, 0));
    dragOp(op, from, from + QPointF(-30, 20));
    EXPECT_EQ(*op.layerAffine(), layerBefore);
    // The model is driven directly, so the view follows the full offset, without the pixel that a
    // mouse drag spends on starting the move.
    EXPECT_TRUE(near(view().transform(QPointF(0, 0)), boardOrigin + QPointF(-30, 20), 1e-6));
    EXPECT_EQ(op.unredo()->records().size(), 0u);
    enterLayerOpt(*project, nullptr);
  }
}

TEST_F(TransformOp, AFoldingDragIsRefusedAndTheLastConvexFrameStays) {
  start(rampImage(200, 100));
  LayerOptTransform& op = enter();
  const auto v = frameInView(op);
  // Pull the top-left corner towards and past the bottom-right one.
  op.onMoveStart(moveAt(v[0]));
  // Twenty updates of a tenth of the diagonal each carry the pointer past the opposite corner, to
  // twice the diagonal. The frame stops being convex once the corner reaches the line between its
  // two neighbours, about halfway, so the later updates have to be refused.
  const QPointF step = (v[2] - v[0]) / 10;
  QPointF at = v[0];
  std::array<QPointF, 4> lastGood = frame(op);
  bool refused = false;
  for (int i = 0; i < 20; ++i) {
    at += step;
    op.onMoveUpdate(moveAt(at, step));
    const auto now = frame(op);
    // Holds after every update, taken or refused: the operation must not keep a transform that
    // cannot be drawn, even in the middle of a drag.
    ASSERT_TRUE(canDrawRect(op.layerAffine()->matrix(), op.imgRect())) << "update " << i;
    // An update that is taken moves the corner by a clear distance, so a corner at rest means a
    // refusal.
    if (near(now[0], lastGood[0], 1e-9)) refused = true;
    if (refused) {
      EXPECT_TRUE(near(now[0], lastGood[0], 1e-9)) << "a refused corner stays refused on the far side";
    }
    lastGood = now;
  }
  op.onMoveEnd(moveAt(at));
  EXPECT_TRUE(refused);
  // The part of the drag before the refusal is kept and recorded.
  EXPECT_EQ(steps(op), 1);
}

TEST_F(TransformOp, ApplyWithoutChangeTrimsToTheVisiblePixelsInPlace) {
  // A transparent margin of 10 on each side leaves 100 x 60 visible pixels, starting at (10, 10).
  const QImage image = rampImage(120, 80, 10);
  start(image);
  layer->leftTranslate({7, 5});
  enter();
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_NE(result, nullptr);
  // Apply puts in a new layer object; it does not edit the old one.
  ASSERT_NE(result, layer);
  EXPECT_EQ(result->image().size(), QSize(100, 60));
  // The move is by whole pixels and without scaling, so the pixels must come through unchanged.
  EXPECT_TRUE(samePixels(result->image(), image.copy(10, 10, 100, 60)));
  AffineTransform expected;
  // The layer's own offset plus the trimmed margin: 7 + 10 and 5 + 10. This keeps the picture in
  // its place on the board.
  expected.leftTranslate({17, 15});
  EXPECT_EQ(result->affine(), expected);
}

TEST_F(TransformOp, ApplyOfAScaledLayerRendersAtBoardResolutionAndLooksAsBefore) {
  start(rampImage(400, 300));
  layer->scale(0.5, 0.5);
  layer->leftTranslate({40.5, 30});
  // Rendered before entering, as the reference for how the board must look afterwards.
  const QImage before = project->genImageSync(project->board()->size());
  enter();
  runTask(applyLayerOptShown(*project));
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers().at(1));
  ASSERT_NE(result, layer);
  // 200 x 150 board pixels from x = 40.5: whole pixels 40 to 241, the end columns half covered.
  EXPECT_EQ(result->image().size(), QSize(201, 150));
  // The matrix is stored by columns: 0 and 5 hold the scale, 1 and 4 the shear, 3 and 7 the
  // perspective, 12 and 13 the offset. Apart from the offset it must be plain, because the scaling
  // now lies in the pixels.
  const auto& m = result->affine().matrix();
  EXPECT_EQ(m[0], 1);
  EXPECT_EQ(m[5], 1);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[4], 0);
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[7], 0);
  // The offset is 40 and not 40.5: the half pixel went into the half covered end columns.
  EXPECT_EQ(QPointF(m[12], m[13]), QPointF(40, 30));
  const QImage after = project->genImageSync(project->board()->size());
  // Apply resamples the picture, so a small difference is allowed. Both images are brought to the
  // same format first.
  EXPECT_LE(maxImageDiff(before.convertToFormat(QImage::Format_RGBA8888_Premultiplied),
                         after.convertToFormat(QImage::Format_RGBA8888_Premultiplied)),
            6);
}

TEST_F(TransformOp, ApplyUndoRedoRoundTripRestoresTheLayersExactly) {
  start(rampImage(200, 100));
  layer->leftTranslate({15, 25});
  const AffineTransform placed = layer->affine();
  LayerOptTransform& op = enter();
  op.onBtnAction(BtnAction::rotate);
  const auto turned = frame(op);
  runTask(applyLayerOptShown(*project));
  // Holding the pointer keeps the new layer alive through the undo, so the redo check compares
  // with the same object.
  const std::shared_ptr<Layer> applied = project->layers().at(1);
  ASSERT_NE(applied, layer);
  // A quarter turn swaps the sides. The size is the full one although the turned frame reaches
  // beyond the board.
  EXPECT_EQ(applied->size(), QSizeF(100, 200));
  const AffineTransform appliedAffine = applied->affine();
  // The new layer covers the turned frame.
  const QRectF bounds = layerRectToBoard(applied->rect(), applied->affine());
  // Two opposite corners are enough for the bounds of an upright frame. Turned about (115, 75),
  // they land at (165, -25) and (65, 175), so the top-left is (65, -25).
  EXPECT_TRUE(near(bounds.topLeft(),
                   QPointF(std::min(turned[0].x(), turned[2].x()), std::min(turned[0].y(), turned[2].y())), 1e-6));

  // The operation is over, so undo now acts on the project's history and takes back the apply as
  // one step.
  runTask(project->undo());
  EXPECT_EQ(project->layers().at(1), layer);
  EXPECT_EQ(project->layers().at(1)->affine(), placed);
  runTask(project->redo());
  // Redo brings back the very layer that was applied, not a newly rendered one.
  EXPECT_EQ(project->layers().at(1), applied);
  EXPECT_EQ(project->layers().at(1)->affine(), appliedAffine);
}

// An apply that fails shows the error form and leaves the layer, the project history and the operation as they
// were.
void TransformOp::expectApplyRefused(const QImage& image, double scale, const QString& message) {
  start(image);
  layer->scale(scale, scale);
  LayerOptTransform& op = enter();
  // Gives the operation a step of its own, so that keeping its history can be checked after the
  // refusal.
  op.onBtnAction(BtnAction::hFlip);
  // Read before the apply: a refused one must not add a project step.
  const int stepsBefore = projectSteps();
  runTask(applyLayerOptShown(*project));
  EXPECT_TRUE(project->isInLayerOpt()) << "the operation keeps running";
  EXPECT_EQ(project->layers().at(1), layer);
  EXPECT_EQ(projectSteps(), stepsBefore);
  EXPECT_EQ(steps(op), 1) << "its own steps stay";
  // ASSERT, because the next line reads the parameters of the open dialog. Both the dialog and the
  // running operation are cleared up in TearDown().
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, message);
}

TEST_F(TransformOp, ApplyRefusesAResultLargerThanTheLimit) {
  // 100 pixels scaled by 170 would give an image of 17000 x 17000.
  expectApplyRefused(rampImage(100, 100), 170, resultTooLargeText());
}

TEST_F(TransformOp, ApplyRefusesAResultWithNothingVisible) {
  // A margin of 25 on a 50 x 50 image leaves no room for the ramp, so all the pixels are
  // transparent.
  expectApplyRefused(rampImage(50, 50, 25), 1, nothingVisibleText());
}

TEST_F(TransformOp, PaintShowsTheLayerThroughTheOperationTransformAndTheFrameInDistort) {
  // Taller than wide, so a quarter turn uncovers some places and covers others.
  start(rampImage(100, 150), QSizeF(400, 400));
  LayerOptTransform& op = enter();
  const auto v0 = frameInView(op);
  const QImage upright = canvas->grabFrame();
  op.onBtnAction(BtnAction::rotate);
  // The corners are read again, because the turn moved the frame and may have refitted the view.
  const auto v = frameInView(op);
  const QImage turned = canvas->grabFrame();
  const QRectF was = boundsOf(v0), now = boundsOf(v);
  // Inside the turned frame only, and inside the upright one only; both on the board, since the layer is drawn
  // clipped to it (the layer starts at the board's left edge, so the turned frame sticks out there).
  const QPoint newPart = QPointF(now.right() - 10, now.center().y()).toPoint();
  const QPoint oldPart = QPointF(was.center().x(), was.top() + 10).toPoint();
  // The blue value tells the layer from its surroundings wherever the ramp is sampled, while red
  // and green vary across it.
  EXPECT_NE(upright.pixelColor(newPart).blue(), kRampBlue);
  EXPECT_EQ(turned.pixelColor(newPart).blue(), kRampBlue);
  EXPECT_EQ(upright.pixelColor(oldPart).blue(), kRampBlue);
  EXPECT_NE(turned.pixelColor(oldPart).blue(), kRampBlue);
  // Corner marks: white dots at the corners in distort mode, none without it.
  EXPECT_EQ(turned.pixelColor(v[0].toPoint()), QColor(Qt::white));
  op.onModeChange(TransformMode::none);
  // The same pixel as above, with the transform unchanged: only the mode can have removed the dot.
  EXPECT_NE(canvas->grabFrame().pixelColor(v[0].toPoint()), QColor(Qt::white));
}

}  // namespace
