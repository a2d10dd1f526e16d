// Operations that show handles keep them where the pointer can reach them, inside the visible canvas.

#include <gtest/gtest.h>

#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "draw_engine/layer_opt/transform/transform.h"
#include "editor_env.h"
#include "editor_page.h"
#include "texts/s.h"
#include "ui/common/round_icon_button.h"
#include "ui/operation_panels/corp/ration_tiles.h"

namespace {

// The button of the running operation's panel with this label.
BottomBarIconButton* panelButton(PageWindow& w, const QString& label) {
  for (QWidget* v : w.bar()->box()->findChildren<QWidget*>()) {
    auto* b = dynamic_cast<BottomBarIconButton*>(v);
    if (b && b->labelView()->text() == label) return b;
  }
  return nullptr;
}

// Each handle point of the board, in view pixels, lies on the canvas the user sees.
void expectInReach(PageWindow& w, const LayerOpt& op, const std::vector<QPointF>& boardPoints,
                   const std::string& when) {
  const QRectF canvas(QPointF(0, 0), QSizeF(w.canvas()->size()));
  for (const QPointF& p : boardPoints) {
    const QPointF v = op.boardAffine()->transform(p);
    EXPECT_TRUE(
        canvas
            .adjusted(LayerOpt::kHandleReach, LayerOpt::kHandleReach, -LayerOpt::kHandleReach, -LayerOpt::kHandleReach)
            .contains(v))
        << when << ": handle at " << v.x() << "," << v.y() << " outside " << canvas.width() << "x" << canvas.height();
  }
}

}  // namespace

class OperationHandlesTest : public EditorEnv {};

// A wide layer turned a quarter stands taller than the canvas: the view fits it, and again after an undo.
TEST_F(OperationHandlesTest, TransformRotateKeepsTheCornersOnTheCanvas) {
  auto project = Project::create();
  setOpenProject(project);
  project->createBoard(QSizeF(400, 300));
  project->addImageLayer(solid(400, 100, QColor(40, 120, 200)));
  settle(*project);
  PageWindow w;
  const AffineTransform view = project->board()->affine();
  PageWindow::click(w.operationButton(S::current().Transform));
  auto op = std::dynamic_pointer_cast<LayerOptTransform>(project->layerOptNt.value());
  ASSERT_NE(op, nullptr);
  auto corners = [&] { return std::vector<QPointF>(op->quadrilateral.pts.begin(), op->quadrilateral.pts.end()); };
  expectInReach(w, *op, corners(), "entered");
  BottomBarIconButton* rotate = panelButton(w, S::current().Rotate);
  ASSERT_NE(rotate, nullptr);
  for (int turn = 1; turn <= 2; ++turn) {
    PageWindow::click(rotate);
    settle(*project);
    op->_initPerspectivePts();
    expectInReach(w, *op, corners(), "turn " + std::to_string(turn));
  }
  PageWindow::click(w.strip()->unredo()->undoButton());
  settle(*project);
  op->_initPerspectivePts();
  expectInReach(w, *op, corners(), "undone");
  // leaving restores the view the editor had
  PageWindow::click(w.rowButton("LayerOptLeave"));
  EXPECT_EQ(project->board()->affine(), view);
}

// Turning the new board's frame with a tap on the selected ratio keeps its corners on the canvas.
TEST_F(OperationHandlesTest, BoardResizeTurnKeepsTheFrameOnTheCanvas) {
  auto project = projectWith({QColor(200, 90, 40)});
  project->setCurrentLayer(0);
  PageWindow w;
  PageWindow::click(w.operationButton(S::current().Resize));
  auto op = std::dynamic_pointer_cast<LayerOptBoardResize>(project->layerOptNt.value());
  ASSERT_NE(op, nullptr);
  auto corners = [&] {
    const QRectF r = op->boardRect;
    return std::vector<QPointF>{r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
  };
  expectInReach(w, *op, corners(), "entered");
  auto* tiles = findTyped<RationTiles>(w.bar()->box());
  ASSERT_NE(tiles, nullptr);
  ASSERT_GE(tiles->selectedIndex(), 0);
  QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->tileRect(tiles->selectedIndex()).center());
  EXPECT_EQ(op->boardRect.size(), QSizeF(300, 400));
  expectInReach(w, *op, corners(), "turned");
}
