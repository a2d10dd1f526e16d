/*
 * Checks the geometry of a crop rectangle: its smallest side, the largest fit for a ratio, what a
 * press grabs, how drags and scaling change it, the paths of its corner marks and thirds grid, and
 * its rounding to whole pixels. Rectangles and drag deltas are in board units, while the minimum
 * side is fixed in view pixels, so the functions that enforce it take the view transform. The flag
 * worked out from a press is the kind of value the drag function takes. The tests share no state.
 */
#include "draw_engine/layer_opt/corp/corp_utils.h"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <limits>
#include <vector>

#include "points.h"

namespace {

AffineTransform scaledView(double s) {
  AffineTransform t;
  t.scale(s, s);
  return t;
}

void expectRect(const QRectF& actual, const QRectF& expected, const std::string& what) {
  EXPECT_NEAR(actual.left(), expected.left(), 1e-9) << what;
  EXPECT_NEAR(actual.top(), expected.top(), 1e-9) << what;
  EXPECT_NEAR(actual.right(), expected.right(), 1e-9) << what;
  EXPECT_NEAR(actual.bottom(), expected.bottom(), 1e-9) << what;
}

// Takes the four edges, whereas QRectF's own four-number constructor takes left, top, width and
// height. Both forms appear in the tables below, so check which one a row uses before changing its
// numbers.
QRectF edges(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)); }

// Lists the path's elements in drawing order, moves and lines alike, so a check by index also pins
// the order in which the strokes are laid down.
std::vector<QPointF> pathPoints(const QPainterPath& path) {
  std::vector<QPointF> pts;
  for (int i = 0; i < path.elementCount(); ++i) pts.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
  return pts;
}

}  // namespace

TEST(CorpUtils, MinimumSideIs32ViewPixelsInBoardUnits) {
  EXPECT_DOUBLE_EQ(corpRectMinSide(AffineTransform()), 32.0);
  // 32 view pixels at a scale of 4 cover 32 / 4 = 8 board units: zooming in allows a smaller crop.
  EXPECT_DOUBLE_EQ(corpRectMinSide(scaledView(4)), 8.0);
  EXPECT_DOUBLE_EQ(corpRectMinSide(scaledView(0.5)), 64.0);
}

TEST(CorpUtils, FitRatioRectIsTheLargestCentredRectangle) {
  struct Case {
    QSizeF size;
    double ratio;
    QRectF expected;
  };
  // The ratio is width over height, and the side that runs out first decides. For 16:9 in 4000 x
  // 3000 the full width is kept, the height becomes 4000 * 9 / 16 = 2250, and the remaining 750 is
  // split into 375 above and below. A ratio that is zero, negative or NaN selects the whole
  // picture.
  const Case cases[] = {
      {{4000, 3000}, 1.0, edges(500, 0, 3500, 3000)},
      {{4000, 3000}, 4.0 / 3.0, edges(0, 0, 4000, 3000)},  // the picture's own ratio: the whole picture
      {{4000, 3000}, 16.0 / 9.0, edges(0, 375, 4000, 2625)},
      {{100, 100}, 3.5, QRectF(0, (100 - 100 / 3.5) / 2, 100, 100 / 3.5)},
      {{300, 600}, 1.0, edges(0, 150, 300, 450)},
      {{300, 600}, 0.0, edges(0, 0, 300, 600)},
      {{300, 600}, kNaN, edges(0, 0, 300, 600)},
      {{300, 600}, -2.0, edges(0, 0, 300, 600)},
  };
  for (const Case& c : cases) {
    expectRect(calcFitRatioRect(c.size, c.ratio), c.expected, "ratio " + std::to_string(c.ratio));
  }
}

TEST(CorpUtils, AdjustFlagOfAPress) {
  const QRectF rect = edges(100, 100, 400, 300);
  struct Case {
    QPointF point;
    int flag;
  };
  // An edge is grabbed when the point lies less than 32 from it and also within that reach of the
  // edge's ends. A corner is the sum of its two edge flags, so the flags must stay distinct bits.
  // Whatever grabs no edge is a move, even far outside the rectangle.
  const Case cases[] = {
      {{250, 200}, CorpAdjustFlag::move},  // inside, away from the edges
      {{900, 900}, CorpAdjustFlag::move},  // far outside
      {{100, 200}, CorpAdjustFlag::left},
      {{131.9, 200}, CorpAdjustFlag::left},
      {{132, 200}, CorpAdjustFlag::move},  // exactly one tolerance away: strict
      {{68, 200}, CorpAdjustFlag::move},
      {{420, 200}, CorpAdjustFlag::right},
      {{250, 99}, CorpAdjustFlag::top},
      {{250, 331}, CorpAdjustFlag::bottom},
      {{250, 332}, CorpAdjustFlag::move},
      {{101, 101}, CorpAdjustFlag::left + CorpAdjustFlag::top},
      {{399, 101}, CorpAdjustFlag::right + CorpAdjustFlag::top},
      {{101, 299}, CorpAdjustFlag::left + CorpAdjustFlag::bottom},
      {{399, 299}, CorpAdjustFlag::right + CorpAdjustFlag::bottom},
      {{80, 80}, CorpAdjustFlag::left + CorpAdjustFlag::top},  // outside the corner, within both zones
      {{100, 60}, CorpAdjustFlag::move},                       // beyond the vertical reach of the left edge
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calcCorpRectAdjustFlag(rect, c.point, 32), c.flag) << c.point.x() << "," << c.point.y();
  }
}

