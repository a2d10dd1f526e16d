/*
 * Checks drawing, cutting and resizing of images. The source image gives each pixel a colour of
 * its own, so comparing colours shows exactly which source pixel landed where. cutRectImage is a
 * task and is run to its end with runTask, while genImageFrom and resizeImageSync return their
 * image directly.
 */
#include "utils/image_opt.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "test_support.h"

namespace {
// 8×8 image where every pixel has its own opaque colour (r = x * 30, g = y * 30).
QImage numbered() {
  // The colours are opaque, so premultiplying leaves them unchanged and they can be compared
  // exactly.
  QImage img(8, 8, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) img.setPixelColor(x, y, QColor(x * 30, y * 30, 77));
  return img;
}
}  // namespace

TEST(ImageOpt, GenImageFromCallsThePainterOnceAndCutsToTheSize) {
  int calls = 0;
  const QImage img = genImageFrom(5, 3, [&](QPainter& p) {
    ++calls;
    // The rectangle reaches past the image on all sides, so the size must come from the arguments,
    // not from what is drawn.
    p.fillRect(QRectF(-10, -10, 100, 100), Qt::red);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(img.size(), QSize(5, 3));
  EXPECT_EQ(img.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(img.pixelColor(4, 2), QColor(Qt::red));
}

TEST(ImageOpt, GenImageFromNothingDrawnIsTransparent) {
  const QImage img = genImageFrom(4, 4, [](QPainter&) {});
  ASSERT_EQ(img.size(), QSize(4, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixelColor(x, y).alpha(), 0);
}

TEST(ImageOpt, CutRectImageTakesThePixelsOfTheRect) {
  const QImage src = numbered();
  // The second corner is exclusive: from (3, 5) to (4, 6) is the single pixel (3, 5).
  const QImage one = runTask(cutRectImage(src, QRectF(QPointF(3, 5), QPointF(4, 6))));
  ASSERT_EQ(one.size(), QSize(1, 1));
  EXPECT_EQ(one.pixelColor(0, 0), src.pixelColor(3, 5));

  const QImage block = runTask(cutRectImage(src, QRectF(2, 1, 4, 3)));
  ASSERT_EQ(block.size(), QSize(4, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(block.pixelColor(x, y), src.pixelColor(x + 2, y + 1)) << x << "," << y;
}

TEST(ImageOpt, SizesRoundToTheNearestPixelHalvesAwayFromZero) {
  const QImage src = numbered();
  struct Case {
    QSizeF size;
    QSize expected;
  };
  // 10.5 becomes 11 and 2.5 becomes 3; rounding halves to even would give 10 and 2.
  const Case cases[] = {
      {QSizeF(707.1067811865476, 707.1067811865476), QSize(707, 707)},
      {QSizeF(578.79, 863.87), QSize(579, 864)},
      {QSizeF(10.5, 2.5), QSize(11, 3)},
      {QSizeF(10.49, 1.0), QSize(10, 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(resizeImageSync(src, c.size).size(), c.expected) << c.size.width();
  EXPECT_EQ(runTask(cutRectImage(src, QRectF(0, 0, 10.5, 2))).size(), QSize(11, 2));
}

TEST(ImageOpt, ResizeSamplesTheNearestPixel) {
  const QImage src = numbered();
  const QImage big = resizeImageSync(src, QSizeF(16, 16));
  // At double size, output columns 2 and 3 both show source column 1, as 2 / 2 and 3 / 2 are both
  // 1.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(big.pixelColor(x, y), src.pixelColor(x / 2, y / 2)) << x << "," << y;
  const QImage small = resizeImageSync(src, QSizeF(4, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // every output pixel is one of the source pixels, not a blend
      const QColor c = small.pixelColor(x, y);
      // Source reds and greens are multiples of 30; mixing the neighbours 0 and 30 evenly would
      // give 15 and leave a remainder.
      EXPECT_EQ(c.red() % 30, 0);
      EXPECT_EQ(c.green() % 30, 0);
    }
}
