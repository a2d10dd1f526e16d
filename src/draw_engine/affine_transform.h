#pragma once
// A plane mapping held in a 4x4 matrix, mapped with a perspective divide. UI thread only.

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The matrix is stored column by column: value k is the element in row k % 4, column k / 4.
// Only rows and columns 0, 1 and 3 take part in mapping a point; the z row and column are carried along.
//
// Every change is checked before it is kept: a change that would make the matrix non-finite or
// singular is refused (the call returns false) and the old matrix stays in place.
class AffineTransform {
 public:
  using Matrix = std::array<double, 16>;

  static constexpr Matrix identityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

  AffineTransform() = default;
  explicit AffineTransform(const Matrix& m);

  const Matrix& matrix() const { return matrix_; }
  // Replaces the matrix by a copy of m.
  bool setMatrix(const Matrix& m);

  QPointF transform(QPointF p) const { return transformByMatrix(matrix_, p); }
  static QPointF transformByMatrix(const Matrix& m, QPointF p) {
    const double x = p.x(), y = p.y();
    const double w = m[3] * x + m[7] * y + m[15];
    return {(m[0] * x + m[4] * y + m[12]) / w, (m[1] * x + m[5] * y + m[13]) / w};
  }
  QPointF invTransform(QPointF p) const;

  // M <- T(d) * M: moves the image of everything by d in the outer space.
  bool leftTranslate(QPointF d);
  // M <- M * T(d): moves by d in the inner space.
  bool translate(QPointF d);
  bool leftMulMatrix(const Matrix& a);
  bool rightMulMatrix(const Matrix& a);

  struct ScaleOpt {
    std::optional<QPointF> center = std::nullopt;     // outer space
    std::function<void(QPointF)> translateFunc = {};  // decides how much of the correction to apply
  };
  // Scales in the outer space, about `center` when given.
  bool scale(double sx, double sy, const ScaleOpt& opt);
  bool scale(double sx, double sy) { return scale(sx, sy, ScaleOpt{}); }

  // Turns the image of `rect` (inner space) about `center` (outer space) by `angle` radians, clockwise on
  // a y-down screen. The matrix is replaced by the perspective matrix solved from the four corners.
  bool rotation(double angle, const QRectF& rect, QPointF center);
  static void rotatePoints(std::vector<QPointF>& points, QPointF center, double angle);
  // M <- M * Rz(angle).
  bool rotationNoPerspective(double angle);
  // Uniform scale and offset that fit `size`, centred, into `rect`.
  bool fitToRect(QSizeF size, const QRectF& rect);

  void copyFrom(const AffineTransform& other) { matrix_ = other.matrix_; }
  // Reads the first 16 little-endian binary64 values; throws std::out_of_range on a shorter buffer.
  bool copyFromBuffer(const QByteArray& buffer);
  // 128 bytes: the 16 values in storage order, little-endian binary64.
  QByteArray toBuffer() const;

  // For painting: QTransform's m13/m23 carry the perspective terms m3/m7 and m33 carries m15.
  QTransform toQTransform() const;

  // A matrix that may be kept: every value finite and the mapping part invertible.
  static bool isUsable(const Matrix& m);
  static Matrix multiply(const Matrix& a, const Matrix& b);  // a * b: b first, then a
  static std::optional<Matrix> inverse(const Matrix& m);

  friend bool operator==(const AffineTransform& a, const AffineTransform& b) { return a.matrix_ == b.matrix_; }

 private:
  Matrix matrix_ = identityMatrix();
};
