/*
 * Checks the plane geometry used for frames and hit tests: bounding corners, whether four points
 * form a usable quadrilateral, the mean point, and the distance from a point to a segment. Much of
 * it pins down awkward input such as NaN coordinates, empty lists, coinciding points and results
 * exactly on a limit.
 */
#include "draw_engine/layer_opt/utils/points_opt.h"

#include <gtest/gtest.h>

#include <limits>

#include "points.h"

namespace {}

TEST(PointsOptTest, BoundingRectCornersAndNaN) {
  // The caller provides room for the four corners; they are written from top-left round to
  // bottom-left, and a shorter vector throws.
  std::vector<QPointF> out(4);
  calculateBoundingRect({{3, 9}, {-1, 4}, {kNaN, 20}, {7, kNaN}, {5, 2}}, out);
  // A NaN coordinate is skipped; the other coordinate of that point still counts.
  EXPECT_EQ(out, (std::vector<QPointF>{{-1, 2}, {7, 2}, {7, 20}, {-1, 20}}));
  std::vector<QPointF> tooShort(3);
  EXPECT_THROW(calculateBoundingRect({{0, 0}}, tooShort), std::invalid_argument);
}

TEST(PointsOptTest, ProperQuads) {
  struct Case {
    const char* name;
    QPointF p[4];
    bool proper;
  };
  // Either winding is accepted, but each edge needs about a pixel of length: the last edge of the
  // short case is only 0.5 long.
  const Case cases[] = {
      {"square clockwise", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
      {"square counter-clockwise", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},
      {"bow-tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
      {"concave", {{0, 0}, {10, 0}, {3, 3}, {0, 10}}, false},
      {"four collinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false},
      {"four equal", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, false},
      {"three on a line", {{0, 0}, {5, 0}, {10, 0}, {5, 10}}, false},
      {"edge under a pixel", {{0, 0}, {10, 0}, {10, 10}, {9.5, 10}}, false},
      {"NaN corner", {{0, 0}, {10, 0}, {kNaN, 10}, {0, 10}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isProperQuad(c.p[0], c.p[1], c.p[2], c.p[3]), c.proper);
  }
}

TEST(PointsOptTest, CenterIsTheMeanPoint) {
  EXPECT_EQ(calcCenter({{0, 0}, {10, 0}, {10, 20}, {0, 20}}), QPointF(5, 10));
  const QPointF none = calcCenter({});
  // NaN never compares equal, not even to itself, so an empty list's result needs isnan.
  EXPECT_TRUE(std::isnan(none.x()) && std::isnan(none.y()));
}

TEST(PointsOptTest, SegmentHitTest) {
  struct Case {
    const char* name;
    QPointF p, a, b;
    double distance;
    bool hit;
  };
  // The limit of 32 counts as a hit despite the function's name. Past an end the distance runs to
  // the end point: from (130, 40) to (100, 0) it is 50.
  const Case cases[] = {
      {"beside the middle", {50, 32}, {0, 0}, {100, 0}, 32, true},
      {"just beyond", {50, 32.001}, {0, 0}, {100, 0}, 32.001, false},
      {"beyond an end measures to the end", {130, 40}, {0, 0}, {100, 0}, 50, false},
      {"degenerate segment", {3, 4}, {0, 0}, {0, 0}, 5, true},
      {"NaN point", {kNaN, 0}, {0, 0}, {10, 0}, kNaN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double d = pointToSegmentDistance(c.p, c.a, c.b);
    if (std::isnan(c.distance)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_NEAR(d, c.distance, 1e-9);
    }
    EXPECT_EQ(isDistanceLessThanWidth(c.p, c.a, c.b), c.hit);
  }
}
