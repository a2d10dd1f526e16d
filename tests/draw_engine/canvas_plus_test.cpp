/*
 * Checks how CanvasPlus moves a QPainter between widget, board and layer space, and how the free
 * functions convert lengths, points, rectangles and angles between them. The canvas borrows a
 * painter owned by the test, so it is ended or destroyed before the painter. In the conversion
 * tests a maps board to view and b maps layer to board, so a layer point goes through b first,
 * then a.
 */
#include "draw_engine/canvas_plus.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "layer_opt/pixel_test_util.h"
#include "transforms.h"

namespace {}  // namespace

TEST(CanvasPlus, LayerSpaceIsBoardThenLayerAndClipsToTheBoard) {
  QImage img = blankImage();
  QPainter painter(&img);
  {
    CanvasPlus canvas(&painter);
    const AffineTransform board = scaleThenMove(0.5, QPointF(10, 10));  // board (0,0)-(100,100) -> (10,10)-(60,60)
    AffineTransform layer;
    // Board x 20 lands at 20 * 0.5 + 10 = 20 in the view, so the fill would run from x 20 to 520
    // if the clip did not stop it at 60.
    layer.leftTranslate(QPointF(20, 0));
    canvas.setCoordinate(
        Coordinate::layer,
        {.boardAffine = &board, .clip = true, .drawBoardSize = QSizeF(100, 100), .layerAffine = &layer});
    painter.fillRect(QRectF(0, 0, 1000, 1000), Qt::red);
    canvas.setCoordinate(Coordinate::widget);
    EXPECT_TRUE(painter.transform().isIdentity());
    EXPECT_FALSE(painter.hasClipping());
  }
  painter.end();
  // The layer starts at board x 20 (view 20) and is cut at the board's far edge (view 60).
  EXPECT_EQ(img.pixelColor(25, 15), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(59, 59), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(15, 15).alpha(), 0);  // left of the layer
  EXPECT_EQ(img.pixelColor(61, 30).alpha(), 0);  // outside the board
}

TEST(CanvasPlus, EverySwitchStartsFromTheBaseState) {
  QImage img = blankImage();
  QPainter painter(&img);
  painter.translate(5, 5);  // the caller's state before the pass is the base
  {
    CanvasPlus canvas(&painter);
    const AffineTransform board = scaleThenMove(2, QPointF(1, 2));
    canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = &board, .clip = true, .drawBoardSize = QSizeF(4, 4)});
    painter.setPen(Qt::blue);
    // If this switch stacked on the previous one, (0, 0) would go to (1, 2), then (3, 6), and with
    // the caller's offset to (8, 11).
    canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = &board});
    EXPECT_EQ(painter.transform().map(QPointF(0, 0)), QPointF(6, 7));  // once, not twice
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_NE(painter.pen().color(), QColor(Qt::blue));
  }
  // Destroying the canvas gives the caller its own translation back.
  EXPECT_EQ(painter.transform().map(QPointF(0, 0)), QPointF(5, 5));
}

TEST(CanvasPlus, MissingTransformsAreProgrammingErrors) {
  QImage img = blankImage();
  QPainter painter(&img);
  CanvasPlus canvas(&painter);
  const AffineTransform t;
  // The three calls lack, in turn, the board transform, the layer transform and the board size
  // that a clip needs.
  EXPECT_THROW(canvas.setCoordinate(Coordinate::drawBoard), std::logic_error);
  EXPECT_THROW(canvas.setCoordinate(Coordinate::layer, {.boardAffine = &t}), std::logic_error);
  EXPECT_THROW(canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = &t, .clip = true}), std::logic_error);
  canvas.end();
  // Widget space needs no transform, so this throw comes from using the canvas after end().
  EXPECT_THROW(canvas.setCoordinate(Coordinate::widget), std::logic_error);
}

