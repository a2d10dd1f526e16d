/*
 * Checks how AffineTransform composes, inverts, stores and refuses 4x4 matrices. Values lie in
 * column order, with the translation in slots 12 and 13 and the perspective terms in slots 3 and
 * 7. Left operations act in outer space after the current mapping, translate and rightMulMatrix in
 * inner space before it, and many expected points follow from that order. Changing calls return
 * whether they took effect.
 */
#include "draw_engine/affine_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "matrix_of.h"
#include "points.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The result of scale is dropped, so s must be finite and non-zero; a refused scale would hand
// back the identity.
AffineTransform scaled(double s) {
  AffineTransform t;
  t.scale(s, s);
  return t;
}

}  // namespace

TEST(AffineTransform, NewTransformIsIdentityBothWays) {
  AffineTransform t;
  EXPECT_EQ(t.matrix(), AffineTransform::identityMatrix());
  for (QPointF p : {QPointF(0, 0), QPointF(-12.5, 7), QPointF(1e6, -3e5)}) {
    EXPECT_EQ(t.transform(p), p);
    EXPECT_EQ(t.invTransform(p), p);
  }
}

// The origin goes to (0, 5) by the inner shift, to (0, 10) by the scale and to (10, 10) by the
// outer shift.
TEST(AffineTransform, OuterTranslationIsNotScaledInnerOneIs) {
  AffineTransform t = scaled(2);
  t.leftTranslate(QPointF(10, 0));
  t.translate(QPointF(0, 5));
  expectNear(t.transform(QPointF(0, 0)), QPointF(10, 10));
  expectNear(t.invTransform(QPointF(10, 10)), QPointF(0, 0));
}

TEST(AffineTransform, MatrixMultiplicationOrder) {
  // leftMul applies the new matrix after the old one, rightMul before it.
  AffineTransform::Matrix shift = AffineTransform::identityMatrix();
  shift[12] = 3;
  AffineTransform left = scaled(2), right = scaled(2);
  // On the left, (1, 1) is doubled to (2, 2), then shifted to (5, 2); on the right it is shifted
  // to (4, 1) first, then doubled to (8, 2).
  left.leftMulMatrix(shift);
  right.rightMulMatrix(shift);
  expectNear(left.transform(QPointF(1, 1)), QPointF(5, 2));
  expectNear(right.transform(QPointF(1, 1)), QPointF(8, 2));
}

TEST(AffineTransform, ScaleAboutCenter) {
  AffineTransform t;
  // Doubling alone sends the centre to (100, 100), so scale adds an outer shift of 50 - 2 * 50 =
  // -50 per axis.
  t.scale(2, 2, {.center = QPointF(50, 50)});
  expectNear(t.transform(QPointF(50, 50)), QPointF(50, 50));
  expectNear(t.transform(QPointF(0, 0)), QPointF(-50, -50));
}

TEST(AffineTransform, ScaleHandsTheCorrectionToTranslateFunc) {
  AffineTransform t;
  std::optional<QPointF> asked;
  t.scale(2, 2, {.center = QPointF(50, 50), .translateFunc = [&](QPointF d) { asked = d; }});
  ASSERT_TRUE(asked);
  expectNear(*asked, QPointF(-50, -50));
  // Nothing applied: the scale stays about the outer origin.
  expectNear(t.transform(QPointF(50, 50)), QPointF(100, 100));

  AffineTransform half;
  // The callback decides how much of the shift to apply: half of it leaves the centre at 100 - 25
  // = 75.
  half.scale(2, 2, {.center = QPointF(50, 50), .translateFunc = [&](QPointF d) { half.leftTranslate(d / 2); }});
  expectNear(half.transform(QPointF(50, 50)), QPointF(75, 75));
}

TEST(AffineTransform, FitToRectCentresTheSize) {
  struct Case {
    QSizeF size;
    QRectF rect;
    QPointF origin, farCorner;
  };
  // The smaller side ratio sets the scale and spare room is split evenly. For 100 x 50 in a 200 x
  // 200 rect, min(2, 4) = 2 gives 200 x 100, so the top sits at 20 + 100 / 2 = 70.
  const Case cases[] = {
      {{100, 50}, QRectF(QPointF(10, 20), QPointF(210, 220)), {10, 70}, {210, 170}},
      {{50, 100}, QRectF(QPointF(10, 20), QPointF(210, 220)), {60, 20}, {160, 220}},
      {{2048, 2048}, QRectF(12, 12, 776, 576), {112, 12}, {688, 588}},
  };
  for (const Case& c : cases) {
    AffineTransform t;
    t.leftTranslate(QPointF(999, 999));  // replaced, not combined
    ASSERT_TRUE(t.fitToRect(c.size, c.rect));
    expectNear(t.transform(QPointF(0, 0)), c.origin);
    expectNear(t.transform(QPointF(c.size.width(), c.size.height())), c.farCorner);
  }
}

