/*
 * Finds the bounds in one pass, widening from the first point: (1, 5) and (4, 2) give left 1, top
 * 2, width 3, height 3.
 */
#include "utils/rect_ext.h"

#include <stdexcept>

QRectF MinRect::fromOffsetList(const std::vector<QPointF>& points) {
  if (points.empty()) throw std::out_of_range("MinRect.fromOffsetList: no points");
  double minX = points.front().x(), maxX = minX, minY = points.front().y(), maxY = minY;
  for (const QPointF& p : points) {
    if (p.x() < minX) minX = p.x();
    if (p.x() > maxX) maxX = p.x();
    if (p.y() < minY) minY = p.y();
    if (p.y() > maxY) maxY = p.y();
  }
  return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}
