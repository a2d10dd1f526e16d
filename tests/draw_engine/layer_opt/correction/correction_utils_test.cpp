/*
 * Checks the two ways of straightening a picture: turning it until a drawn line is level or
 * upright, and finding the rectangle that a drawn quadrilateral should be stretched onto. For the
 * line, the base point is the place its end would have on the nearer axis through its start, and
 * the angle is the turn towards that axis. Coordinates have y pointing down, which decides the
 * signs throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "draw_engine/layer_opt/correction/utils.h"

namespace {
constexpr double kDeg = std::numbers::pi / 180;

// Because y grows downwards, a positive angle puts the end below the start: 10 lies to the right
// and slightly lower, 170 to the left and slightly lower.
QPointF polar(QPointF s, double degreesBelow, double length = 100) {
  return s + QPointF(std::cos(degreesBelow * kDeg), std::sin(degreesBelow * kDeg)) * length;
}
}  // namespace

TEST(CorrectionUtils, BasePointLevelsTheNearerAxis) {
  const QPointF s(10, 20);
  struct Case {
    QPointF e;
    QPointF base;
  } cases[] = {
      {QPointF(110, 30), QPointF(110, 20)},  // nearer horizontal
      {QPointF(60, 70), QPointF(60, 20)},    // exactly 45 degrees counts as horizontal
      {QPointF(-40, 70), QPointF(-40, 20)},  // 45 degrees to the left
      {QPointF(20, 120), QPointF(10, 120)},  // steeper: set upright
      {QPointF(10, 20), QPointF(10, 20)},    // no length
  };
  // The base keeps the end's x and the start's y when the line is at least as wide as it is high,
  // otherwise the start's x and the end's y.
  for (const Case& c : cases) EXPECT_EQ(getRotateBasePoint(s, c.e), c.base) << c.e.x() << "," << c.e.y();
}

TEST(CorrectionUtils, RotationAngleCarriesTheLineOntoItsLevel) {
  const QPointF s(200, 200);
  struct Case {
    const char* name;
    QPointF e;
    double degrees;  // positive: clockwise on screen
  } cases[] = {
      {"10 below, pointing right", polar(s, 10), -10},
      {"10 above, pointing right", polar(s, -10), 10},
      {"drawn right to left, left end 10 lower", polar(s, 170), 10},
      {"drawn right to left, left end 10 higher", polar(s, -170), -10},
      {"45 degrees goes level", s + QPointF(100, 100), -45},
      {"steep line stands up", polar(s, 80), 10},
      {"steep line drawn upwards", polar(s, -100), 10},
      {"already level", polar(s, 0), 0},
      {"no length", s, 0},
  };
  // The turn goes to the closest of the four axis directions, so drawing a line backwards does not
  // flip the picture: 170 goes on to 180, a turn of +10, and not back to 0.
  for (const Case& c : cases) EXPECT_NEAR(calculateRotationAngle(s, c.e) / kDeg, c.degrees, 1e-9) << c.name;
}

TEST(CorrectionUtils, TargetRectangleUsesTheLongerEdgesAroundTheMeanPoint) {
  // Top edge 200 long, bottom edge 300; left and right edges 100 high.
  const std::array<QPointF, 4> trapezoid = {QPointF(150, 100), QPointF(350, 100), QPointF(400, 200), QPointF(100, 200)};
  const auto r = calcSrcRectPts(trapezoid);
  const double h = std::hypot(50, 100);  // the slanted sides are longer than their height
  // The mean of the corners is (250, 150). The longer of the horizontal edges, 300, gives 150 to
  // each side of it, and the corners run clockwise from the top left.
  EXPECT_EQ(r[0], QPointF(250 - 150, 150 - h / 2));
  EXPECT_EQ(r[1], QPointF(250 + 150, 150 - h / 2));
  EXPECT_EQ(r[2], QPointF(250 + 150, 150 + h / 2));
  EXPECT_EQ(r[3], QPointF(250 - 150, 150 + h / 2));

  const std::array<QPointF, 4> rect = {QPointF(0, 0), QPointF(40, 0), QPointF(40, 30), QPointF(0, 30)};
  EXPECT_EQ(calcSrcRectPts(rect), rect);
}
