/*
 * Checks the mapped rectangle outline and the two image loaders. The loaders are tasks, so runTask
 * drives each one and hands back its image or throws its failure, and the pixels are then read
 * directly.
 */
#include "utils/utils.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include "test_support.h"

TEST(RectHelpers, OutlineGoesRoundFromTopLeft) {
  // The outline uses the size only, through f.
  const QPainterPath path = transformRect(QRectF(7, 7, 10, 4), [](QPointF p) { return p * 2 + QPointF(1, 0); });
  // One move and four lines, the last returning to the start. The far corner (10, 4) maps to (10 *
  // 2 + 1, 4 * 2), which is (21, 8).
  ASSERT_EQ(path.elementCount(), 5);
  EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(1, 0));
  EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(21, 0));
  EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(21, 8));
  EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(1, 8));
  EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(1, 0));  // closed
}

TEST(ImageLoading, DecodesToPremultipliedRgba) {
  QImage src(3, 2, QImage::Format_ARGB32);
  src.fill(QColor(255, 0, 0, 128));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(src.save(&buf, "PNG"));
  const QImage img = runTask(loadImageFromUint8List(png));
  EXPECT_EQ(img.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(img.size(), QSize(3, 2));
  // This format stores bytes in the order red, green, blue, alpha, so px[3] is alpha.
  const uchar* px = img.constScanLine(1);
  EXPECT_EQ(px[3], 128);
  EXPECT_NEAR(px[0], 128, 1);  // red premultiplied by alpha
  EXPECT_EQ(px[1], 0);

  EXPECT_THROW(runTask(loadImageFromUint8List(QByteArray("not an image"))), std::runtime_error);
}

TEST(ImageLoading, TileIsASmallGreyAndWhiteCheckerboard) {
  const QImage tile = runTask(loadUiImage());
  ASSERT_FALSE(tile.isNull());
  EXPECT_LE(tile.width(), 64);
  const QColor a = tile.pixelColor(0, 0), b = tile.pixelColor(tile.width() - 1, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.alpha(), 255);
  // Opposite corners match while the two top corners differ, which a plain split into two halves
  // would not give.
  EXPECT_EQ(tile.pixelColor(tile.width() - 1, tile.height() - 1), a);
}
