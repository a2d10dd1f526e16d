// The transform and the correction driven as a user drives them: real mouse input on the canvas through the
// project, and clicks on the operations' panels.

#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>

#include "draw_engine/layer_opt/correction/correction.h"
#include "draw_engine/layer_opt/transform/transform.h"
#include "op_env.h"
#include "qt_print.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/operation_panels/correction/bottom_widget.h"
#include "ui/operation_panels/operation_panels.h"
#include "ui/operation_panels/transform/bottom_widget.h"

namespace {

// Looser than the default of near(): frames that went through a perspective solve are only
// compared this closely.
constexpr double kSolveTolerance = 1e-3;

// ProjectCanvas::drag nudges the pointer one pixel to the right first: the move starts there.
QPointF moveStartOf(QPointF from) { return from.toPoint() + QPoint(1, 0); }

// Null when the entry is of another class; at() rejects an index past the last entry.
BottomBarIconButton* entry(BottomButtonBar* bar, size_t i) {
  return dynamic_cast<BottomBarIconButton*>(bar->entryViews().at(i));
}

// Shows the panel and clicks its entry i as a user does.
void press(QWidget& panel, BottomButtonBar* bar, size_t i) {
  // Runs on the first press only, since a shown panel stays up for the later ones. A failed ASSERT
  // here leaves press() alone, and the calling test goes on.
  if (!panel.isVisible()) {
    panel.resize(600, 100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  }
  BottomBarIconButton* button = entry(bar, i);
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Adds real input to the fixture: the operation is entered through the host and the canvas becomes
// a visible window, so that a test can mix canvas drags with clicks on the panel.
class FrameWidgets : public FrameOpEnv {
 protected:
  template <typename Op>
  Op& enter() {
    // start() must have run before: it makes the layer the operation works on and the canvas shown
    // below. The returned reference is borrowed from the project and ends when the operation is
    // left.
    enterLayerOpt(*project, Op::widgetData());
    auto* op = dynamic_cast<Op*>(project->layerOptNt.value().get());
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(op, nullptr);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    return *op;
  }
  // Goes through the operation's own transform, not the layer's, and then through the view. The
  // order is top-left, top-right, bottom-right, bottom-left.
  std::array<QPointF, 4> frameInView(const LayerOpt& op) const { return viewCorners(*op.layerAffine(), op.imgSize()); }
};

TEST_F(FrameWidgets, MouseDragOfACornerDistortsTheLayerAsOneStep) {
  start(rampImage(200, 100), QSizeF(400, 400));
  auto& op = enter<LayerOptTransform>();
  const auto before = frameInView(op);
  // The press lands three pixels inside the corner, so the grab has to work near a corner and not
  // just exactly on it.
  const QPointF grab = before[2] - QPointF(3, 3), to = grab + QPointF(-40, 30);
  canvas->drag(grab, to);
  const auto after = frameInView(op);
  // The corner follows the pointer from where the move started, in whole pixels.
  const QPointF moved = to.toPoint() - moveStartOf(grab);
  // The drag asks for (-40, 30), but the move starts one pixel to the right of the press, so the
  // corner travels (-41, 30).
  EXPECT_TRUE(near(after[2], before[2] + moved, kSolveTolerance));
  for (size_t i : {0u, 1u, 3u}) EXPECT_TRUE(near(after[i], before[i], kSolveTolerance)) << i;
  // The index counts from 0: all the mouse moves of the drag make a single step.
  EXPECT_EQ(op.unredo()->curIndex(), 0);
  EXPECT_EQ(op.unredo()->records().back().name, QString("Transform"));
  EXPECT_EQ(layer->affine(), AffineTransform()) << "the layer itself waits for apply";

  // The project's undo acts on the operation's history.
  runTask(project->undo());
  const auto undone = frameInView(op);
  // Much tighter than after the solve: undo has to bring the earlier frame back, not come close to
  // it.
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(undone[i], before[i], 1e-9)) << i;
}

TEST_F(FrameWidgets, ClickOutsideTheFrameLeavesDistortAndThePanelFollows) {
  start(rampImage(200, 100), QSizeF(400, 400));
  auto& op = enter<LayerOptTransform>();
  auto panelWidget = op.bottomWidget();
  auto* panel = dynamic_cast<TransformBottomWidget*>(panelWidget.get());
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(entry(panel->bar(), 0)->isGreyed());

  const auto v = frameInView(op);
  // Eighty pixels below the middle of the bottom edge, clear of the frame.
  canvas->click((v[2] + v[3]) / 2 + QPointF(0, 80));
  EXPECT_EQ(op.transformMode.value(), TransformMode::none);
  EXPECT_EQ(panel->currentMode(), TransformMode::none);
  EXPECT_TRUE(entry(panel->bar(), 0)->isGreyed());

  // Without distort a drag on the layer pans the view.
  const QPointF origin = view().transform(QPointF(0, 0));
  const AffineTransform layerBefore = *op.layerAffine();
  canvas->drag((v[0] + v[2]) / 2, (v[0] + v[2]) / 2 + QPointF(25, 15));
  EXPECT_EQ(*op.layerAffine(), layerBefore);
  // The pan counts as seen once the board's origin has moved by more than a pixel on either axis.
  EXPECT_FALSE(near(view().transform(QPointF(0, 0)), origin, 1)) << "the view was not panned";
  EXPECT_EQ(op.unredo()->records().size(), 0u);

  // v was measured before the pan, so the drag's offset is added to hit the layer's centre where
  // it is now.
  canvas->click((v[0] + v[2]) / 2 + QPointF(25, 15));
  EXPECT_EQ(op.transformMode.value(), TransformMode::distort);
  EXPECT_FALSE(entry(panel->bar(), 0)->isGreyed());
}

TEST_F(FrameWidgets, TransformPanelEntriesSwitchTheModeAndRecordFlipsAndTurns) {
  start(rampImage(200, 100), QSizeF(400, 400));
  auto& op = enter<LayerOptTransform>();
  auto panel = op.bottomWidget();
  auto* bar = dynamic_cast<TransformBottomWidget*>(panel.get())->bar();
  ASSERT_EQ(bar->entryViews().size(), 4u);
  const QString labels[] = {"Distort", "H-Flip", "V-Flip", "Rotate"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(entry(bar, i)->labelView()->text(), labels[i]) << i;

  // The operation starts in distort, so the first press switches it off and the second switches it
  // on again.
  press(*panel, bar, 0);
  EXPECT_EQ(op.transformMode.value(), TransformMode::none);
  EXPECT_TRUE(entry(bar, 0)->isGreyed());
  press(*panel, bar, 0);
  EXPECT_EQ(op.transformMode.value(), TransformMode::distort);

  const auto start = frameInView(op);
  // Brings the quadrilateral in line with the current transform before it is read. Board
  // coordinates serve as the reference because they do not depend on zoom or pan.
  op._initPerspectivePts();
  const auto startOnBoard = op.quadrilateral.pts;
  press(*panel, bar, 1);  // H-Flip: the left corners take the right ones' places
  auto now = frameInView(op);
  EXPECT_TRUE(near(now[0], start[1], kSolveTolerance) && near(now[1], start[0], kSolveTolerance));
  press(*panel, bar, 2);  // V-Flip
  press(*panel, bar, 3);  // Rotate
  // Index 2 is the third step: flip, flip and turn. The two Distort presses before them left no
  // step.
  EXPECT_EQ(op.unredo()->curIndex(), 2) << "one step per press";
  // Each undo runs to its end before the next one starts, and three of them take back the three
  // steps.
  for (int i = 0; i < 3; ++i) runTask(project->undo());
  // the turn may have refitted the view onto the frame: the frame itself is back on the board
  op._initPerspectivePts();
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(near(op.quadrilateral.pts[i], startOnBoard[i], 1e-9)) << i;
}

TEST_F(FrameWidgets, MouseDrawnLineAndTheCorrectionEntryLevelTheLayer) {
  start(rampImage(240, 160), QSizeF(400, 400));
  auto& op = enter<LayerOptCorrection>();
  auto panel = op.bottomWidget();
  auto* bar = dynamic_cast<CorrectionBottomWidget*>(panel.get())->bar();
  ASSERT_EQ(bar->entryViews().size(), 3u);
  const QString labels[] = {"Rotate", "Rectangle", "Correction"};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(entry(bar, i)->labelView()->text(), labels[i]) << i;
  // Rotate is the mode on entry, so a drag draws the angle line without any press on the panel.
  EXPECT_FALSE(entry(bar, 0)->isGreyed());
  EXPECT_TRUE(entry(bar, 1)->isGreyed());

  const auto v = frameInView(op);
  // The line falls 35 pixels over 200, about 10 degrees down to the right, so levelling it needs a
  // visible turn.
  const QPointF s = v[0] + QPointF(40, 60), e = s + QPointF(200, 35);
  canvas->drag(s, e);
  // The checks below read both ends of the line, so the test stops here if the drag drew none.
  ASSERT_TRUE(op.optPoints.contains(LayerOptCorrection::OptPoint::angleEnd));
  press(*panel, bar, 2);
  EXPECT_EQ(op.unredo()->curIndex(), 0);
  // The drawn line is now level on screen and the layer turned counter-clockwise.
  const QPointF sv = op.sourceToView(op.optPoints[LayerOptCorrection::OptPoint::angleStart]);
  // The ends are mapped to the view after the correction, so they show where the turned layer
  // carries them.
  const QPointF ev = op.sourceToView(op.optPoints[LayerOptCorrection::OptPoint::angleEnd]);
  EXPECT_NEAR(sv.y(), ev.y(), kSolveTolerance);
  const auto turned = frameInView(op);
  // y grows downwards, so a smaller y at the top-right corner means a higher one.
  EXPECT_LT(turned[1].y(), turned[0].y()) << "the top edge now rises to the right";
}

TEST_F(FrameWidgets, RectangleModeFromThePanelDrawsAndAdjustsWithTheMouse) {
  start(rampImage(240, 160), QSizeF(400, 400));
  auto& op = enter<LayerOptCorrection>();
  auto panel = op.bottomWidget();
  auto* bar = dynamic_cast<CorrectionBottomWidget*>(panel.get())->bar();
  // The two modes exclude each other: choosing Rectangle greys Rotate.
  press(*panel, bar, 1);
  EXPECT_EQ(op.correctionMode.value(), CorrectionMode::rect);
  EXPECT_TRUE(entry(bar, 0)->isGreyed());
  EXPECT_FALSE(entry(bar, 1)->isGreyed());

  const auto v = frameInView(op);
  const QPointF a = v[0] + QPointF(30, 30), b = v[2] - QPointF(30, 30);
  canvas->drag(a, b);
  ASSERT_EQ(op.curOptPoint, LayerOptCorrection::OptPoint::rectAdjust);
  // Reads the marks as they are at the moment of the call, so the results taken before and after a
  // step can be compared.
  auto quad = [&] {
    std::array<QPointF, 4> q;
    for (size_t i = 0; i < 4; ++i) q[i] = op.sourceToView(op.quadrilateral.pts[i]);
    return q;
  };
  const auto drawn = quad();
  // The first corner sits where the move started, one pixel right of the press, and the opposite
  // one where the button was released. No solve is involved, hence the tight tolerance.
  EXPECT_TRUE(near(drawn[0], moveStartOf(a), 1e-6) && near(drawn[2], b.toPoint(), 1e-6));
  // Pull the top-right corner inwards: a trapezoid.
  const QPointF corner = drawn[1].toPoint(), pulledTo = corner + QPointF(-40, 0);
  canvas->drag(corner, pulledTo);
  // From the start of the move at corner + (1, 0) to corner + (-40, 0) makes a shift of (-41, 0).
  EXPECT_TRUE(near(quad()[1], drawn[1] + (pulledTo - moveStartOf(corner)), 1e-6));
  EXPECT_EQ(op.unredo()->records().size(), 0u) << "marks are not steps";

  press(*panel, bar, 2);
  EXPECT_EQ(op.unredo()->curIndex(), 0);
  const auto rectified = quad();
  EXPECT_NEAR(rectified[0].y(), rectified[1].y(), kSolveTolerance);
  // The pull was horizontal, so the top edge had stayed level and it was the right edge that
  // leaned. This is the check that shows the correction at work.
  EXPECT_NEAR(rectified[1].x(), rectified[2].x(), kSolveTolerance);

  // Pressing the selected entry selects no mode: Correction then does nothing.
  press(*panel, bar, 1);
  EXPECT_EQ(op.correctionMode.value(), CorrectionMode::none);
  EXPECT_TRUE(entry(bar, 0)->isGreyed() && entry(bar, 1)->isGreyed());
  press(*panel, bar, 2);
  // Still the one step from the first correction.
  EXPECT_EQ(op.unredo()->curIndex(), 0);
}

}  // namespace
