#pragma once
// Transforms the document tests build their views from.

#include <QPointF>

#include "draw_engine/affine_transform.h"

// Scales by `s` about the origin, then moves by `d`.
inline AffineTransform scaleThenMove(double s, QPointF d) {
  AffineTransform t;
  t.scale(s, s);
  t.leftTranslate(d);
  return t;
}
