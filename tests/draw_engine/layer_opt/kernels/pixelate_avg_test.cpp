#include "draw_engine/layer_opt/kernels/pixelate_avg.h"

#include <gtest/gtest.h>

#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"
#include "layer_opt/pixel_test_util.h"

namespace {

// Every cell of the grid is one colour, the rounded mean of the source cell's premultiplied pixels.
void expectCellsAreMeans(const QImage& src, const QImage& out, const std::vector<int>& xs, const std::vector<int>& ys) {
  for (size_t cy = 0; cy + 1 < ys.size(); ++cy)
    for (size_t cx = 0; cx + 1 < xs.size(); ++cx) {
      double sum[4] = {0, 0, 0, 0};
      const int area = (xs[cx + 1] - xs[cx]) * (ys[cy + 1] - ys[cy]);
      for (int y = ys[cy]; y < ys[cy + 1]; ++y)
        for (int x = xs[cx]; x < xs[cx + 1]; ++x) {
          const Px p = pixelAt(src, x, y);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      const Px first = pixelAt(out, xs[cx], ys[cy]);
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(first[c], sum[c] / area, 0.5 + 1e-9) << "cell " << cx << "," << cy;
      for (int y = ys[cy]; y < ys[cy + 1]; ++y)
        for (int x = xs[cx]; x < xs[cx + 1]; ++x) ASSERT_EQ(pixelAt(out, x, y), first) << x << "," << y;
    }
}

TEST(PixelateAvg, CellsEqualTheirCellMean) {
  const QImage src = noiseImage(50, 30, 7);
  const QImage out = pixelateAvg(src, 10);  // cells of 5 pixels
  const std::vector<int> xs = pixelateCellEdges(50, 5), ys = pixelateCellEdges(30, 5);
  EXPECT_EQ(xs, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
  EXPECT_EQ(ys.size(), 7u);
  expectCellsAreMeans(src, out, xs, ys);
}

TEST(PixelateAvg, UnevenCellsAndCutEdgeCells) {
  // 37×23 with 6 cells across: cells of 6.1667 pixels, the last column and row cut short.
  const QImage src = noiseImage(37, 23, 3);
  const std::vector<int> xs = pixelateCellEdges(37, 37 / 6.0), ys = pixelateCellEdges(23, 37 / 6.0);
  EXPECT_EQ(xs.front(), 0);
  EXPECT_EQ(xs.back(), 37);
  EXPECT_EQ(ys.back(), 23);
  EXPECT_EQ(xs.size(), 7u);
  expectCellsAreMeans(src, pixelateAvg(src, 6), xs, ys);
}

TEST(PixelateAvg, AveragesPremultipliedSoTransparencyDoesNotDarken) {
  // A cell of one opaque red pixel and three transparent ones: a quarter-alpha red, not a dark one.
  const QImage src = imageOf(2, 2, {{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
  const QImage out = pixelateAvg(src, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(pixelAt(out, x, y), (Px{64, 0, 0, 64}));
}

TEST(PixelateAvg, FineCountsAndBadInput) {
  const QImage src = noiseImage(20, 10);
  EXPECT_TRUE(samePixels(pixelateAvg(src, 20), src));  // one-pixel cells
  EXPECT_TRUE(samePixels(pixelateAvg(src, 0), src));
  EXPECT_TRUE(pixelateAvg(QImage(), 10).isNull());
}

TEST(PixelateAvg, ShaderUniformsFromThePower) {
  EXPECT_DOUBLE_EQ(mosaicCellCountOf(0), 128);
  EXPECT_DOUBLE_EQ(mosaicCellCountOf(1), 10);
  EXPECT_NEAR(mosaicCellCountOf(0.3), 92.6, 1e-12);

  const QImage src = noiseImage(64, 32);
  PixelateAvgShader shader;
  shader.setImage(src);
  shader.setFloat(0, 64);
  shader.setFloat(1, 32);
  shader.setFloat(2, mosaicCellCountOf(1));
  EXPECT_TRUE(samePixels(shader.render(), pixelateAvg(src, 10)));
  EXPECT_EQ(shader.uniform(2), 10);
}

TEST(PixelateAvg, ProxyShowsTheSameMosaic) {
  // 80×40 with 10 cells: 8-pixel cells; on the half-size proxy 4-pixel cells over the same areas.
  const QImage full = noiseImage(80, 40, 11);
  const QImage proxy = scaleImageToFit(full, QSize(40, 20));
  ASSERT_EQ(proxy.size(), QSize(40, 20));
  const QImage fromFull = scaleImageToFit(pixelateAvg(full, 10), QSize(40, 20));
  EXPECT_LE(maxImageDiff(pixelateAvg(proxy, 10), fromFull), 1);
}

}  // namespace
