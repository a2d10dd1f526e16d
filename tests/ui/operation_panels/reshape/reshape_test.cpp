/*
 * Runs LayerOptReshape, which warps an image by moving the vertices of a mesh, inside the project
 * that FrameOpEnv provides. A test loads a picture with start, enters the operation and sends it
 * drags, taps, wheel turns or pinches in widget coordinates. The results are read from morphCtrl,
 * whose positions are in layer coordinates, and from the step names in the operation's history.
 * That history runs on a manual clock, so time passes only when a test advances it. Applying is
 * checked against the mesh's own rendering.
 */
#include <gtest/gtest.h>

#include "../transform/op_env.h"
#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "history_names.h"
#include "manual_clock.h"
#include "texts/s.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/common/slider_with_button.h"
#include "ui/operation_panels/mode_button_bar.h"
#include "ui/operation_panels/reshape/morph_normal_adjust_bar.h"

namespace {

class ReshapeOp : public FrameOpEnv {
 protected:
  // Needs start to have run first. The clock is replaced before any gesture is sent, so that no
  // step is timed by the real one.
  LayerOptReshape& enter() {
    enterLayerOpt(*project, LayerOptReshape::widgetData());
    op_ = std::dynamic_pointer_cast<LayerOptReshape>(project->layerOptNt.value());
    EXPECT_NE(op_, nullptr);
    op_->unredo()->setClock(clock_);
    return *op_;
  }
  QStringList names() const { return historyStepNames(*op_->unredo()); }
  // Uses the transforms as they are at the time of the call, so a point has to be converted again
  // once the view has changed.
  QPointF viewOf(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op_->boardAffine(), *op_->layerAffine());
  }
  // Positions hold x and y in turn, row by row, with verW vertices to a row. With verW = 5, row 1
  // and column 2 make vertex 7, stored at indices 14 and 15.
  QPointF vertex(int row, int col) const {
    const auto& c = *op_->morphCtrl;
    return {c.positions[2 * size_t(row * c.verW + col)], c.positions[2 * size_t(row * c.verW + col) + 1]};
  }
  static PointerScrollEvent wheel(QPointF at, double dy) { return PointerScrollEvent{{0, dy}, at}; }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<LayerOptReshape> op_;
};

TEST_F(ReshapeOp, EntersInAdjustWithTheDefaultBrush) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  EXPECT_EQ(op.optMode(), OptMode::adjust);
  // These three values agree with a slider position of 0.3 on the ranges checked further down: 50
  // + 0.3 × 150 = 95 for the size and 8 + 0.3 × 56 = 24.8 for the lock brush.
  EXPECT_DOUBLE_EQ(op.adjustRadius, 95);
  EXPECT_DOUBLE_EQ(op.strength, 4.4);
  EXPECT_DOUBLE_EQ(op.lockRadius, 24.8);
  EXPECT_EQ(op.displayFlags().displayMode, DisplayMode::onlyLayer);
  EXPECT_TRUE(op.displayFlags().showMainUnredo);
  EXPECT_FALSE(op.displayFlags().showSourceButton);

  ViewPtr header = op.headerWidget();
  auto* bar = dynamic_cast<MorphNormalAdjustBar*>(header.get());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->entries().size(), 2u);
  EXPECT_EQ(bar->entries()[0].first, MorphSelectMode::adjustSize);
  EXPECT_EQ(bar->entries()[1].first, MorphSelectMode::adjustPower);
  EXPECT_EQ(bar->selectMode(), MorphSelectMode::adjustSize);
  // Lock shows the lock brush's size, open
  op.onModeChange(OptMode::lock);
  // This is the bar made before the mode changed; it has to follow the mode by itself, swapping
  // its two entries for one.
  ASSERT_EQ(bar->entries().size(), 1u);
  EXPECT_EQ(bar->entries()[0].first, MorphSelectMode::lockSize);
  EXPECT_EQ(bar->selectMode(), MorphSelectMode::lockSize);

  ViewPtr panel = op.bottomWidget();
  auto* modes = dynamic_cast<ModeButtonBar*>(panel.get());
  ASSERT_NE(modes, nullptr);
  // The panel is built after the change to Lock, so it has to take up the current mode and not the
  // one the operation started in.
  EXPECT_EQ(modes->currentMode(), int(OptMode::lock));
}

TEST_F(ReshapeOp, DragIsOneAdjustStepThatTheEditorUndoes) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  const std::vector<float> untouched = op.morphCtrl->positions;
  dragOp(op, viewOf({200, 150}), viewOf({240, 150}), 6);
  EXPECT_EQ(names(), QStringList{"adjust"});
  const std::vector<float> warped = op.morphCtrl->positions;
  EXPECT_NE(warped, untouched);
  // The project's undo acts on the operation's history for as long as the operation runs.
  runTask(project->undo());
  EXPECT_EQ(op.morphCtrl->positions, untouched);
  runTask(project->redo());
  EXPECT_EQ(op.morphCtrl->positions, warped);
  // the document's own history was not touched
  EXPECT_EQ(projectSteps(), 1);
}

