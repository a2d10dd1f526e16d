/*
 * Checks the 4 × 5 colour matrices that ColorFilterAddons builds, their product in Matrix5 and the
 * pixel work of ColorFilter. A builder returns 20 numbers, Matrix5 extends them to 5 × 5 so that
 * they can be multiplied, and colorFilter().apply() runs the result over an image. Expected pixels
 * are premultiplied, whereas the matrix acts on the unpremultiplied colour. That is why offsets
 * shrink with alpha in the expected values.
 */
#include "draw_engine/layer_opt/adjust/color_filter_matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layer_opt/pixel_test_util.h"

namespace {

// Opaque, half transparent, transparent, opaque; premultiplied bytes.
const std::vector<Px> kFixture = {{200, 100, 50, 255}, {100, 50, 25, 128}, {0, 0, 0, 0}, {30, 220, 140, 255}};

// One builder call with its 20-entry matrix, row by row with the offset as the fifth entry, and
// the pixels it must produce.
struct BuilderCase {
  const char* name;
  std::vector<double> matrix;
  std::vector<Px> expected;  // premultiplied output of kFixture
};

// The half transparent pixel shows how alpha enters: brightness(0.35) adds 35 to an opaque red of
// 200, giving 235, but only 35 · 128 / 255 ≈ 17.6 to the premultiplied red of 100, giving 118.
// Results outside the range are clamped, as with green 220 + 35 = 255.
std::vector<BuilderCase> builderCases() {
  using A = ColorFilterAddons;
  return {
      {"brightness(0.35)",
       A::brightness(0.35),
       {{235, 135, 85, 255}, {118, 68, 43, 128}, {0, 0, 0, 0}, {65, 255, 175, 255}}},
      {"brightness(-0.35)",
       A::brightness(-0.35),
       {{111, 11, 0, 255}, {55, 5, 0, 128}, {0, 0, 0, 0}, {0, 131, 51, 255}}},
      {"contrast(0.1)", A::contrast(0.1), {{216, 94, 33, 255}, {108, 47, 16, 128}, {0, 0, 0, 0}, {8, 240, 143, 255}}},
      {"contrast(-0.3)",
       A::contrast(-0.3),
       {{167, 113, 86, 255}, {84, 57, 43, 128}, {0, 0, 0, 0}, {75, 178, 134, 255}}},
      {"saturation(0.3)", A::saturation(0.3), {{255, 76, 0, 255}, {128, 38, 0, 128}, {0, 0, 0, 0}, {0, 255, 127, 255}}},
      {"saturation(-1)",
       A::saturation(-1),
       {{127, 127, 127, 255}, {63, 63, 63, 128}, {0, 0, 0, 0}, {155, 155, 155, 255}}},
      {"hue(0.5)", A::hue(0.5), {{50, 146, 35, 255}, {25, 73, 18, 128}, {0, 0, 0, 0}, {140, 169, 255, 255}}},
      {"sepia(1)", A::sepia(1), {{165, 147, 114, 255}, {82, 73, 57, 128}, {0, 0, 0, 0}, {207, 185, 144, 255}}},
      {"grayscale()", A::grayscale(), {{118, 118, 118, 255}, {59, 59, 59, 128}, {0, 0, 0, 0}, {174, 174, 174, 255}}},
      {"colorOverlay(255,255,0,0.2)",
       A::colorOverlay(255, 255, 0, 0.2),
       {{109, 29, 40, 255}, {54, 14, 20, 128}, {0, 0, 0, 0}, {0, 125, 112, 255}}},
      {"rgbScale(1.2,0.5,1)",
       A::rgbScale(1.2, 0.5, 1),
       {{240, 50, 50, 255}, {120, 25, 25, 128}, {0, 0, 0, 0}, {36, 110, 140, 255}}},
      {"addictiveColor(50,30)",
       A::addictiveColor(50, 30),
       {{250, 100, 80, 255}, {125, 50, 40, 128}, {0, 0, 0, 0}, {80, 220, 170, 255}}},
  };
}

TEST(ColorFilterAddons, BuildersOnTwoByTwoFixture) {
  const QImage src = imageOf(2, 2, kFixture);
  for (const auto& c : builderCases()) {
    SCOPED_TRACE(c.name);
    // Guards the slice below, which takes the alpha row from entry 15 to the end.
    ASSERT_EQ(c.matrix.size(), 20u);
    // Every builder leaves alpha alone.
    EXPECT_EQ(std::vector<double>(c.matrix.begin() + 15, c.matrix.end()), (std::vector<double>{0, 0, 0, 1, 0}));
    const QImage out = Matrix5(c.matrix).colorFilter().apply(src);
    for (int i = 0; i < 4; ++i) {
      const Px got = pixelAt(out, i % 2, i / 2);
      // One level of slack covers rounding when colour is unpremultiplied and premultiplied again.
      // Pixel i lies at column i % 2 and row i / 2, the order of kFixture.
      EXPECT_LE(maxChannelDiff(got, c.expected[static_cast<size_t>(i)]), 1)
          << "pixel " << i << " got " << got << " want " << c.expected[static_cast<size_t>(i)];
    }
  }
}

TEST(ColorFilterAddons, KnownEntries) {
  using A = ColorFilterAddons;
  const auto b = A::brightness(0.35);
  EXPECT_DOUBLE_EQ(b[4], 35);
  EXPECT_DOUBLE_EQ(b[9], 35);
  EXPECT_DOUBLE_EQ(b[14], 35);
  // The two signs scale differently: a positive amount is multiplied by 100, a negative one by
  // 255, so −0.35 gives −89.25 and not −35.
  EXPECT_DOUBLE_EQ(A::brightness(-0.35)[4], -89.25);
  EXPECT_EQ(A::brightness(0), Matrix5::identity().matrix4List());

  EXPECT_DOUBLE_EQ(A::contrast(0)[0], 1);
  EXPECT_DOUBLE_EQ(A::contrast(0)[4], 0);
  EXPECT_NEAR(A::contrast(0.1)[0], 1.2201, 1e-4);
  // The offset is 128·(1 − F), which keeps the level 128 fixed: 128 · (1 − 1.2201) ≈ −28.18.
  EXPECT_NEAR(A::contrast(0.1)[4], -28.18, 1e-2);

  // s = 3x for positive amounts, x for negative ones; weights 0.3086, 0.6094, 0.082.
  EXPECT_NEAR(A::saturation(0.3)[0], 0.3086 * -0.9 + 1.9, 1e-12);
  EXPECT_NEAR(A::saturation(0.3)[1], 0.6094 * -0.9, 1e-12);
  EXPECT_NEAR(A::saturation(-0.3)[6], 0.6094 * 0.3 + 0.7, 1e-12);
  EXPECT_NEAR(A::saturation(-0.3)[2], 0.082 * 0.3, 1e-12);
  EXPECT_EQ(A::saturation(0), Matrix5::identity().matrix4List());
  EXPECT_EQ(A::hue(0), Matrix5::identity().matrix4List());

  // Offsets of the overlay are subtracted: white goes to (153, 153, 204).
  const auto o = A::colorOverlay(255, 255, 0, 0.2);
  for (int row = 0; row < 3; ++row) {
    // Applies one row to white by hand: 255 · 0.8 = 204, less 255 · 0.2 = 51 for red and green,
    // where the overlay colour is 255. Blue has an overlay of 0 and stays at 204.
    const double v = o[row * 5] * 255 + o[row * 5 + 1] * 255 + o[row * 5 + 2] * 255 + o[row * 5 + 4];
    EXPECT_NEAR(v, row < 2 ? 153 : 204, 1e-9);
  }
  // Green gets no offset.
  const auto add = A::addictiveColor(10, 20);
  EXPECT_DOUBLE_EQ(add[4], 10);
  EXPECT_DOUBLE_EQ(add[9], 0);
  EXPECT_DOUBLE_EQ(add[14], 20);
}

TEST(Matrix5, ConstructionKeepsOrExtendsTheList) {
  std::vector<double> twenty = ColorFilterAddons::sepia(0.5);
  const Matrix5 a(twenty);
  ASSERT_EQ(a.values().size(), 25u);
  // A 20-entry list gains the row 0 0 0 0 1, which carries the offsets unchanged through a
  // product.
  EXPECT_EQ(std::vector<double>(a.values().begin() + 20, a.values().end()), (std::vector<double>{0, 0, 0, 0, 1}));
  EXPECT_EQ(a.matrix4List(), twenty);

  std::vector<double> full = a.values();
  // The value 7 would be lost if the constructor rebuilt the last row instead of keeping it.
  full[24] = 7;  // a 25-entry list is used unchanged
  EXPECT_EQ(Matrix5(full).values(), full);

  EXPECT_THROW(Matrix5(std::vector<double>(19, 0.0)), std::logic_error);
  EXPECT_THROW(Matrix5(std::vector<double>(26, 0.0)), std::logic_error);
  EXPECT_THROW(ColorFilter(std::vector<double>(12, 0.0)), std::logic_error);
}

TEST(Matrix5, MultiplyAppliesTheRightHandSideFirst) {
  // A adds 100 to red; B doubles red. A × B on red r: 2r + 100; B × A: 2r + 200.
  Matrix5 ab(ColorFilterAddons::addictiveColor(100, 0));
  ab.multiplyMatrix(Matrix5(ColorFilterAddons::rgbScale(2, 1, 1)));
  EXPECT_DOUBLE_EQ(ab.at(0, 0), 2);
  EXPECT_DOUBLE_EQ(ab.at(0, 4), 100);

  Matrix5 ba(ColorFilterAddons::rgbScale(2, 1, 1));
  ba.multiplyMatrix(Matrix5(ColorFilterAddons::addictiveColor(100, 0)));
  EXPECT_DOUBLE_EQ(ba.at(0, 4), 200);

  Matrix5 id = Matrix5::identity();
  // The identity on the left must leave the other factor exactly as it was, offsets included.
  id.multiplyMatrix(ab);
  EXPECT_EQ(id, ab);
}

TEST(ColorFilter, IdentityKeepsPixelsAndTransparentStaysTransparent) {
  const QImage src = imageOf(2, 2, kFixture);
  EXPECT_TRUE(samePixels(Matrix5::identity().colorFilter().apply(src), src));

  // An alpha offset must not make a transparent pixel visible, and a strong brightness keeps it empty.
  std::vector<double> m = ColorFilterAddons::brightness(1);
  // Entry 19 is the offset of the alpha row. It lifts the half transparent pixel from 128 to 328,
  // clamped to 255, but must not touch the pixel whose alpha is 0.
  m[19] = 200;
  const QImage out = Matrix5(m).colorFilter().apply(src);
  EXPECT_EQ(pixelAt(out, 0, 1), (Px{0, 0, 0, 0}));
  // Colour stays within alpha (valid premultiplied) even when the matrix overshoots.
  const Px opaque = pixelAt(out, 0, 0);
  // brightness(1) adds 100: 200 becomes 300 and is clamped to 255, 100 becomes 200 and 50 becomes
  // 150.
  EXPECT_EQ(opaque, (Px{255, 200, 150, 255}));
  const Px half = pixelAt(out, 1, 0);
  EXPECT_EQ(half[3], 255);
}

TEST(ColorFilter, AcceptsOtherFormats) {
  QImage argb(1, 1, QImage::Format_ARGB32);
  // ARGB32 orders its bytes differently from the RGBA output, so three unequal channels would
  // reveal a swap. Only red gets the offset: 10 + 5 = 15.
  argb.setPixel(0, 0, qRgba(10, 20, 30, 255));
  const QImage out = Matrix5(ColorFilterAddons::addictiveColor(5, 0)).colorFilter().apply(argb);
  EXPECT_EQ(out.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(pixelAt(out, 0, 0), (Px{15, 20, 30, 255}));
  // A null image passes through as a null image and does not throw.
  EXPECT_TRUE(Matrix5::identity().colorFilter().apply(QImage()).isNull());
}

TEST(ColorFilter, NonFiniteMatrixIsRefused) {
  // contrast(259 / 255) divides by zero.
  const Matrix5 broken(ColorFilterAddons::contrast(259.0 / 255));
  EXPECT_THROW(broken.colorFilter().apply(imageOf(2, 2, kFixture)), std::logic_error);
}

}  // namespace
