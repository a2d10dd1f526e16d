/*
 * Checks the matrix that carries four source corners onto four destination corners. The result is
 * a 4×4 column-major array in which the plane's perspective map occupies the x, y and w rows and
 * columns, while z passes through unchanged. Simple cases compare the entries directly, the
 * general one sends each corner through mapPoint, and unusable point sets are judged by the
 * exception text that errorOf collects.
 */
#include <gtest/gtest.h>

#include <QPointF>
#include <array>
#include <stdexcept>

#include "kesta/kesta_utils.h"

namespace {
using Quad = std::array<QPointF, 4>;

// Maps a point through the column-major 4×4 matrix with perspective divide.
QPointF mapPoint(const std::array<double, 16>& m, QPointF p) {
  // Entry (row, column) sits at column * 4 + row, so the x row is m[0], m[4], m[8], m[12]. The
  // point has z = 0, which drops m[8] to m[11] from the sums.
  const double x = m[0] * p.x() + m[4] * p.y() + m[12];
  const double y = m[1] * p.x() + m[5] * p.y() + m[13];
  const double w = m[3] * p.x() + m[7] * p.y() + m[15];
  return {x / w, y / w};
}

std::string errorOf(const Quad& src, const Quad& dst) {
  try {
    getPerspectiveTransform(src, dst);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  // Empty when the call succeeds, so a case that wrongly passes fails the message search.
  return {};
}
}  // namespace

TEST(PerspectiveTransform, PointsOntoThemselvesGiveIdentity) {
  const Quad q{QPointF(12, 7), QPointF(300, 20), QPointF(280, 250), QPointF(5, 199)};
  const auto m = getPerspectiveTransform(q, q);
  // The multiples of 5 (0, 5, 10, 15) are the diagonal.
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], (k % 5 == 0) ? 1.0 : 0.0, 1e-9) << "k=" << k;
}

TEST(PerspectiveTransform, ScaleAndTranslationLandInTheirColumnMajorPlaces) {
  const Quad unit{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1)};
  const Quad dst{QPointF(10, 20), QPointF(30, 20), QPointF(30, 60), QPointF(10, 60)};
  const auto m = getPerspectiveTransform(unit, dst);
  // The scales are 30 - 10 = 20 and 60 - 20 = 40, and the translation (10, 20) fills entries 12
  // and 13. Corner (1, 1) thus lands on (20 + 10, 40 + 20) = (30, 60).
  const std::array<double, 16> expected{20, 0, 0, 0, 0, 40, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m[k], expected[k], 1e-9) << "k=" << k;
}

TEST(PerspectiveTransform, GeneralQuadrilateralMapsEveryCorner) {
  const Quad src{QPointF(0, 0), QPointF(400, 0), QPointF(400, 300), QPointF(0, 300)};
  const Quad dst{QPointF(30, 10), QPointF(380, 60), QPointF(350, 280), QPointF(20, 250)};
  const auto m = getPerspectiveTransform(src, dst);
  // The destination is no parallelogram: its top edge runs (350, 50) and its bottom edge (330,
  // 30). No affine map can produce that, so m[3] and m[7] cannot both be zero.
  EXPECT_GT(std::abs(m[3]) + std::abs(m[7]), 1e-6) << "a real perspective term is expected in row 3";
  EXPECT_DOUBLE_EQ(m[15], 1.0);
  EXPECT_DOUBLE_EQ(m[10], 1.0);
  // These are the off-diagonal entries of the z row and z column; at zero, z neither affects x, y
  // and w nor is affected by them.
  for (int k : {2, 6, 8, 9, 11, 14}) EXPECT_DOUBLE_EQ(m[k], 0.0) << "k=" << k;
  for (int i = 0; i < 4; ++i) {
    const QPointF p = mapPoint(m, src[i]);
    EXPECT_NEAR(p.x(), dst[i].x(), 1e-3) << i;
    EXPECT_NEAR(p.y(), dst[i].y(), 1e-3) << i;
  }
}

TEST(PerspectiveTransform, DegeneratePointSetsAreErrors) {
  const Quad good{QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(0, 100)};
  // Three of the four corners lie on the line y = x, which is enough to make the set unusable.
  const Quad collinear{QPointF(0, 0), QPointF(50, 50), QPointF(100, 100), QPointF(0, 100)};
  const Quad coincident{QPointF(5, 5), QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)};
  // A repeated corner is collinear with whichever third point is chosen, so it counts as
  // degenerate too.
  const Quad twoSame{QPointF(0, 0), QPointF(0, 0), QPointF(100, 100), QPointF(0, 100)};
  const Quad notFinite{QPointF(0, 0), QPointF(qInf(), 0), QPointF(100, 100), QPointF(0, 100)};
  struct Case {
    Quad src, dst;
    const char* expected;
  };
  const Case cases[] = {
      {collinear, good, "source points are degenerate"},
      {good, collinear, "destination points are degenerate"},
      {coincident, good, "source points all coincide"},
      {good, twoSame, "destination points are degenerate"},
      {notFinite, good, "not finite"},
      // (x, y) -> (1/x, y/x) sends the source origin to infinity, so no matrix with h22 = 1 exists.
      {Quad{QPointF(1, 1), QPointF(2, 1), QPointF(2, 2), QPointF(1, 2)},
       Quad{QPointF(1, 1), QPointF(0.5, 0.5), QPointF(0.5, 1), QPointF(1, 2)}, "finite image of the origin"},
  };
  for (const auto& c : cases) {
    const std::string msg = errorOf(c.src, c.dst);
    EXPECT_NE(msg.find(c.expected), std::string::npos) << "got: " << msg;
    EXPECT_NE(msg.find("getPerspectiveTransformBy4Point"), std::string::npos) << msg;
  }
  // The thread's error is cleared by the next good call.
  EXPECT_NO_THROW(getPerspectiveTransform(good, good));
}
