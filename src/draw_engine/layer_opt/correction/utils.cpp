/*
 * Computes in view space how far a reference line must turn to be level, and which upright
 * rectangle a quadrilateral should fill.
 */
#include "draw_engine/layer_opt/correction/utils.h"

#include <cmath>

#include "draw_engine/layer_opt/utils/points_opt.h"

namespace {
double length(QPointF d) { return std::hypot(d.x(), d.y()); }
}  // namespace

QPointF getRotateBasePoint(QPointF s, QPointF e) {
  if (std::abs(e.x() - s.x()) >= std::abs(e.y() - s.y())) return {e.x(), s.y()};
  return {s.x(), e.y()};
}

double calculateRotationAngle(QPointF s, QPointF e) {
  const QPointF b = getRotateBasePoint(s, e);
  const QPointF toBase = b - s, toEnd = e - s;
  // For s (0, 0) and e (-100, -10) the angles are pi and about -3.04; their difference, 6.18, is
  // wrapped below to about -0.10.
  double angle = std::atan2(toBase.y(), toBase.x()) - std::atan2(toEnd.y(), toEnd.x());
  if (!std::isfinite(angle)) return 0.0;
  // The same turn, the short way round.
  if (angle > M_PI) angle -= 2 * M_PI;
  if (angle <= -M_PI) angle += 2 * M_PI;
  return angle;
}

std::array<QPointF, 4> calcSrcRectPts(const std::array<QPointF, 4>& p) {
  const QPointF c = calcCenter({p.begin(), p.end()});
  // With a top edge of 80 and a bottom edge of 100 the width is 100.
  const double w = std::max(length(p[1] - p[0]), length(p[2] - p[3]));
  const double h = std::max(length(p[3] - p[0]), length(p[2] - p[1]));
  return {QPointF(c.x() - w / 2, c.y() - h / 2), QPointF(c.x() + w / 2, c.y() - h / 2),
          QPointF(c.x() + w / 2, c.y() + h / 2), QPointF(c.x() - w / 2, c.y() + h / 2)};
}