TEST(AffineTransform, PerspectiveTermsDivide) {
  AffineTransform::Matrix m = AffineTransform::identityMatrix();
  // This adds 0.001 * x to the divisor, so x = 1000 is divided by 2.
  m[3] = 0.001;
  AffineTransform t(m);
  expectNear(t.transform(QPointF(1000, 0)), QPointF(500, 0));
  expectNear(t.invTransform(QPointF(500, 0)), QPointF(1000, 0));
  m = AffineTransform::identityMatrix();
  m[7] = 0.002;
  expectNear(AffineTransform::transformByMatrix(m, QPointF(10, 500)), QPointF(5, 250));
}

TEST(AffineTransform, InverseOfAGeneralMatrix) {
  AffineTransform::Matrix m = {1.5, 0.3, 0, 0.0004, -0.2, 2.0, 0, 0.0007, 0, 0, 1, 0, 40, -25, 0, 1};
  AffineTransform t(m);
  for (QPointF p : {QPointF(0, 0), QPointF(120, 30), QPointF(-50, 400)})
    expectNear(t.invTransform(t.transform(p)), p, 1e-7);
}

TEST(AffineTransform, QTransformCarriesTheSameMapping) {
  AffineTransform::Matrix m = {1.5, 0.3, 0, 0.0004, -0.2, 2.0, 0, 0.0007, 0, 0, 1, 0, 40, -25, 0, 1};
  AffineTransform t(m);
  // QTransform is 3x3, so the third row and column drop out; here they match the identity's, so
  // all sixteen values can come back.
  const QTransform q = t.toQTransform();
  EXPECT_FALSE(q.isAffine());
  for (QPointF p : {QPointF(0, 0), QPointF(120, 30), QPointF(-50, 400)}) expectNear(q.map(p), t.transform(p), 1e-9);
  EXPECT_EQ(matrixOf(q), m);
}

TEST(AffineTransform, RotatePointsTurnsClockwiseOnAYDownScreen) {
  std::vector<QPointF> pts = {QPointF(20, 10), QPointF(10, 10)};
  AffineTransform::rotatePoints(pts, QPointF(10, 10), M_PI / 2);
  expectNear(pts[0], QPointF(10, 20));  // right of the centre goes below it
  expectNear(pts[1], QPointF(10, 10));
}

// The turn comes before scale and shift: (1, 0) becomes (0, 1), then (0, 2), then (5, 7).
TEST(AffineTransform, RotationNoPerspectiveTurnsTheInnerSpace) {
  AffineTransform t = scaled(2);
  t.leftTranslate(QPointF(5, 5));
  t.rotationNoPerspective(M_PI / 2);
  expectNear(t.transform(QPointF(1, 0)), QPointF(5, 7));
  expectNear(t.transform(QPointF(0, 0)), QPointF(5, 5));
}

// The centre is in outer space, so the expected corners are the old mapping's output turned about
// it. Both loops must list the corners in the same order, since i pairs them up.
TEST(AffineTransform, RotationSolvesTheTurnedCorners) {
  const QRectF rect(0, 0, 200, 100);
  struct Case {
    double angle;
    QPointF center;
  };
  for (const Case& c : {Case{0.0, QPointF(37, -12)}, Case{M_PI / 2, QPointF(100, 50)}, Case{0.3, QPointF(0, 0)}}) {
    AffineTransform t = scaled(1.5);
    t.leftTranslate(QPointF(30, 40));
    const AffineTransform before = t;
    ASSERT_TRUE(t.rotation(c.angle, rect, c.center)) << c.angle;
    std::vector<QPointF> expected;
    for (QPointF p : {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()})
      expected.push_back(before.transform(p));
    AffineTransform::rotatePoints(expected, c.center, c.angle);
    int i = 0;
    for (QPointF p : {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()})
      expectNear(t.transform(p), expected[i++], 1e-2);
  }
}

TEST(AffineTransform, BufferRoundTripAndByteForm) {
  AffineTransform identity;
  const QByteArray bytes = identity.toBuffer();
  ASSERT_EQ(bytes.size(), 128);
  const QByteArray one = QByteArray::fromHex("000000000000F03F");
  // Values 0, 5, 10 and 15 lie on the diagonal.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bytes.mid(k * 8, 8), k % 5 == 0 ? one : QByteArray(8, '\0')) << "value " << k;

  AffineTransform::Matrix m = {1.5, 0.3, 0, 0.0004, -0.2, 2.0, 0, 0.0007, 0, 0, 1, 0, 40, -25, 0, 1};
  AffineTransform a(m), b;
  // Bytes past the first 128 are ignored.
  ASSERT_TRUE(b.copyFromBuffer(a.toBuffer() + QByteArray("trailing")));
  EXPECT_EQ(b.matrix(), m);
}

