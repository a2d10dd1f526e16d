/*
 * Plain geometry on points for handles and quads: bounds, centre, a convexity test and a hit test.
 * The functions keep no state and depend on their arguments and constants. isProperQuad looks at
 * the turn at each corner, and isDistanceLessThanWidth compares the distance to a segment with a
 * fixed width.
 */
#include "draw_engine/layer_opt/utils/points_opt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

double cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }

double pointToPointDistance(QPointF p, QPointF q) { return std::hypot(p.x() - q.x(), p.y() - q.y()); }

std::array<double, 4> cornerCrosses(QPointF p0, QPointF p1, QPointF p2, QPointF p3) {
  return {cross(p1 - p0, p2 - p1), cross(p2 - p1, p3 - p2), cross(p3 - p2, p0 - p3), cross(p0 - p3, p1 - p0)};
}

}  // namespace

void calculateBoundingRect(const std::vector<QPointF>& points, std::vector<QPointF>& out) {
  // The corners are written by index, so out must already have four elements; further ones are
  // left alone.
  if (out.size() < 4) throw std::invalid_argument("calculateBoundingRect needs four output points");
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The inverted infinities let the first point replace all four limits. An empty list leaves them
  // as they are.
  double minX = inf, minY = inf, maxX = -inf, maxY = -inf;
  for (const QPointF& p : points) {
    if (p.x() < minX) minX = p.x();
    if (p.y() < minY) minY = p.y();
    if (p.x() > maxX) maxX = p.x();
    if (p.y() > maxY) maxY = p.y();
  }
  out[0] = QPointF(minX, minY);
  out[1] = QPointF(maxX, minY);
  out[2] = QPointF(maxX, maxY);
  out[3] = QPointF(minX, maxY);
}

bool isProperQuad(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double minEdge) {
  const QPointF p[4] = {p0, p1, p2, p3};
  double longest = 0;
  for (int i = 0; i < 4; ++i) {
    const double edge = pointToPointDistance(p[i], p[(i + 1) % 4]);
    // Written as a negated >= so that a NaN minEdge is refused too.
    if (!std::isfinite(edge) || !(edge >= minEdge)) return false;
    longest = std::max(longest, edge);
  }
  // A cross product this small against the edge lengths is three corners on a line, up to rounding.
  const double tolerance = 1e-9 * longest * longest;
  const auto c = cornerCrosses(p0, p1, p2, p3);
  // The quad passes only if all four corners turn the same way, in either direction. A dent or
  // crossed edges mix the signs. With a longest edge of 1000, a cross product within ±0.001 counts
  // as flat and fails.
  bool allPositive = true, allNegative = true;
  for (double v : c) {
    if (!(v > tolerance)) allPositive = false;
    if (!(v < -tolerance)) allNegative = false;
  }
  return allPositive || allNegative;
}

QPointF calcCenter(const std::vector<QPointF>& points) {
  double x = 0, y = 0;
  for (const QPointF& p : points) {
    x += p.x();
    y += p.y();
  }
  // points must not be empty, as 0 / 0 gives NaN.
  const double n = static_cast<double>(points.size());
  return {x / n, y / n};
}

double pointToSegmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  QPointF closest = a;
  const double dd = QPointF::dotProduct(d, d);
  // When a and b coincide there is no direction to project on, and the distance to a is used.
  // Otherwise t is held to the segment: for a (0, 0), b (10, 0) and p (13, 4), t falls from 1.3 to
  // 1 and the distance is 5.
  if (dd != 0) {
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / dd, 0.0, 1.0);
    closest = a + t * d;
  }
  return pointToPointDistance(p, closest);
}

bool isDistanceLessThanWidth(QPointF p, QPointF a, QPointF b) {
  // A distance exactly equal to the width still counts as a hit.
  return pointToSegmentDistance(p, a, b) <= kHandleHitWidth;
}
