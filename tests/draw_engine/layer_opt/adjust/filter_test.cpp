/*
 * Checks how slider positions from 0 to 100 map to colour matrices. Each filter function turns its
 * slider value into the amount for a ColorFilterAddons builder or computes the blend itself, and
 * returns a Matrix5. The tests cover the neutral positions, both ends of the range and some points
 * between.
 */
#include "draw_engine/layer_opt/adjust/filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares all 25 entries, so the added fifth row is checked as well.
void expectNear(const Matrix5& a, const Matrix5& b, double tol) {
  for (int i = 0; i < 25; ++i) EXPECT_NEAR(a.values()[size_t(i)], b.values()[size_t(i)], tol) << "entry " << i;
}

TEST(SliderMappings, NeutralPointsAreTheIdentity) {
  struct Case {
    const char* name;
    Matrix5 (*fn)(double);
    double neutral;
  };
  for (const Case& c : {Case{"brightness", filterBrightness, 50}, Case{"contrast", filterContrast, 50},
                        Case{"hue", filterHue, 50}, Case{"saturation", filterSaturation, 50},
                        Case{"sepia", filterSepia, 0}, Case{"greyscale", filterGreyscale, 0}}) {
    SCOPED_TRACE(c.name);
    expectNear(c.fn(c.neutral), Matrix5::identity(), 1e-12);
    // And off the neutral point they change something.
    const Matrix5 moved = c.fn(c.neutral == 50 ? 80 : 30);
    double diff = 0;
    for (int i = 0; i < 25; ++i) diff += std::abs(moved.values()[size_t(i)] - Matrix5::identity().values()[size_t(i)]);
    EXPECT_GT(diff, 0.01);
  }
}

TEST(SliderMappings, RangeEnds) {
  EXPECT_DOUBLE_EQ(filterBrightness(0).at(0, 4), -89.25);
  EXPECT_NEAR(filterBrightness(100).at(1, 4), 35, 1e-12);
  // The ends match contrast amounts of −0.3 and +0.3, so the factors 0.540 and 1.845 are not
  // symmetric around 1.
  EXPECT_NEAR(filterContrast(0).at(0, 0), 0.540, 1e-3);
  EXPECT_NEAR(filterContrast(100).at(2, 2), 1.845, 1e-3);
  // a = 0.7 at 0 and 1.9 at 100: the diagonal is 0.3086·(1 − a) + a for red.
  EXPECT_NEAR(filterSaturation(0).at(0, 0), 0.3086 * 0.3 + 0.7, 1e-12);
  EXPECT_NEAR(filterSaturation(100).at(0, 0), 0.3086 * -0.9 + 1.9, 1e-12);
  EXPECT_EQ(filterSepia(100).matrix4List(), ColorFilterAddons::sepia(1));
  // Full greyscale is the luma matrix on every colour row.
  expectNear(filterGreyscale(100), Matrix5(ColorFilterAddons::grayscale()), 1e-12);
}

TEST(SliderMappings, HueEndsAreBothHalfATurn) {
  // The ends are half a turn backwards and forwards from the neutral 50, which is the same
  // rotation.
  expectNear(filterHue(0), filterHue(100), 1e-9);
  expectNear(filterHue(100), Matrix5(ColorFilterAddons::hue(1)), 1e-12);
  // A quarter turn differs from both.
  EXPECT_GT(std::abs(filterHue(75).at(0, 0) - filterHue(100).at(0, 0)), 0.1);
}

TEST(SliderMappings, GreyscaleHalfWay) {
  const Matrix5 m = filterGreyscale(50);  // y = 0.5
  // The diagonal is w + (1 − w)·y and the other entries are w − w·y, with w the luma weight of the
  // column. At y = 0.5 red keeps 0.6063 of itself.
  EXPECT_NEAR(m.at(0, 0), 0.2126 + 0.7874 * 0.5, 1e-12);
  EXPECT_NEAR(m.at(1, 1), 0.7152 + 0.2848 * 0.5, 1e-12);
  EXPECT_NEAR(m.at(2, 2), 0.0722 + 0.9278 * 0.5, 1e-12);
  EXPECT_NEAR(m.at(2, 0), 0.2126 - 0.2126 * 0.5, 1e-12);
  // Rows still sum to 1: grey stays grey.
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(m.at(r, 0) + m.at(r, 1) + m.at(r, 2), 1, 1e-12);
}

}  // namespace
