#include "draw_engine/layer_opt/utils/draw_utils.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "draw_engine/affine_transform.h"
#include "draw_engine/canvas_plus.h"

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

bool anyPainted(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y))) return true;
  return false;
}

}  // namespace

TEST(DrawUtilsTest, PreviewBoxSideFollowsThePointer) {
  const QSizeF canvas(800, 600);
  struct Case {
    const char* name;
    QPointF point;
    bool lastRight;
    bool right;
  };
  // radius 32: m = 51.2; the left box spans 12..108, the right one 692..788.
  const Case cases[] = {
      {"far from both stays left", {400, 300}, false, false},
      {"40 right of the left box moves right", {148, 60}, false, true},
      {"beyond the grown left box stays left", {160, 60}, false, false},
      {"right stays right away from its box", {148, 60}, true, true},
      {"near the right box goes left", {660, 60}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choosePreviewBoxSide(canvas, c.point, c.lastRight, 32), c.right);
  }
  // On a canvas narrower than 216 the boxes overlap: a point near both takes the left one from either side,
  // a point beyond the grown left box stays where it was.
  for (bool last : {false, true}) EXPECT_FALSE(choosePreviewBoxSide(QSizeF(150, 300), QPointF(100, 60), last, 32));
  EXPECT_TRUE(choosePreviewBoxSide(QSizeF(150, 300), QPointF(100, 200), true, 32));
  EXPECT_FALSE(choosePreviewBoxSide(QSizeF(150, 300), QPointF(100, 200), false, 32));
}

TEST(DrawUtilsTest, PreviewBoxShowsTheContentAroundThePointAtItsCentre) {
  QImage img = blank(400, 300);
  AffineTransform view;
  view.scale(2, 2);
  AffineTransform layer;
  QPainter painter(&img);
  CanvasPlus canvas(&painter);
  // The content is one blue pixel-sized dot in layer space at (100, 100): view (200, 200).
  const bool right = paintPreviewBox(
      view, canvas, QSizeF(400, 300), QSizeF(400, 300), QPointF(200, 200), layer, QRectF(0, 0, 0, 0), false,
      [](CanvasPlus& c) {
        // A switch inside the painter must stay within the box.
        c.setCoordinate(Coordinate::widget);
        c.canvas()->fillRect(QRectF(190, 190, 20, 20), Qt::blue);
      },
      10, false);
  canvas.end();
  painter.end();
  EXPECT_FALSE(right);
  const QPoint centre(12 + 48, 12 + 48);
  EXPECT_EQ(img.pixel(centre), QColor(Qt::blue).rgba());
  EXPECT_EQ(img.pixel(200, 200), 0u);                                         // nothing leaks outside the box
  EXPECT_EQ(img.pixel(12 + 2, 12 + 2), QColor::fromRgba(0xFF9E9E9E).rgba());  // grey inside the frame
  EXPECT_EQ(img.pixel(12 - 5, 50), QColor::fromRgba(0xFF946AFF).rgba());      // accent ring outside
}

TEST(DrawUtilsTest, ArrowedLineNeedsTwiceTheGap) {
  struct Case {
    QPointF start, end;
    double gap;
    bool drawn;
  };
  for (const Case c :
       {Case{{10, 50}, {190, 50}, 20, true}, Case{{10, 50}, {40, 50}, 20, false}, Case{{50, 50}, {50, 50}, 5, false}}) {
    QImage img = blank(200, 100);
    QPainter p(&img);
    drawArrowedLine(p, c.start, c.end, c.gap);
    p.end();
    EXPECT_EQ(anyPainted(img), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(qAlpha(img.pixel(20, 50)), 0);   // the gap at the start
      EXPECT_GT(qAlpha(img.pixel(100, 50)), 0);  // the line
      EXPECT_GT(qAlpha(img.pixel(165, 50)), 0);  // the head, just before the tip at 170
      EXPECT_EQ(qAlpha(img.pixel(180, 50)), 0);  // the gap at the end
      EXPECT_GT(qGreen(img.pixel(100, 50)), qRed(img.pixel(100, 50)));
    }
  }
}

TEST(DrawUtilsTest, IndicatorCircleAndCheckerboard) {
  QImage img = blank(100, 100);
  QPainter painter(&img);
  CanvasPlus canvas(&painter);
  drawIndicatorCircle(canvas, QPointF(50, 50), 20);
  drawTransBoard(canvas, QRectF(0, 0, 10, 10));
  canvas.end();
  painter.end();
  const QRgb ring = img.pixel(70, 50);
  EXPECT_GT(qAlpha(ring), 100);
  EXPECT_GT(qBlue(ring), qGreen(ring));
  EXPECT_EQ(qAlpha(img.pixel(50, 50)), 0);  // stroked, not filled
  EXPECT_EQ(qAlpha(img.pixel(5, 5)), 255);
}