TEST(AffineTransform, ShortBufferIsARangeError) {
  AffineTransform t = scaled(3);
  // One byte short throws instead of returning false, and the old matrix stays.
  EXPECT_THROW(t.copyFromBuffer(QByteArray(127, '\0')), std::out_of_range);
  EXPECT_EQ(t, scaled(3));
}

TEST(AffineTransform, CopiesDoNotShareTheMatrix) {
  AffineTransform a = scaled(2), b;
  b.copyFrom(a);
  // If the two shared storage, this shift would move b's point to (7, 7).
  a.leftTranslate(QPointF(5, 5));
  expectNear(b.transform(QPointF(1, 1)), QPointF(2, 2));
}

// A change that would leave a matrix that is not finite or not invertible is refused whole.
TEST(AffineTransform, UnusableChangesLeaveTheOldMatrix) {
  AffineTransform::Matrix nanMatrix = AffineTransform::identityMatrix();
  nanMatrix[12] = kNaN;
  AffineTransform::Matrix singular = AffineTransform::identityMatrix();
  // The first column is now all zero, so x is lost and no inverse exists.
  singular[0] = 0;
  QByteArray nanBytes = AffineTransform().toBuffer();
  const double inf = kInf;
  // Value 13, the y translation, starts at byte 104.
  std::memcpy(nanBytes.data() + 13 * 8, &inf, 8);

  struct Case {
    const char* name;
    std::function<bool(AffineTransform&)> change;
  };
  const Case cases[] = {
      {"scale by zero", [](AffineTransform& t) { return t.scale(0, 1); }},
      {"scale by NaN", [](AffineTransform& t) { return t.scale(kNaN, kNaN, {.center = QPointF(1, 1)}); }},
      {"scale by infinity", [](AffineTransform& t) { return t.scale(kInf, kInf); }},
      {"translate by NaN", [](AffineTransform& t) { return t.leftTranslate(QPointF(kNaN, 0)); }},
      {"inner translate by infinity", [](AffineTransform& t) { return t.translate(QPointF(0, kInf)); }},
      {"multiply by NaN matrix", [&](AffineTransform& t) { return t.leftMulMatrix(nanMatrix); }},
      {"multiply by singular matrix", [&](AffineTransform& t) { return t.rightMulMatrix(singular); }},
      {"set singular matrix", [&](AffineTransform& t) { return t.setMatrix(singular); }},
      {"fit a zero size", [](AffineTransform& t) { return t.fitToRect(QSizeF(0, 0), QRectF(0, 0, 100, 100)); }},
      {"fit into an empty rect", [](AffineTransform& t) { return t.fitToRect(QSizeF(10, 10), QRectF()); }},
      {"rotate by NaN", [](AffineTransform& t) { return t.rotation(kNaN, QRectF(0, 0, 10, 10), QPointF()); }},
      {"rotate a zero-size rect", [](AffineTransform& t) { return t.rotation(0.5, QRectF(), QPointF()); }},
      {"turn by infinity", [](AffineTransform& t) { return t.rotationNoPerspective(kInf); }},
      {"stored infinity", [&](AffineTransform& t) { return t.copyFromBuffer(nanBytes); }},
  };
  for (const Case& c : cases) {
    // Starting from a scale and a shift, not the identity, makes a wrongful reset show up as well
    // as a partial change.
    AffineTransform t = scaled(2);
    t.leftTranslate(QPointF(7, -3));
    const AffineTransform before = t;
    EXPECT_FALSE(c.change(t)) << c.name;
    EXPECT_EQ(t, before) << c.name;
  }
  // A constructor has no earlier matrix to keep and no result to return, so it throws.
  EXPECT_THROW(AffineTransform{singular}, std::invalid_argument);
}

// The two scales multiply to 1e-8, so a coarse fixed cut-off on the determinant would reject this
// zoom. Rounding near 5000 is about 1e-12 and the inverse enlarges it 10000 times, still well
// inside the 1e-6 tolerance.
TEST(AffineTransform, TinyButRegularZoomIsKept) {
  AffineTransform t;
  EXPECT_TRUE(t.scale(1e-4, 1e-4));
  EXPECT_TRUE(t.leftTranslate(QPointF(5000, 5000)));
  expectNear(t.invTransform(t.transform(QPointF(3, 4))), QPointF(3, 4), 1e-6);
}
