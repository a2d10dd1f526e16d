/*
 * Checks the outlines used for cutting out shapes, from parsing to placement. SVG path text is
 * read into a painter path, a table of named outlines holds such paths on a 1024-unit grid, and a
 * fitting step scales and centres one of them on a target rectangle. The reader throws on
 * malformed text, whereas looking up an unknown name returns null, so callers have to handle the
 * two failures differently.
 */
#include "draw_engine/layer_opt/cutout/shapes.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "draw_engine/layer_opt/cutout/svg_path_reader.h"

namespace {

void expectRect(const QRectF& got, const QRectF& want, double tolerance) {
  EXPECT_NEAR(got.left(), want.left(), tolerance);
  EXPECT_NEAR(got.top(), want.top(), tolerance);
  EXPECT_NEAR(got.right(), want.right(), tolerance);
  EXPECT_NEAR(got.bottom(), want.bottom(), tolerance);
}

TEST(SvgPathReader, CommandsAndTheirRelativeForms) {
  struct Case {
    const char* data;
    QRectF bounds;
    QPointF inside;
    QPointF outside;
  };
  // Bounds alone would not notice a wrong curve direction or a lost subpath, so each row adds a
  // point that must be filled and one that must not. In the two-square row, (15, 5) lies in the
  // gap that a missing second move would fill. In the quadratic row the reflected control point is
  // (75, 100), which puts the second bulge at y = 75 and leaves (75, 40) empty.
  const Case cases[] = {
      {"M10 10 L110 10 L110 60 Z", {10, 10, 100, 50}, {100, 15}, {20, 55}},
      {"m10,10 h100 v50 h-100 z", {10, 10, 100, 50}, {20, 55}, {5, 5}},
      {"M0 0 H10 V10 H0Z M20 0 H30 V10 H20 Z", {0, 0, 30, 10}, {25, 5}, {15, 5}},
      // A half disc by an arc: the bulge reaches the radius below the chord.
      {"M0 0 A50 50 0 0 0 100 0 Z", {0, 0, 100, 50}, {50, 40}, {5, 40}},
      {"M0 0 a50 50 0 1 1 0 100 a50 50 0 1 1 0 -100 z", {-50, 0, 100, 100}, {0, 50}, {45, 5}},
      // Quadratic with its smooth follower: reflected control points keep the bulges on opposite sides.
      {"M0 50 Q25 0 50 50 T100 50 Z", {0, 25, 100, 50}, {25, 40}, {75, 40}},
      {"M0 0 C0 100 100 100 100 0 S200 -100 200 0 Z", {0, -75, 200, 150}, {50, 50}, {150, 50}},
      {"M1e2 0 L2e2 0 L150 -50.5Z", {100, -50.5, 100, 50.5}, {150, -10}, {110, -40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const QPainterPath path = pathFromSvg(QString::fromLatin1(c.data));
    expectRect(path.boundingRect(), c.bounds, 0.5);
    EXPECT_TRUE(path.contains(c.inside));
    EXPECT_FALSE(path.contains(c.outside));
  }
}

TEST(SvgPathReader, BadDataIsRefused) {
  // In order: a move without its y, an unknown command, a command without numbers, numbers before
  // the first command, numbers after a close, an arc flag other than 0 or 1, and a coordinate that
  // is not a number.
  for (const char* bad : {"M10", "X 1 2", "M1 2 L", "10 10", "M1 2 Z 3 4", "M1 2 A1 1 0 2 1 3 3", "M1 2 L 3 nan"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(pathFromSvg(QString::fromLatin1(bad)), std::invalid_argument);
  }
  EXPECT_TRUE(pathFromSvg(QString()).isEmpty());
}

TEST(Shapes, ThirteenOutlinesInTileOrderOnTheGrid) {
  const Shapes shapes;
  EXPECT_EQ(shapes.names(), (std::vector<QString>{"Triangle", "Square", "Rect", "Pentagon", "Hexagon", "Star", "Bubble",
                                                  "?", "Wi-Fi", "Spade", "Heart", "Club", "Diamond"}));
  for (const QString& name : shapes.names()) {
    SCOPED_TRACE(name.toStdString());
    const QPainterPath* outline = shapes.find(name);
    // Stops here on a null result, since the outline is dereferenced next.
    ASSERT_TRUE(outline);
    const QRectF b = outline->boundingRect();
    EXPECT_GT(b.width(), 300);
    EXPECT_GT(b.height(), 300);
    // The outlines may overshoot the grid by up to one unit on each side.
    EXPECT_TRUE(QRectF(0, 0, 1024, 1024).adjusted(-1, -1, 1, 1).contains(b));
  }
  expectRect(shapes.find("Square")->boundingRect(), QRectF(QPointF(68.27, 68.27), QPointF(955.73, 955.73)), 0.01);
  expectRect(shapes.find("Rect")->boundingRect(), QRectF(0, 128, 1024, 768), 0.01);
  expectRect(shapes.find("Diamond")->boundingRect(), QRectF(192, 0, 640, 1024), 0.01);
  // The rounded rectangle's corner itself is cut off; its edge midpoints are inside.
  EXPECT_FALSE(shapes.find("Rect")->contains(QPointF(2, 130)));
  EXPECT_TRUE(shapes.find("Rect")->contains(QPointF(512, 130)));
  // The club's leaves and stem are one outline, the question mark's dot stays apart from its hook.
  EXPECT_TRUE(shapes.find("Club")->contains(QPointF(512, 500)));
  EXPECT_FALSE(shapes.find("?")->contains(QPointF(512, 760)));
  EXPECT_EQ(shapes.find("Nope"), nullptr);
}

TEST(Shapes, FittingUsesTheRectanglesWidthForTheLargerSide) {
  const Shapes shapes;
  struct Case {
    const char* name;
    QRectF rect;
    QRectF bounds;
  };
  // The scale is the rectangle's width over the outline's larger side, and the rectangle's height
  // only sets the centre. The diamond is 640 x 1024, so 200 / 1024 makes it 125 x 200. Centred on
  // (100, 50) it spans -50 to 150 vertically and sticks out of the rectangle above and below.
  const Case cases[] = {
      // A tall outline in a wide rectangle: its height becomes the rectangle's width.
      {"Diamond", {0, 0, 200, 100}, {37.5, -50, 125, 200}},
      {"Rect", {100, 100, 50, 50}, {100, 106.25, 50, 37.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRect(pathFitToRect(*shapes.find(c.name), c.rect).boundingRect(), c.bounds, 0.01);
  }
  QPainterPath line;
  line.moveTo(0, 0);
  line.lineTo(100, 0);
  // A path without height yields an empty result even though its width could be scaled, so callers
  // must be ready for an empty path.
  EXPECT_TRUE(pathFitToRect(line, QRectF(0, 0, 10, 10)).isEmpty());
  EXPECT_TRUE(pathFitToRect(QPainterPath(), QRectF(0, 0, 10, 10)).isEmpty());
}

}  // namespace