TEST_F(ReshapeOp, UndoIsRefusedWhileADragIsOpen) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  // A finished drag comes first so that there is a step to undo. Without it, a refused undo would
  // look the same as an empty history.
  dragOp(op, viewOf({200, 150}), viewOf({240, 150}));
  const QPointF from = viewOf({100, 100});
  op.onMoveStart(moveAt(from));
  op.onMoveUpdate(moveAt(from + QPointF(30, 0), {30, 0}));
  const std::vector<float> midDrag = op.morphCtrl->positions;
  runTask(project->undo());
  EXPECT_EQ(op.morphCtrl->positions, midDrag);
  // Closing the drag records it as the second step, so the refused undo has neither dropped the
  // first one nor broken the open one.
  op.onMoveEnd(moveAt(from + QPointF(30, 0)));
  EXPECT_EQ(names(), (QStringList{"adjust", "adjust"}));
}

TEST_F(ReshapeOp, WheelBurstInDilateIsOneStepAndItsUndoSelectsDilate) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  op.onModeChange(OptMode::dilate);
  const std::vector<float> untouched = op.morphCtrl->positions;
  // Four turns 50 ms apart take 200 ms, which keeps them inside the 500 ms window and makes them
  // one step.
  for (int i = 0; i < 4; ++i) {
    op.onWheelScrollEvent(wheel(viewOf({200, 150}), 120));
    clock_->advance(50);
  }
  const std::vector<float> swollen = op.morphCtrl->positions;
  EXPECT_NE(swollen, untouched);
  // a drag within the burst's 500 ms: the burst is recorded first, the drag moves nothing and records nothing
  dragOp(op, viewOf({50, 50}), viewOf({90, 50}));
  // Goes well past the window, so anything still waiting to be recorded would show up in the names
  // now.
  clock_->advance(1000);
  EXPECT_EQ(names(), QStringList{"dilate"});
  // Leaves Dilate on purpose: the undo has to bring back the mode that its step was made in.
  op.onModeChange(OptMode::adjust);
  runTask(project->undo());
  EXPECT_EQ(op.morphCtrl->positions, untouched);
  EXPECT_EQ(op.optMode(), OptMode::dilate);
}

TEST_F(ReshapeOp, EachSliderSpansItsRowOfTheTable) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  // value points to the member of the operation that the slider drives, so one loop can check
  // three different fields.
  struct Case {
    MorphSelectMode key;
    double position;
    double LayerOptReshape::*value;
    double want;
  };
  // Positions outside 0 to 1 are held at the ends: 7 gives the same 64 as 1, and -1 gives the
  // lower end, 8.
  const Case cases[] = {
      {MorphSelectMode::adjustSize, 0, &LayerOptReshape::adjustRadius, 50},
      {MorphSelectMode::adjustSize, 1, &LayerOptReshape::adjustRadius, 200},
      {MorphSelectMode::adjustPower, 0, &LayerOptReshape::strength, 2},
      {MorphSelectMode::adjustPower, 0.5, &LayerOptReshape::strength, 6},
      {MorphSelectMode::lockSize, 1, &LayerOptReshape::lockRadius, 64},
      {MorphSelectMode::lockSize, 7, &LayerOptReshape::lockRadius, 64},
      {MorphSelectMode::lockSize, -1, &LayerOptReshape::lockRadius, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(reshapeParamOf(c.key).key);
    (*op.paramMap)[c.key] = c.position;
    op.onParamChange();
    EXPECT_DOUBLE_EQ(op.*c.value, c.want);
  }
  // none has no row in the table, and the lookup throws instead of returning a default.
  EXPECT_THROW(reshapeParamOf(MorphSelectMode::none), std::out_of_range);
}

TEST_F(ReshapeOp, PinchInDilateStepsOncePerScaleChange) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  op.onModeChange(OptMode::dilate);
  const QPointF c = viewOf({200, 150});
  // The fingers are 80 apart, and half of that becomes the brush radius, 40.
  op.onScaleStart(c, c - QPointF(40, 0), c + QPointF(40, 0));
  EXPECT_DOUBLE_EQ(op.adjustRadius, 40);
  const std::vector<float> before = op.morphCtrl->positions;
  // A scale change of 0.0003 is too small to count: the answer is false and the mesh stays still.
  // At 1.0006 the step is taken.
  EXPECT_FALSE(op.onScaleUpdate(ScaleEvent{c, 1.0003}));
  EXPECT_EQ(op.morphCtrl->positions, before);
  EXPECT_TRUE(op.onScaleUpdate(ScaleEvent{c, 1.0006}));
  EXPECT_NE(op.morphCtrl->positions, before);
  op.onScaleEnd();
  EXPECT_EQ(names(), QStringList{"dilate"});
  // the next slider change takes the radius back
  op.onParamChange();
  // The pinch changed only the radius and not the slider position, from which 95 is worked out
  // again.
  EXPECT_DOUBLE_EQ(op.adjustRadius, 95);
}

