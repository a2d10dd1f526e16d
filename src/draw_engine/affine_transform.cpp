/*
 * Composes, checks and inverts the 4x4 matrix behind a plane mapping. The multiplying edits build
 * a small matrix, join it to matrix_ with multiply and hand the product to setMatrix, which asks
 * isUsable before it stores anything. rotation and copyFromBuffer end in setMatrix too, while
 * fitToRect works on a fresh transform and takes over its already checked matrix. The side on
 * which a new factor stands decides the space it acts in: on the left it follows the existing
 * mapping, on the right it comes before it.
 */
#include "draw_engine/affine_transform.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "kesta/kesta_utils.h"

namespace {

using Matrix = AffineTransform::Matrix;

// With column-major storage, row 1 of column 3 is m[3 * 4 + 1] = m[13], the y offset.
double& at(Matrix& m, int row, int col) { return m[col * 4 + row]; }
double at(const Matrix& m, int row, int col) { return m[col * 4 + row]; }

Matrix translationMatrix(QPointF d) {
  Matrix t = AffineTransform::identityMatrix();
  t[12] = d.x();
  t[13] = d.y();
  return t;
}

bool allFinite(const Matrix& m) {
  for (double v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// A constructor cannot answer false, so a refused matrix becomes an exception here.
AffineTransform::AffineTransform(const Matrix& m) {
  if (!setMatrix(m)) throw std::invalid_argument("AffineTransform: matrix is not finite or not invertible");
}

bool AffineTransform::setMatrix(const Matrix& m) {
  if (!isUsable(m)) return false;
  matrix_ = m;
  return true;
}

QPointF AffineTransform::invTransform(QPointF p) const {
  // matrix_ is the identity or has passed isUsable, which demands this same inverse, so inv holds
  // a value here. It is computed anew on each call; for many points, one inverse used with
  // transformByMatrix saves the repetition.
  const auto inv = inverse(matrix_);
  return transformByMatrix(inv ? *inv : matrix_, p);
}

// With a matrix that scales by 2, d = (10, 0) shifts the result by 10 here but by 20 in translate,
// where the shift is scaled too.
bool AffineTransform::leftTranslate(QPointF d) { return leftMulMatrix(translationMatrix(d)); }

bool AffineTransform::translate(QPointF d) { return rightMulMatrix(translationMatrix(d)); }

bool AffineTransform::leftMulMatrix(const Matrix& a) { return setMatrix(multiply(a, matrix_)); }

bool AffineTransform::rightMulMatrix(const Matrix& a) { return setMatrix(multiply(matrix_, a)); }

bool AffineTransform::scale(double sx, double sy, const ScaleOpt& opt) {
  std::optional<QPointF> q;
  // The inner point under the centre must be found before the matrix changes; afterwards it shows
  // how far the scaling has moved that point.
  if (opt.center) q = invTransform(*opt.center);
  Matrix s = identityMatrix();
  s[0] = sx;
  s[5] = sy;
  if (!leftMulMatrix(s)) return false;
  if (!opt.center) return true;
  // From the identity, scaling by 2 about (100, 50) sends q to (200, 100), so d is (-100, -50) and
  // brings it back to the centre.
  const QPointF d = *opt.center - transform(*q);
  // Without a finite image of the centre there is no correction to apply; the scaling itself is
  // already kept, so the answer stays true.
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return true;
  if (opt.translateFunc)
    opt.translateFunc(d);
  else
    leftTranslate(d);
  return true;
}

bool AffineTransform::rotation(double angle, const QRectF& rect, QPointF center) {
  if (!std::isfinite(angle) || !std::isfinite(center.x()) || !std::isfinite(center.y())) return false;
  // corners and targets must stay in the same order: entry n of targets is the turned image of
  // entry n of corners.
  const std::array<QPointF, 4> corners = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
  std::vector<QPointF> targets;
  targets.reserve(4);
  for (const QPointF& c : corners) targets.push_back(transform(c));
  rotatePoints(targets, center, angle);
  try {
    return setMatrix(getPerspectiveTransform(corners, {targets[0], targets[1], targets[2], targets[3]}));
  } catch (const std::exception&) {
    return false;  // no solution for these corners: keep the old matrix
  }
}

void AffineTransform::rotatePoints(std::vector<QPointF>& points, QPointF center, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (QPointF& p : points) {
    // A quarter turn of (1, 0) about the origin gives (0, 1), which points down on a y-down
    // screen, hence clockwise.
    const double x = p.x() - center.x(), y = p.y() - center.y();
    p = QPointF(x * c - y * s + center.x(), x * s + y * c + center.y());
  }
}

bool AffineTransform::rotationNoPerspective(double angle) {
  Matrix r = identityMatrix();
  const double c = std::cos(angle), s = std::sin(angle);
  // Entries 0 and 1 belong to the first column, so the x axis goes to (cos, sin). As a right
  // factor this turns about the inner origin; a non-finite angle yields NaN, which setMatrix
  // refuses.
  r[0] = c;
  r[1] = s;
  r[4] = -s;
  r[5] = c;
  return rightMulMatrix(r);
}

bool AffineTransform::fitToRect(QSizeF size, const QRectF& rect) {
  // The smaller ratio keeps all of size inside rect. A 200x100 size in a 400x400 rect at the
  // origin gives s = min(2, 4) = 2 and the offset (0, 100).
  const double s = std::min(rect.width() / size.width(), rect.height() / size.height());
  const QPointF offset((rect.width() - size.width() * s) / 2 + rect.left(),
                       (rect.height() - size.height() * s) / 2 + rect.top());
  AffineTransform fitted;
  // The offset is in rect's units, so it must follow the scaling; the other order would multiply
  // it by s. matrix_ is touched after both steps have succeeded.
  if (!fitted.scale(s, s) || !fitted.leftTranslate(offset)) return false;
  matrix_ = fitted.matrix_;
  return true;
}

bool AffineTransform::copyFromBuffer(const QByteArray& buffer) {
  if (buffer.size() < 128) throw std::out_of_range("AffineTransform: matrix buffer shorter than 128 bytes");
  Matrix m;
  // Bytes past the first 128 are ignored. A long enough buffer with an unusable matrix gives false
  // and leaves matrix_ alone.
  for (int k = 0; k < 16; ++k) m[k] = qFromLittleEndian<double>(buffer.constData() + k * 8);
  return setMatrix(m);
}

QByteArray AffineTransform::toBuffer() const {
  QByteArray out(128, Qt::Uninitialized);
  for (int k = 0; k < 16; ++k) qToLittleEndian<double>(matrix_[k], out.data() + k * 8);
  return out;
}

QTransform AffineTransform::toQTransform() const {
  const Matrix& m = matrix_;
  // QTransform multiplies row vectors, so its first row is the first column here without z: values
  // 0, 1 and 3.
  return QTransform(m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]);
}

bool AffineTransform::isUsable(const Matrix& m) {
  if (!allFinite(m)) return false;
  // The mapping part (rows and columns 0, 1, 3) must be invertible and not close to singular.
  // Measured against the column lengths, so the test does not depend on the zoom.
  const double a = m[0], b = m[4], c = m[12];
  const double d = m[1], e = m[5], f = m[13];
  const double g = m[3], h = m[7], i = m[15];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  const double n0 = std::hypot(a, d, g), n1 = std::hypot(b, e, h), n2 = std::hypot(c, f, i);
  const double norms = n0 * n1 * n2;
  // For a uniform scale of 1e-7, det and norms are both 1e-14 and their ratio is 1, so tiny zooms
  // pass. An offset lengthens the third column: without turn or perspective, the ratio falls to
  // the limit at offsets of about 1e12. The negated comparisons also turn away NaN.
  if (!(norms > 0) || !std::isfinite(det) || !(std::abs(det) > 1e-12 * norms)) return false;
  // Points are mapped back with the full 4x4 inverse, z included, so that one must exist and be
  // finite as well.
  const auto inv = inverse(m);
  return inv && allFinite(*inv);
}

AffineTransform::Matrix AffineTransform::multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += at(a, row, k) * at(b, k, col);
      at(r, row, col) = sum;
    }
  return r;
}

std::optional<AffineTransform::Matrix> AffineTransform::inverse(const Matrix& m) {
  // Cofactor expansion; the layout (column-major) does not change the formulas of the inverse.
  Matrix inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
  // Up to here inv holds undivided cofactors. Its first row times the first column of m gives the
  // determinant, so this must come before the division.
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  for (double& v : inv) v /= det;
  return inv;
}
