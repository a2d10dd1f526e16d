/*
 * Checks two ways of changing an image's pixels: bakeOver runs a drawing callback limited to an
 * area, and pasteInto copies a picture over existing pixels. QImage shares its pixels between
 * copies, so the tests watch that a sole owner is changed in place, that other copies keep their
 * old content, and that a call with nothing to do leaves the image untouched.
 */
#include "draw_engine/layer_opt/utils/retouch_utils.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace {

QImage filled(QColor c) {
  QImage img(40, 30, QImage::Format_RGBA8888_Premultiplied);
  img.fill(c);
  return img;
}

void drawRed(QPainter& p) { p.fillRect(QRect(10, 10, 5, 5), Qt::red); }

}  // namespace

TEST(RetouchUtilsTest, BakeWritesInPlaceUnlessThePixelsAreShared) {
  QImage image = filled(Qt::blue);
  const uchar* bits = image.constBits();
  const qint64 key = image.cacheKey();
  ASSERT_TRUE(bakeOver(image, QRectF(0, 0, 20, 20), drawRed));
  EXPECT_EQ(image.constBits(), bits);
  // caches keyed on the image see the change
  EXPECT_NE(image.cacheKey(), key);
  EXPECT_EQ(image.pixel(12, 12), QColor(Qt::red).rgba());
  EXPECT_EQ(image.pixel(30, 12), QColor(Qt::blue).rgba());

  const QImage kept = image;
  // kept now shares the pixels, so this call has to detach before it draws.
  ASSERT_TRUE(bakeOver(image, QRectF(20, 0, 20, 20), [](QPainter& p) { p.fillRect(QRect(25, 5, 5, 5), Qt::green); }));
  EXPECT_EQ(kept.pixel(27, 7), QColor(Qt::blue).rgba());
  EXPECT_EQ(image.pixel(27, 7), QColor(Qt::green).rgba());
  EXPECT_EQ(image.pixel(12, 12), QColor(Qt::red).rgba());
  EXPECT_EQ(image.format(), kept.format());
}

TEST(RetouchUtilsTest, BakeOnlyInsideTheAreaAndNothingWhenItMisses) {
  QImage image = filled(Qt::blue);
  // the drawing reaches past the area: only the area changes
  ASSERT_TRUE(bakeOver(image, QRectF(0, 0, 12, 12), drawRed));
  EXPECT_EQ(image.pixel(11, 11), QColor(Qt::red).rgba());
  // This pixel lies in the red rectangle but outside the 12 by 12 area, so it stays blue.
  EXPECT_EQ(image.pixel(13, 13), QColor(Qt::blue).rgba());
  const QImage before = image;
  EXPECT_FALSE(bakeOver(image, QRectF(100, 100, 10, 10), drawRed));
  EXPECT_FALSE(bakeOver(image, QRectF(5, 5, 0, 10), drawRed));
  // An equal key shows that neither refused call detached or touched the pixels.
  EXPECT_EQ(image.cacheKey(), before.cacheKey());
}

TEST(RetouchUtilsTest, PasteReplacesPixelsTransparencyIncluded) {
  QImage image = filled(Qt::blue);
  const QImage shared = image;
  QImage part(10, 10, QImage::Format_RGBA8888_Premultiplied);
  part.fill(QColor(0, 0, 0, 0));
  part.setPixel(0, 0, qRgba(40, 0, 0, 80));
  // placed partly outside the image
  pasteInto(image, part, QPoint(35, 3));
  // Ordinary blending would leave blue under a transparent pixel; zero proves replacement.
  EXPECT_EQ(image.pixel(36, 4), 0u);
  EXPECT_EQ(image.pixelColor(35, 3), part.pixelColor(0, 0));
  EXPECT_EQ(image.pixel(34, 4), QColor(Qt::blue).rgba());
  EXPECT_EQ(shared.pixel(36, 4), QColor(Qt::blue).rgba());
}
