/*
 * Tests the adjustment shader, which applies a colour matrix and then optional grain to a layer
 * image. State is set first through setImage, setColorMatrix and setGrainStrength, and render then
 * draws either the layer itself or a smaller proxy passed to it. The tests read the uniforms back
 * to fix their layout, measure the grain statistically, and compare proxy renders with full-size
 * ones so that a preview agrees with the applied result.
 */
#include "draw_engine/layer_opt/kernels/adjust_shader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "layer_opt/pixel_test_util.h"
#include "test_support.h"

namespace {

struct Stats {
  double mean = 0, stddev = 0;
};

// Red alone is enough for grey input with monochrome grain. The deviation comes from the mean of
// squares minus the squared mean, in one pass; the image must not be empty.
Stats redStats(const QImage& img) {
  double sum = 0, sq = 0;
  const double n = double(img.width()) * img.height();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const double v = pixelAt(img, x, y)[0];
      sum += v;
      sq += v * v;
    }
  const double mean = sum / n;
  return {mean, std::sqrt(sq / n - mean * mean)};
}

// Slots 0 and 1 hold the layer size, 2 to 17 the 4×4 matrix column by column, 18 to 21 the offsets
// and 22 the grain strength.
TEST(AdjustShader, UniformLayout) {
  AdjustShader shader;
  // Starts with the identity and no grain.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(shader.uniform(2 + 4 * j + i), i == j ? 1.f : 0.f);
  EXPECT_EQ(shader.uniform(22), 0.f);

  std::vector<double> m(20);
  // Distinct values make a swapped row and column visible: row 1, column 2 is list entry 7 with
  // value 8, expected in slot 2 + 4 × 2 + 1 = 11.
  for (int k = 0; k < 20; ++k) m[size_t(k)] = k + 1;
  shader.setColorMatrix(m);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_EQ(shader.uniform(2 + 4 * j + i), float(i * 5 + j + 1)) << i << "," << j;
    // The fifth entry of a row is an offset in byte units, while the shader works with colours
    // from 0 to 1, hence the division by 255.
    EXPECT_FLOAT_EQ(shader.uniform(18 + i), float((i * 5 + 5) / 255.0));
  }
  shader.setImage(QImage(30, 20, QImage::Format_RGBA8888_Premultiplied));
  EXPECT_EQ(shader.uniform(0), 30.f);
  EXPECT_EQ(shader.uniform(1), 20.f);
  shader.setGrainStrength(12.5);
  EXPECT_EQ(shader.uniform(22), 12.5f);
  EXPECT_THROW(shader.setColorMatrix(std::vector<double>(19, 0.0)), std::logic_error);

  auto loaded = runTask(AdjustShader::getAdjustShader());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->uniform(2), 1.f);
}

TEST(AdjustShader, GrainGrowsWithStrengthAndKeepsTheMean) {
  // Mid-grey leaves about equal room above and below, so clamping does not pull the mean to one
  // side.
  const QImage grey = solidImage(256, 256, {128, 128, 128, 255});
  AdjustShader shader;
  shader.setImage(grey);
  EXPECT_TRUE(samePixels(shader.render(), grey));
  double last = 0;
  for (double strength : {4.0, 16.0, 32.0}) {
    SCOPED_TRACE(strength);
    shader.setGrainStrength(strength);
    const QImage out = shader.render();
    const Stats s = redStats(out);
    EXPECT_NEAR(s.mean, 128, 0.5);
    // The first round only asks for some spread, as last is 0; later rounds must exceed the
    // previous deviation by half.
    EXPECT_GT(s.stddev, last * 1.5);
    last = s.stddev;
    // Monochrome grain: the channels move together, alpha is untouched.
    const Px p = pixelAt(out, 17, 91);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_GT(last, 8);
}

TEST(AdjustShader, GrainIsAFunctionOfTheLayerPixel) {
  // A flat layer: every proxy pixel must equal the full-resolution pixel under its centre.
  const QImage layer = solidImage(400, 300, {90, 160, 40, 255});
  // Both images have the same flat colour, so a difference between the renders can only come from
  // the grain.
  const QImage proxy = solidImage(200, 150, {90, 160, 40, 255});
  AdjustShader shader;
  shader.setImage(layer);
  shader.setGrainStrength(32);
  const QImage full = shader.render();
  EXPECT_TRUE(samePixels(full, shader.render()));  // deterministic
  const QImage preview = shader.render(proxy);
  ASSERT_EQ(preview.size(), proxy.size());
  int mismatches = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) mismatches += pixelAt(preview, x, y) != pixelAt(full, 2 * x + 1, 2 * y + 1);
  EXPECT_EQ(mismatches, 0);
  // The grain is not the same everywhere.
  EXPECT_NE(pixelAt(full, 0, 0), pixelAt(full, 1, 0));
}

TEST(AdjustShader, GrainLeavesTransparencyAlone) {
  const QImage src = imageOf(2, 2, {{0, 0, 0, 0}, {60, 30, 10, 64}, {255, 255, 255, 255}, {0, 0, 0, 255}});
  AdjustShader shader;
  shader.setImage(src);
  shader.setGrainStrength(32);
  // Offsets too: a transparent pixel must stay empty whatever the matrix adds.
  shader.setColorMatrix(ColorFilterAddons::brightness(0.35));
  const QImage out = shader.render();
  EXPECT_EQ(pixelAt(out, 0, 0), (Px{0, 0, 0, 0}));
  const Px half = pixelAt(out, 1, 0);
  EXPECT_EQ(half[3], 64);
  // A premultiplied colour may not exceed its alpha, even after the brightness offset and the
  // grain are added.
  for (int c = 0; c < 3; ++c) EXPECT_LE(half[c], 64);
}

TEST(AdjustShader, PreviewOnAProxyMatchesTheAppliedPhoto) {
  const QImage photo = QImage(photoPath("astronaut.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  ASSERT_FALSE(photo.isNull());
  AdjustModeInfoMap modes = genAdjustModeInfoMap();
  modes[OptAdjustMode::brightness].value = 62;
  modes[OptAdjustMode::contrast].value = 70;
  modes[OptAdjustMode::saturation].value = 30;
  modes[OptAdjustMode::sepia].value = 40;
  AdjustShader shader;
  shader.setImage(photo);
  applyAdjustModesToShader(modes, shader);

  const QImage applied = shader.render();
  ImageProxy proxy;
  // Here the photo is scaled down before the adjustment, while the next line scales the finished
  // result down.
  const QImage preview = shader.render(proxy.image(photo, QSize(128, 128)));
  const QImage appliedSmall = scaleImageToFit(applied, QSize(128, 128));
  ASSERT_EQ(preview.size(), appliedSmall.size());
  double sum = 0;
  for (int y = 0; y < preview.height(); ++y)
    for (int x = 0; x < preview.width(); ++x)
      sum += maxChannelDiff(pixelAt(preview, x, y), pixelAt(appliedSmall, x, y));
  // The matrix is affine: averaging before or after only differs where the colours were clamped.
  EXPECT_LT(sum / (preview.width() * preview.height()), 1.5);
  // Shows that the adjustment visibly changed the photo; otherwise the comparison above would pass
  // with a shader that does nothing.
  EXPECT_GT(maxImageDiff(applied, photo), 20);

  // With every mode back at its default the photo comes out unchanged.
  shader.setColorMatrix(genAdjustColorMatrix(genAdjustModeInfoMap()).matrix4List());
  // Grain has its own uniform, so it is cleared separately from the matrix.
  shader.setGrainStrength(0);
  EXPECT_TRUE(samePixels(shader.render(), photo));
}

}  // namespace