TEST(CorpUtils, EdgeZonesShrinkToAThirdOfANarrowSide) {
  // 60 wide: the zones reach 20 to each side of the left and right edges, so the middle third moves.
  const QRectF rect = edges(100, 0, 160, 300);
  // 119 is 19 from the left edge, inside the zone of 60 / 3 = 20. At 120 the distance equals the
  // zone, and the strict comparison turns the press into a move.
  EXPECT_EQ(calcCorpRectAdjustFlag(rect, {119, 150}, 32), CorpAdjustFlag::left);
  EXPECT_EQ(calcCorpRectAdjustFlag(rect, {120, 150}, 32), CorpAdjustFlag::move);
  EXPECT_EQ(calcCorpRectAdjustFlag(rect, {130, 150}, 32), CorpAdjustFlag::move);
  EXPECT_EQ(calcCorpRectAdjustFlag(rect, {141, 150}, 32), CorpAdjustFlag::right);
  // The height keeps the full tolerance.
  EXPECT_EQ(calcCorpRectAdjustFlag(rect, {130, 31}, 32), CorpAdjustFlag::top);
}

TEST(CorpUtils, TapFlagUsesTheGrownRectangleWithHalfOpenEdges) {
  const QRectF rect = edges(100, 100, 400, 300);
  struct Case {
    QPointF point;
    int flag;
  };
  // The sides of 300 and 200 are long enough for the full tolerance, so the grown rectangle spans
  // 68 to 432 across and 68 to 332 down. The result is 1 inside it and 0 outside.
  const Case cases[] = {
      {{250, 200}, 1},     {{68, 68}, 1},    // grown left and top edges are inside
      {{432, 200}, 0},     {{250, 332}, 0},  // grown right and bottom edges are outside
      {{431.9, 331.9}, 1}, {{67.9, 200}, 0}, {{900, 900}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(calcCorpRectTapFlag(rect, c.point, 32), c.flag) << c.point.x() << "," << c.point.y();
  }
  // A 30-pixel square grows by 10 only.
  EXPECT_EQ(calcCorpRectTapFlag(edges(0, 0, 30, 30), {-10, 15}, 32), 1);
  // The growth is limited to a third of the side, 30 / 3 = 10, so the left bound is -10 and -10.5
  // falls outside.
  EXPECT_EQ(calcCorpRectTapFlag(edges(0, 0, 30, 30), {-10.5, 15}, 32), 0);
}

TEST(CorpUtils, DragsMoveAndResizeWithinTheLimit) {
  const AffineTransform view;                     // m = 32
  const QRectF rect = edges(100, 100, 400, 300);  // ratio 1.5
  const QRectF limit = edges(0, 0, 1000, 800);
  constexpr int L = CorpAdjustFlag::left, R = CorpAdjustFlag::right, T = CorpAdjustFlag::top,
                B = CorpAdjustFlag::bottom, M = CorpAdjustFlag::move;
  struct Case {
    const char* what;
    int flag;
    QPointF delta;
    bool lock;
    QRectF limit;
    QRectF expected;
  };
  // Unlocked, each grabbed edge follows its own component of the delta, stopping at the limit or
  // where the side would fall below m. Locked, one side drives and the other follows at 1.5: the
  // width when a left or right edge is held, corners included, and the height for a lone top or
  // bottom edge. The edges opposite the moving ones stay put. A right edge dragged by 60 makes the
  // width 360 and the height 360 / 1.5 = 240, so the bottom goes to 340.
  const Case cases[] = {
      {"move", M, {50, 20}, true, limit, edges(150, 120, 450, 320)},
      {"move stops at the left limit", M, {-200, 0}, true, limit, edges(0, 100, 300, 300)},
      {"move stops at the far limits", M, {700, 600}, false, limit, edges(700, 600, 1000, 800)},
      {"right edge to the left stops at m", R, {-1000, 0}, false, limit, edges(100, 100, 132, 300)},
      {"right edge stops at the limit", R, {1000, 0}, false, limit, edges(100, 100, 1000, 300)},
      {"left edge to the right stops at m", L, {1000, 0}, false, limit, edges(368, 100, 400, 300)},
      {"free corner", L + T, {-50, 999}, false, limit, edges(50, 268, 400, 300)},
      {"free bottom edge ignores dx", B, {77, 40}, false, limit, edges(100, 100, 400, 340)},
      {"locked right edge: bottom follows", R, {60, 0}, true, limit, edges(100, 100, 460, 340)},
      {"locked right edge to the limit", R, {1000, 0}, true, limit, edges(100, 100, 1000, 700)},
      {"locked right edge held by the bottom", R, {1000, 0}, true, edges(0, 0, 1000, 400), edges(100, 100, 550, 400)},
      {"locked top edge widens to the left", T, {0, -60}, true, limit, edges(10, 40, 400, 300)},
      {"locked top edge held by the left limit", T, {0, -100}, true, limit, edges(0, 300 - 400 / 1.5, 400, 300)},
      {"locked bottom edge widens to the right", B, {0, 60}, true, limit, edges(100, 100, 490, 360)},
      {"locked left edge: top follows", L, {150, 0}, true, limit, edges(250, 200, 400, 300)},
      {"locked corner ignores the vertical drag", L + T, {-60, 500}, true, limit, edges(40, 60, 400, 300)},
      {"locked top-right held by the top limit", R + T, {300, 0}, true, limit, edges(100, 0, 550, 300)},
      {"locked bottom-left: bottom follows", L + B, {-90, 0}, true, limit, edges(10, 100, 400, 360)},
      {"locked left edge stops at m", L, {1000, 0}, true, limit, edges(352, 268, 400, 300)},
      {"nothing grabbed", CorpAdjustFlag::none, {50, 50}, false, limit, rect},
      {"NaN delta", M, {kNaN, 3}, false, limit, rect},
      {"NaN delta on an edge", R, {kNaN, 0}, true, limit, rect},
  };
  for (const Case& c : cases) {
    // When the following side meets a bound first, it holds back the driving one: with the bottom
    // limited to 400 the height stops at 300, so the width stops at 450. At the minimum it is the
    // shorter side that keeps m, giving 48 x 32. A NaN in either component leaves the whole
    // rectangle as it was, including the axis with a usable number.
    expectRect(rejustRectByMoveEv(view, rect, c.flag, c.delta, c.lock, c.limit), c.expected, c.what);
  }
}

TEST(CorpUtils, LockedCornerDragKeepsTheRatio) {
  const QRectF rect = edges(0, 0, 4000, 3000);
  // The delta counts in board units, not view pixels: at a view scale of 0.2, -1000 still takes
  // 1000 off the width. The height follows as 3000 * 3 / 4 = 2250, and the -123 has no effect.
  const QRectF out = rejustRectByMoveEv(scaledView(0.2), rect, CorpAdjustFlag::right + CorpAdjustFlag::bottom,
                                        {-1000, -123}, true, rect);
  expectRect(out, edges(0, 0, 3000, 2250), "bottom-right corner");
  EXPECT_NEAR(out.width() / out.height(), 4.0 / 3.0, 1e-12);
}

TEST(CorpUtils, MinimumSideFollowsTheViewScale) {
  const QRectF rect = edges(100, 100, 400, 300);
  const QRectF out =
      rejustRectByMoveEv(scaledView(2), rect, CorpAdjustFlag::right, {-1000, 0}, false, edges(0, 0, 1000, 800));
  expectRect(out, edges(100, 100, 116, 300), "m = 16 at a view scale of 2");
}

TEST(CorpUtils, ScaleStaysInsideThePictureAndAboveTheMinimum) {
  const AffineTransform view;
  const QSizeF picture(1000, 800);
  const QRectF rect = edges(400, 300, 600, 500);  // centre (500, 400), kmin 0.16, kmax 4
  struct Case {
    const char* what;
    QRectF rect;
    double factor;
    QRectF expected;
  };
  // The factor is clamped so that the shorter side keeps 32 and the rectangle stays in the picture
  // with its centre fixed. Here that is 32 / 200 = 0.16 at least, and 400 / 100 = 4 at most, since
  // top and bottom are nearer than the sides. A centre on or beyond the picture's border leaves no
  // room to scale, so the rectangle comes back unchanged, as it does for a factor that is NaN,
  // zero or negative.
  const Case cases[] = {
      {"grows about the centre", rect, 1.1, edges(390, 290, 610, 510)},
      {"held by the nearer side", rect, 10, edges(100, 0, 900, 800)},
      {"held at the minimum side", rect, 0.01, edges(484, 384, 516, 416)},
      {"off-centre held by the nearer side", edges(50, 350, 150, 450), 3, edges(0, 300, 200, 500)},
      {"centre on the edge", edges(-50, 300, 50, 400), 2, edges(-50, 300, 50, 400)},
      {"centre outside", edges(-300, 300, -100, 400), 0.5, edges(-300, 300, -100, 400)},
      {"NaN factor", rect, kNaN, rect},
      {"zero factor", rect, 0, rect},
      {"negative factor", rect, -2, rect},
  };
  for (const Case& c : cases) {
    const QRectF out = scaleCropRect(view, c.rect, c.factor, picture);
    expectRect(out, c.expected, c.what);
    EXPECT_GT(out.width(), 0) << c.what;
    EXPECT_GT(out.height(), 0) << c.what;
  }
  // The ratio never changes.
  const QRectF wide = scaleCropRect(view, edges(300, 350, 700, 450), 1.7, picture);
  EXPECT_NEAR(wide.width() / wide.height(), 4.0, 1e-12);
}

TEST(CorpUtils, CornerPathHasFourMarks) {
  const auto pts = pathPoints(genRectCornerPath(edges(10, 20, 110, 70), 32));
  // Three points make a mark: the end of one leg, the corner, the end of the other leg. The marks
  // run top left, top right, bottom right, bottom left, with legs of 32.
  const std::vector<QPointF> expected = {
      {10, 52}, {10, 20},  {42, 20},  {110, 52}, {110, 20}, {78, 20},
      {78, 70}, {110, 70}, {110, 38}, {42, 70},  {10, 70},  {10, 38},
  };
  // Must stop the test on a mismatch, because the loop indexes both lists by the length of one.
  ASSERT_EQ(pts.size(), expected.size());
  for (size_t i = 0; i < pts.size(); ++i) EXPECT_EQ(pts[i], expected[i]) << i;
  // Marks never reach past the shorter side.
  const auto small = pathPoints(genRectCornerPath(edges(0, 0, 20, 10), 32));
  // The legs shrink to the shorter side, here 10, so the top-left mark reaches down to (0, 10) and
  // across to (10, 0).
  EXPECT_EQ(small[0], QPointF(0, 10));
  EXPECT_EQ(small[2], QPointF(10, 0));
}

TEST(CorpUtils, NineGridPathDividesIntoThirds) {
  const QPainterPath path = genRectNineGridPath(edges(0, 0, 90, 60));
  const auto pts = pathPoints(path);
  ASSERT_EQ(pts.size(), 16u);
  const double ys[] = {0, 20, 40, 60};
  const double xs[] = {0, 30, 60, 90};
  // Points 0 to 7 are the four horizontal lines and 8 to 15 the four vertical ones, two points to
  // a line. The outer border is part of the grid, which is why there are four lines each way and
  // not two.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pts[2 * i], QPointF(0, ys[i]));
    EXPECT_EQ(pts[2 * i + 1], QPointF(90, ys[i]));
    EXPECT_EQ(pts[8 + 2 * i], QPointF(xs[i], 0));
    EXPECT_EQ(pts[8 + 2 * i + 1], QPointF(xs[i], 60));
  }
}

TEST(CorpUtils, RoundedCropIsNeverEmpty) {
  struct Case {
    QRectF rect;
    QRect expected;
  };
  // Each edge is rounded by itself and the size is taken from the rounded edges: 10.4 and 20.5
  // become 10 and 21, a width of 11, although the unrounded width is about 10. Halves go away from
  // zero, so -0.5 becomes -1. A side that collapses is widened to one pixel, and NaN edges give
  // the single pixel at the origin.
  const Case cases[] = {
      {edges(10.4, 0, 20.5, 5), QRect(10, 0, 11, 5)},  {edges(-0.5, -1.5, 2.5, 2.49), QRect(-1, -2, 4, 4)},
      {edges(3.2, 3.3, 3.4, 3.45), QRect(3, 3, 1, 1)},  // rounds to nothing: one pixel
      {edges(7.6, 2, 7.6, 9), QRect(8, 2, 1, 7)},      {edges(kNaN, kNaN, kNaN, kNaN), QRect(0, 0, 1, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(roundCorpRect(c.rect), c.expected) << c.rect.left();
}
