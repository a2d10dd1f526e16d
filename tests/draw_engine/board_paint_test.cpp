/*
 * Checks how a board's background, layer outlines and corner dots are placed and painted in view
 * space. A point in a layer passes through the layer's transform and then the board's, and the
 * expected rectangles follow from that chain. Painting is judged by sampling pixels of a blank
 * image. The background tile is shared by the whole program, so the first test needs it not yet
 * loaded.
 */
#include "draw_engine/board_paint.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "draw_engine/canvas_plus.h"
#include "layer_opt/pixel_test_util.h"
#include "test_layer.h"
#include "transforms.h"
#include "utils/utils.h"

namespace {

// A pixel with any alpha above zero counts, so a faint antialiased edge is caught too.
int countOpaque(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
  return n;
}

}  // namespace

TEST(BoardPaint, CheckerboardIsBlackUntilTheTileLoadsThenFixedToTheView) {
  const AffineTransform board = scaleThenMove(0.25, QPointF(10.5, 20));
  ASSERT_FALSE(transtiledShader()) << "nothing in this program may load the tile before this test";
  QImage img = blankImage(80, 80);
  QPainter painter(&img);
  const QRectF r = printTransBgOfBoard(&painter, board, QRectF(0, 0, 200, 160));
  // 200 x 160 at a quarter scale is 50 x 40, moved to (10.5, 20); the fractional edge comes back
  // unrounded.
  EXPECT_EQ(r, QRectF(QPointF(10.5, 20), QPointF(60.5, 60)));
  EXPECT_EQ(img.pixelColor(30, 30), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(5, 5).alpha(), 0);

  _initTranstiledShader();
  // The tile may arrive after the call returns, so this runs the event loop until it does or the
  // wait times out.
  QTRY_VERIFY(transtiledShader().has_value());
  const QImage tile = transtiledShader()->textureImage();
  ASSERT_FALSE(tile.isNull());
  printTransBgOfBoard(&painter, board, QRectF(0, 0, 200, 160));
  painter.end();
  // One tile pixel per view pixel, anchored at the view's origin rather than at the board.
  for (QPoint p : {QPoint(20, 25), QPoint(33, 41), QPoint(59, 59)})
    EXPECT_EQ(img.pixel(p), tile.pixel(p.x() % tile.width(), p.y() % tile.height())) << p.x() << "," << p.y();
}

TEST(BoardPaint, LayerOutlineGoesThroughLayerAndBoard) {
  TestLayer board(LayerType::board, QSizeF(400, 300));
  board.setAffine(scaleThenMove(0.5, QPointF(10, 10)));
  TestLayer layer(LayerType::image, QSizeF(100, 50));
  layer.leftTranslate(QPointF(40, 20));
  // The layer's corner (40, 20) is halved to (20, 10) and moved to (30, 20); its size halves to 50
  // x 25.
  EXPECT_EQ(getLayerBoardPath(layer, board).boundingRect(), QRectF(30, 20, 50, 25));
  // The board's own transform already leads to view space.
  EXPECT_EQ(getLayerBoardPath(board, board).boundingRect(), QRectF(10, 10, 200, 150));
  // The third argument stands in for the layer's own transform, not the board's: with the
  // identity, the (40, 20) shift vanishes.
  AffineTransform other;
  EXPECT_EQ(getLayerBoardPath(layer, board, &other).boundingRect(), QRectF(10, 10, 50, 25));
  EXPECT_TRUE(getLayerBoardPath(layer, board).contains(QPointF(35, 30)));
  EXPECT_FALSE(getLayerBoardPath(layer, board).contains(QPointF(25, 30)));
}

// Corners go through the doubling but the dots do not: the right edge is 100 * 2 + 3 = 203, where
// a scaled dot would reach 206.
TEST(BoardPaint, CornerDotsAreSixViewPixelsAcross) {
  TestLayer board(LayerType::board, QSizeF(400, 300));
  board.setAffine(scaleThenMove(2, QPointF(0, 0)));
  TestLayer layer(LayerType::image, QSizeF(100, 50));
  const QPainterPath corners = getLayeCornerPath(layer, board);
  EXPECT_NEAR(corners.boundingRect().left(), -3, 1e-9);
  EXPECT_NEAR(corners.boundingRect().right(), 203, 1e-9);
  EXPECT_NEAR(corners.boundingRect().bottom(), 103, 1e-9);
  EXPECT_TRUE(corners.contains(QPointF(200, 100)));
  EXPECT_FALSE(corners.contains(QPointF(100, 50)));
}

TEST(BoardPaint, BorderColourFollowsLockAndHiddenLayersDrawNothing) {
  TestLayer board(LayerType::board, QSizeF(100, 100));
  TestLayer layer(LayerType::image, QSizeF(60, 60));
  layer.leftTranslate(QPointF(20, 20));
  struct Case {
    bool visible, locked, corners;
    QRgb edge;  // colour on the outline, 0 for nothing drawn
  };
  for (const Case& c : {Case{true, false, false, 0xFF9A71FE}, Case{true, true, false, 0xFFE06251},
                        Case{false, false, true, 0}, Case{false, true, false, 0}}) {
    layer.setVisibility(c.visible);
    layer.setLock(c.locked);
    QImage img = blankImage(100, 100);
    QPainter painter(&img);
    {
      // The inner scope destroys the canvas before painter.end(), while its painter is still
      // active.
      CanvasPlus canvas(&painter);
      printLayerBorder(canvas, layer, board, c.corners);
    }
    painter.end();
    if (c.edge == 0) {
      EXPECT_EQ(countOpaque(img), 0);
    } else {
      EXPECT_EQ(img.pixel(50, 20), c.edge);
      EXPECT_EQ(qAlpha(img.pixel(50, 50)), 0);  // an outline, not a fill
    }
  }
}

TEST(BoardPaint, CornersAreWhiteDotsInABorderRing) {
  TestLayer board(LayerType::board, QSizeF(100, 100));
  TestLayer layer(LayerType::image, QSizeF(60, 60));
  layer.leftTranslate(QPointF(20, 20));
  QImage img = blankImage(100, 100);
  QPainter painter(&img);
  {
    CanvasPlus canvas(&painter);
    printLayerBorder(canvas, layer, board, true);
  }
  painter.end();
  // The layer's bottom right corner, the dot's centre, is at 20 + 60 = 80. The ring has the same
  // colour as an unlocked layer's outline.
  EXPECT_EQ(img.pixel(80, 80), 0xFFFFFFFFu);
  EXPECT_EQ(img.pixel(80, 84), 0xFF9A71FEu);  // in the ring, outside the dot
}