TEST_F(ReshapeOp, LockStrokesHoldTheMeshOnceLockIsLeft) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  const auto& ctrl = *op.morphCtrl;
  // A vertex in the middle of the mesh is used, because its position can be read back exactly and
  // the strokes around it stay inside the picture.
  const int row = ctrl.verH / 2, col = ctrl.verW / 2;
  const QPointF centre = vertex(row, col);
  op.onModeChange(OptMode::lock);
  dragOp(op, viewOf(centre - QPointF(30, 0)), viewOf(centre + QPointF(30, 0)));
  EXPECT_EQ(names(), QStringList{"lock"});
  // still in Lock: the mesh is free
  EXPECT_EQ(ctrl.lockMask[size_t(row * ctrl.verW + col)], 0);
  op.onModeChange(OptMode::adjust);
  // The stroke reaches the mesh's lock mask only when Lock is left. The mask has one entry per
  // vertex, indexed as in vertex().
  EXPECT_NE(ctrl.lockMask[size_t(row * ctrl.verW + col)], 0);
  dragOp(op, viewOf(centre), viewOf(centre + QPointF(0, 40)));
  EXPECT_EQ(vertex(row, col), centre);
  // undoing the stroke selects Lock and frees the vertex at once
  runTask(project->undo());
  // The first undo took back the adjust drag; this one takes back the lock stroke beneath it.
  runTask(project->undo());
  EXPECT_EQ(op.optMode(), OptMode::lock);
  EXPECT_EQ(ctrl.lockMask[size_t(row * ctrl.verW + col)], 0);
}

TEST_F(ReshapeOp, TapInRecoverEasesBackWithinItsFixedRadius) {
  start(rampImage(400, 300));
  LayerOptReshape& op = enter();
  dragOp(op, viewOf({200, 150}), viewOf({230, 150}));
  const std::vector<float> warped = op.morphCtrl->positions;
  // The texture coordinates serve as the mesh's rest positions, which recover moves towards. From
  // here on the name start means this vector and hides the fixture's function.
  const std::vector<float>& start = op.morphCtrl->textureCoordinates;
  op.onModeChange(OptMode::recover);
  // the Size slider does not change the recover brush
  (*op.paramMap)[MorphSelectMode::adjustSize] = 1.0;
  op.onParamChange();
  const QPointF q(215, 150);
  // The recover radius is given in widget units, while the distances below are measured in the
  // layer.
  const double r = widgetLengthToLayer(LayerOptReshape::kRecoverRadius, *op.boardAffine(), *op.layerAffine());
  for (int i = 0; i < 30; ++i) op.onTap(TapEvent{0, viewOf(q)});
  EXPECT_EQ(names().count(QStringLiteral("recover")), 30);
  int near = 0;
  for (size_t i = 0; i < warped.size(); i += 2) {
    const QPointF p(warped[i], warped[i + 1]), t(start[i], start[i + 1]),
        now(op.morphCtrl->positions[i], op.morphCtrl->positions[i + 1]);
    const double dp = std::hypot(p.x() - q.x(), p.y() - q.y()), dt = std::hypot(t.x() - q.x(), t.y() - q.y());
    // A vertex whose warped and rest positions both lie outside the circle must not move at all.
    // One with both inside half the radius must come within 0.5 of its rest position after 30
    // taps. Those between are only partly eased and are not checked.
    if (std::min(dp, dt) >= r) {
      ASSERT_EQ(now, p);
    } else if (dt < r / 2 && dp < r / 2) {
      ++near;
      ASSERT_LT(std::hypot(now.x() - t.x(), now.y() - t.y()), 0.5);
    }
  }
  // Makes sure that the loop really tested some vertices near the centre.
  EXPECT_GT(near, 10);
}

TEST_F(ReshapeOp, ApplyGivesTheWarpedPicture) {
  const QImage image = rampImage(400, 300);
  start(image);
  LayerOptReshape& op = enter();
  dragOp(op, viewOf({200, 150}), viewOf({240, 150}));
  // Rendered before applying, since the operation is left once its result is in place.
  const QImage expected = op.morphCtrl->renderImage();
  runTask(applyLayerOptShown(*project));
  EXPECT_FALSE(project->isInLayerOpt());
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->image(), expected);
  EXPECT_NE(result->image(), image);
}

TEST_F(ReshapeOp, ApplyRightAfterEnteringKeepsThePixels) {
  const QImage image = rampImage(300, 200);
  start(image);
  enter();
  runTask(applyLayerOptShown(*project));
  const auto result = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
  ASSERT_NE(result, nullptr);
  // An untouched mesh has to give back identical pixels, so rendering must not blur or shift them.
  EXPECT_EQ(result->image(), image);
}

TEST_F(ReshapeOp, AnImageTooThinIsRefusedWithAMessage) {
  start(rampImage(1, 10000));
  // setLayerOpt hands the reason for a refusal back as an optional text; an empty optional would
  // mean that the operation was entered.
  const auto refusal = project->setLayerOpt(LayerOptReshape::widgetData());
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, S::current().too_thin_to_reshape);
  EXPECT_FALSE(project->isInLayerOpt());
}

}  // namespace
