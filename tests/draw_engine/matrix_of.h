#pragma once
// The matrix that toQTransform turns into `t`: QTransform's m13/m23 carry the perspective terms m3/m7, m33 m15.

#include <QTransform>

#include "draw_engine/affine_transform.h"

inline AffineTransform::Matrix matrixOf(const QTransform& t) {
  AffineTransform::Matrix m = AffineTransform::identityMatrix();
  m[0] = t.m11();
  m[1] = t.m12();
  m[3] = t.m13();
  m[4] = t.m21();
  m[5] = t.m22();
  m[7] = t.m23();
  m[12] = t.m31();
  m[13] = t.m32();
  m[15] = t.m33();
  return m;
}