TEST(CanvasPlus, PerspectiveMatrixDrawsInPerspective) {
  QImage img = blankImage(200, 100);
  QPainter painter(&img);
  CanvasPlus canvas(&painter);
  AffineTransform::Matrix m = AffineTransform::identityMatrix();
  // Element 3 adds 0.01 * x to the divisor, which is 2 at x = 100. Without that division the fill
  // would reach x 100 and colour the pixel at 60.
  m[3] = 0.01;  // x = 100 is drawn at 50
  const AffineTransform board(m);
  canvas.setCoordinate(Coordinate::drawBoard, {.boardAffine = &board});
  painter.fillRect(QRectF(0, 0, 100, 100), Qt::red);
  canvas.end();
  painter.end();
  EXPECT_EQ(img.pixelColor(45, 40), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(60, 40).alpha(), 0);
}

TEST(CanvasConversions, LengthsFollowTheZoom) {
  struct Case {
    double zoom;
    double viewLength;
    double boardLength;
  };
  for (const Case& c : {Case{2, 24, 12}, Case{0.5, 24, 48}, Case{1, 0, 0}}) {
    // The offset must not affect a length; the zoom alone divides it, as in 24 / 0.5 = 48.
    const AffineTransform a = scaleThenMove(c.zoom, QPointF(-300, 71));
    EXPECT_NEAR(widgetLengthToBoard(c.viewLength, a), c.boardLength, 1e-9) << c.zoom;
  }
  const AffineTransform a = scaleThenMove(2, QPointF(3, 4));
  const AffineTransform b = scaleThenMove(3, QPointF(-8, 1));
  // Both zooms apply: 60 / (2 * 3) = 10.
  EXPECT_NEAR(widgetLengthToLayer(60, a, b), 10, 1e-9);
  EXPECT_NEAR(layerLengthToWidget(10, a, b), 60, 1e-9);
  EXPECT_NEAR(layerLengthToBoard(10, b), 30, 1e-9);
}

TEST(CanvasConversions, PointsBetweenSpaces) {
  const AffineTransform a = scaleThenMove(2, QPointF(3, 4));
  const AffineTransform b = scaleThenMove(3, QPointF(-8, 1));
  EXPECT_EQ(layerPointToWidget(QPointF(1, 1), a, b), QPointF((3 - 8) * 2 + 3, (3 + 1) * 2 + 4));
  const QPointF back = widgetPointToLayer(QPointF(-7, 12), a, b);
  EXPECT_NEAR(back.x(), 1, 1e-9);
  EXPECT_NEAR(back.y(), 1, 1e-9);
  // A delta is divided by both zooms and takes no offset: (12, -6) / 6 = (2, -1), added to (1, 1).
  const QPointF moved = addWidgetDeltaToLayerPoint(QPointF(1, 1), QPointF(12, -6), a, b);
  EXPECT_NEAR(moved.x(), 3, 1e-9);
  EXPECT_NEAR(moved.y(), 0, 1e-9);
}

TEST(CanvasConversions, TurnedRectangleBounds) {
  AffineTransform b;
  b.rotationNoPerspective(M_PI / 4);
  // The corners land on (0, 0), (70.7, 70.7), (0, 141.4) and (-70.7, 70.7), so the box reaches
  // left of the origin.
  const QRectF box = layerRectToBoard(QRectF(0, 0, 100, 100), b);
  EXPECT_NEAR(box.width(), 100 * std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(box.left(), -100 / std::sqrt(2.0), 1e-9);
  const AffineTransform a = scaleThenMove(2, QPointF(0, 0));
  EXPECT_NEAR(layerRectToWidget(QRectF(0, 0, 100, 100), a, b).height(), 200 * std::sqrt(2.0), 1e-9);
}

TEST(CanvasConversions, RotationAngleIsCounterClockwisePositive) {
  EXPECT_EQ(calcRotationAngle(AffineTransform()), 0.0);
  AffineTransform quarter;
  quarter.rotationNoPerspective(M_PI / 2);  // x axis onto (0, 1): clockwise on screen
  EXPECT_NEAR(calcRotationAngle(quarter), -M_PI / 2, 1e-12);
  AffineTransform back;
  back.rotationNoPerspective(-0.3);
  // A uniform scale and an offset must leave the angle as it was.
  back.scale(4, 4);
  back.leftTranslate(QPointF(100, -50));
  EXPECT_NEAR(calcRotationAngle(back), 0.3, 1e-12);
}
