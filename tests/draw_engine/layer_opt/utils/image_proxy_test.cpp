/*
 * Checks how an image is shrunk to fit given bounds and how ImageProxy keeps the shrunk copy
 * between calls. Whether the proxy rebuilt its copy is read from QImage::cacheKey, which stays the
 * same as long as the same image data is handed out.
 */
#include "draw_engine/layer_opt/utils/image_proxy.h"

#include <gtest/gtest.h>

#include "layer_opt/pixel_test_util.h"

namespace {

TEST(ImageProxy, FitsInsideTheBoundsAndNeverEnlarges) {
  struct Case {
    QSize source, bounds, want;
  };
  // The smaller ratio decides: for 400 x 300 in 192 x 108 that is 0.36 rather than 0.48, giving
  // 144 x 108. For 5000 x 10 the ratio 0.02 leaves a height of 0.2, which is raised to 1.
  for (const Case& c : {Case{{400, 300}, {192, 108}, {144, 108}}, Case{{300, 400}, {192, 108}, {81, 108}},
                        Case{{800, 600}, {1920, 1080}, {800, 600}}, Case{{5000, 10}, {100, 100}, {100, 1}}}) {
    EXPECT_EQ(scaleImageToFit(solidImage(c.source.width(), c.source.height(), {1, 2, 3, 255}), c.bounds).size(),
              c.want);
  }
  EXPECT_TRUE(scaleImageToFit(QImage(), QSize(10, 10)).isNull());
  EXPECT_TRUE(scaleImageToFit(solidImage(4, 4, {0, 0, 0, 0}), QSize(0, 10)).isNull());
}

TEST(ImageProxy, AveragesWhenShrinking) {
  // Alternating black and white columns average to grey.
  QImage src = solidImage(64, 8, {0, 0, 0, 255});
  for (int y = 0; y < 8; ++y)
    for (int x = 1; x < 64; x += 2) std::memset(src.scanLine(y) + x * 4, 255, 4);
  // The ratio is 16 / 64, so each result pixel covers two black and two white columns.
  const QImage out = scaleImageToFit(src, QSize(16, 16));
  ASSERT_EQ(out.size(), QSize(16, 2));
  EXPECT_LE(maxChannelDiff(pixelAt(out, 5, 1), Px{128, 128, 128, 255}), 1);
}

TEST(ImageProxy, RebuiltOnlyWhenSourceOrBoundsChange) {
  QImage source = noiseImage(400, 200);
  ImageProxy proxy;
  const qint64 first = proxy.image(source, QSize(100, 100)).cacheKey();
  EXPECT_EQ(proxy.image(source, QSize(100, 100)).size(), QSize(100, 50));
  EXPECT_EQ(proxy.image(source, QSize(100, 100)).cacheKey(), first);
  EXPECT_DOUBLE_EQ(proxy.scale(), 0.25);
  // A copy of the same image is the same source.
  const QImage copy = source;
  EXPECT_EQ(proxy.image(copy, QSize(100, 100)).cacheKey(), first);

  const qint64 resized = proxy.image(source, QSize(200, 200)).cacheKey();
  EXPECT_NE(resized, first);
  EXPECT_EQ(proxy.image(source, QSize(200, 200)).size(), QSize(200, 100));

  // Changing the source's pixels makes it a new source.
  source.scanLine(0)[0] ^= 0xff;
  const QImage& rebuilt = proxy.image(source, QSize(200, 200));
  EXPECT_NE(rebuilt.cacheKey(), resized);
  proxy.clear();
  EXPECT_NE(proxy.image(source, QSize(200, 200)).cacheKey(), rebuilt.cacheKey());
}

}  // namespace
