/*
 * Checks the table of adjustment sliders and the two ways it takes effect. Each entry carries
 * either a matrix builder or a shader setter. Colour entries are multiplied into one Matrix5 by
 * genAdjustColorMatrix, while grain goes to an AdjustShader through applyAdjustModesToShader. The
 * tests pin the table order, since that order decides which filter acts first on a pixel.
 */
#include "draw_engine/layer_opt/adjust/adjust_modes.h"

#include <gtest/gtest.h>

#include "draw_engine/layer_opt/adjust/filter.h"
#include "draw_engine/layer_opt/kernels/adjust_shader.h"
#include "layer_opt/pixel_test_util.h"

namespace {

TEST(AdjustModes, TableOrderDefaultsAndBuilders) {
  const AdjustModeInfoMap map = genAdjustModeInfoMap();
  const std::vector<std::tuple<OptAdjustMode, QString, double, bool>> want = {
      {OptAdjustMode::brightness, "Brightness", 50, true},
      {OptAdjustMode::contrast, "Contrast", 50, true},
      {OptAdjustMode::hue, "Hue", 50, true},
      {OptAdjustMode::saturation, "Saturation", 50, true},
      {OptAdjustMode::sepia, "Sepia", 0, true},
      {OptAdjustMode::grayscale, "Greyscale", 0, true},
      {OptAdjustMode::grain, "Grain", 0, false},
  };
  // Has to hold before the loop, because want is indexed by a running counter without a bounds
  // check.
  ASSERT_EQ(map.size(), want.size());
  size_t i = 0;
  for (const auto& [mode, info] : map) {
    const auto& [wMode, wKey, wDefault, colour] = want[i++];
    EXPECT_EQ(mode, wMode);
    EXPECT_EQ(info.key, wKey);
    EXPECT_EQ(info.defaultValue, wDefault);
    EXPECT_EQ(info.value, wDefault);
    // Stops the test on a mismatch, as the next lines read through info.param.
    ASSERT_EQ(info.param, &adjustParamOf(mode));
    EXPECT_EQ(info.key, info.param->key);
    EXPECT_EQ(info.defaultValue, info.param->defaultValue);
    EXPECT_EQ(bool(info.matrixBuilder), colour);
    EXPECT_EQ(bool(info.shaderSetter), !colour);
  }
}

TEST(AdjustModes, FreshTableIsTheIdentityWithoutGrain) {
  const AdjustModeInfoMap map = genAdjustModeInfoMap();
  EXPECT_EQ(genAdjustColorMatrix(map), Matrix5::identity());
  AdjustShader shader;
  // Starts from a non-zero strength, so the zero read below proves that applying the table
  // overwrites it.
  shader.setGrainStrength(5);
  applyAdjustModesToShader(map, shader);
  EXPECT_EQ(shader.uniform(22), 0.f);
  const QImage src = noiseImage(8, 8);
  shader.setImage(src);
  EXPECT_TRUE(samePixels(shader.render(), src));
}

TEST(AdjustModes, ProductOrderBrightnessLast) {
  AdjustModeInfoMap map = genAdjustModeInfoMap();
  map[OptAdjustMode::brightness].value = 100;
  map[OptAdjustMode::contrast].value = 0;
  // multiplyMatrix lets its argument act first, so contrast is the factor on the right.
  Matrix5 want = filterBrightness(100);
  want.multiplyMatrix(filterContrast(0));
  EXPECT_EQ(genAdjustColorMatrix(map), want);
  // On a pixel contrast acts before the brightness offset: the offset is not scaled by F.
  const double f = filterContrast(0).at(0, 0);
  // Contrast offsets by 128·(1 − F) and brightness then adds its full 35. In the opposite order
  // the 35 would be multiplied by F as well.
  EXPECT_NEAR(genAdjustColorMatrix(map).at(0, 4), 128 * (1 - f) + 35, 1e-9);

  // Greyscale acts first: with greyscale at 100 and sepia at 100, the result is sepia of grey.
  AdjustModeInfoMap g = genAdjustModeInfoMap();
  g[OptAdjustMode::grayscale].value = 100;
  g[OptAdjustMode::sepia].value = 100;
  Matrix5 sg = filterSepia(100);
  sg.multiplyMatrix(filterGreyscale(100));
  EXPECT_EQ(genAdjustColorMatrix(g), sg);
}

TEST(AdjustModes, GrainSetsStrengthEveryTime) {
  AdjustModeInfoMap map = genAdjustModeInfoMap();
  AdjustShader shader;
  map[OptAdjustMode::grain].value = 30;
  applyAdjustModesToShader(map, shader);
  EXPECT_FLOAT_EQ(shader.uniform(22), 30 / 100.0 * 32);
  // The shader still holds 9.6 from the step before (0.3 × 32), so a zero slider must be written
  // too and not skipped.
  map[OptAdjustMode::grain].value = 0;
  applyAdjustModesToShader(map, shader);
  EXPECT_EQ(shader.uniform(22), 0.f);
  EXPECT_DOUBLE_EQ(grainStrengthOf(100), 32);
}

}  // namespace
