/*
 * Checks the conversions between Qt images or byte arrays and the raw ImgData and BuffData
 * buffers, along with masking and the search for visible bounds. Pixels travel as four bytes each,
 * R, G, B, A with premultiplied colours. Asynchronous helpers are driven to their result by
 * runTask, and the tests release the native buffers they receive.
 */
#include "kesta/kesta_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

TEST(KestaUtils, OnePixelRoundTrip) {
  QImage img(1, 1, QImage::Format_RGBA8888_Premultiplied);
  img.setPixelColor(0, 0, QColor(10, 200, 30, 255));
  const ImgData data = runTask(uiImage2ImgData(img));
  EXPECT_EQ(data.width, 1);
  EXPECT_EQ(data.height, 1);
  EXPECT_EQ(data.channels, 4);
  // The bytes are 10, 200, 30, 255 in hex; full alpha leaves premultiplied colours unchanged.
  EXPECT_EQ(std::memcmp(data.data, "\x0a\xc8\x1e\xff", 4), 0);
  const QImage back = runTask(imgData2UiImage(data));
  // Released before back is read, so the image must hold its own pixels.
  releaseImgData(data);
  ASSERT_EQ(back.size(), QSize(1, 1));
  EXPECT_EQ(back.format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(back.pixelColor(0, 0), QColor(10, 200, 30, 255));
}

TEST(KestaUtils, OtherFormatsArriveAsPremultipliedRgba) {
  QImage argb(2, 1, QImage::Format_ARGB32);
  argb.setPixelColor(0, 0, QColor(255, 0, 0, 128));
  argb.setPixelColor(1, 0, QColor(0, 0, 255, 255));
  const ImgData data = uiImage2ImgDataSync(argb);
  // R, G, B, A in memory, colours premultiplied
  EXPECT_NEAR(data.data[0], 128, 1);
  EXPECT_EQ(data.data[1], 0);
  EXPECT_EQ(data.data[3], 128);
  // Index 6 is the second pixel's blue: 4 bytes for the first pixel, then offset 2.
  EXPECT_EQ(data.data[6], 255);
  EXPECT_EQ(data.data[7], 255);
  releaseImgData(data);
}

TEST(KestaUtils, ImgDataToImageReadsWidthTimesFourBytesWhateverChannelsSays) {
  uint8_t bytes[2 * 2 * 4];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 10 + 5);
  // Opaque alpha makes the premultiplied colours read back exactly as stored.
  for (int i = 3; i < 16; i += 4) bytes[i] = 255;
  const QImage img = imgData2UiImageSync(ImgData{2, 2, 3, bytes});
  ASSERT_EQ(img.size(), QSize(2, 2));
  // Pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12, hence 12 * 10 + 5 = 125; rows of three-byte
  // pixels would start elsewhere.
  EXPECT_EQ(img.pixelColor(1, 1), QColor(125, 135, 145, 255));
  EXPECT_EQ(img.pixelColor(0, 1), QColor(85, 95, 105, 255));
}

TEST(KestaUtils, BuffDataCopiesLeaveTheBufferToTheCaller) {
  BuffData b = kestaBindings().genBuffData(5, copyTypeListToPoint(QByteArray("hello")));
  const QByteArray copy = buffDataToUint8List(b);
  // Writing to the source after the copy shows whether the two share memory.
  b.data[0] = 'j';
  EXPECT_EQ(copy, QByteArray("hello"));
  releaseBuffData(b);
}

TEST(KestaUtils, ApplyMaskKeepsColoursWhereTheMaskIsOpaque) {
  QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
  image.fill(QColor(200, 100, 50));
  QImage mask(2, 1, QImage::Format_RGBA8888_Premultiplied);
  mask.setPixelColor(0, 0, QColor(255, 255, 255, 255));
  mask.setPixelColor(1, 0, QColor(255, 255, 255, 0));
  const QImage out = runTask(applyMaskToImage(image, mask));
  EXPECT_EQ(out.pixelColor(0, 0), QColor(200, 100, 50, 255));
  EXPECT_EQ(out.pixelColor(1, 0).alpha(), 0);
}

TEST(KestaUtils, RoiCornersAreInclusive) {
  EXPECT_EQ(roiToRect(ImgRoi{3, 5, 10, 20}), QRectF(QPointF(3, 5), QPointF(11, 21)));
  // With inclusive corners, -1 is the end that gives zero width: -1 + 1 - 0 = 0.
  EXPECT_TRUE(roiToRect(ImgRoi{0, 0, -1, -1}).isEmpty());
}

TEST(DetectImageValidRoi, BoundsTheVisiblePixels) {
  QImage img(12, 9, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  // Black at alpha 1 is the faintest visible pixel, so bounds must follow alpha and not colour.
  img.setPixelColor(3, 5, QColor(0, 0, 0, 1));
  EXPECT_EQ(runTask(detectImageValidRoi(img)), QRectF(QPointF(3, 5), QPointF(4, 6)));
  img.setPixelColor(10, 1, QColor(255, 0, 0, 255));
  // The columns span 3 to 10 and the rows 1 to 5; the far edges lie one past the last pixel.
  EXPECT_EQ(runTask(detectImageValidRoi(img)), QRectF(QPointF(3, 1), QPointF(11, 6)));
}

TEST(DetectImageValidRoi, FullyTransparentImageIsEmpty) {
  QImage img(7, 7, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  const QRectF r = runTask(detectImageValidRoi(img));
  EXPECT_TRUE(r.isEmpty());
  // isEmpty() holds for a zero-sized rectangle anywhere, so this also pins the origin.
  EXPECT_EQ(r, QRectF(0, 0, 0, 0));
}

TEST(DetectImageValidRoi, EmptyImageIsAnErrorForTheCaller) {
  try {
    runTask(detectImageValidRoi(QImage()));
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("image is empty"), std::string::npos) << e.what();
  }
}
