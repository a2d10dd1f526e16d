#pragma once
// Rectangle helpers. Pure functions; any thread.

#include <QPointF>
#include <QRectF>
#include <vector>

struct MinRect {
  // The smallest axis-aligned rectangle holding every point (plain comparisons, so a NaN coordinate
  // widens nothing past the first point). Throws std::out_of_range for an empty list.
  static QRectF fromOffsetList(const std::vector<QPointF>& points);
};
