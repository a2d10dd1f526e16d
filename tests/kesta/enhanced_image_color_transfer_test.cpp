/*
 * Transfers the colours of one photo onto another and compares the Lab mean and standard deviation
 * of the result with those of the reference, counting opaque pixels alone. Further cases check
 * that alpha comes through unchanged and that an empty image or an unknown mode ends in an
 * exception. Most calls go through the task and runTask; the mode case calls the bindings directly
 * so that it can pass the mode number itself.
 */
#include "kesta/enhanced_image_color_transfer.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "kesta/kesta_utils.h"
#include "test_support.h"

namespace {
// Lab mean and standard deviation of the opaque pixels of a premultiplied image.
void labStats(const QImage& img, cv::Scalar& mean, cv::Scalar& stddev) {
  const QImage straight = img.convertToFormat(QImage::Format_RGBA8888);
  // The Mat borrows the image's pixels without copying, so straight must outlive it; bytesPerLine
  // accounts for row padding.
  cv::Mat rgba(straight.height(), straight.width(), CV_8UC4, const_cast<uchar*>(straight.constBits()),
               straight.bytesPerLine());
  cv::Mat rgb, lab, alpha;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  // Floats in 0 to 1 make cvtColor give L in 0 to 100 and unshifted a and b. From 8-bit input L
  // would be stretched to 255 and the tolerances below would mean something else.
  rgb.convertTo(rgb, CV_32FC3, 1.0 / 255);
  cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
  cv::extractChannel(rgba, alpha, 3);
  cv::meanStdDev(lab, mean, stddev, alpha == 255);
}

QImage photo(const char* name, int w, int h) {
  // scaled() ignores the aspect ratio by default, so the result is exactly w by h.
  return QImage(photoPath(name)).scaled(w, h).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}
}  // namespace

TEST(EnhancedImageColorTransfer, OpaqueStatisticsMoveToTheReference) {
  const QImage image = photo("coffee.png", 150, 100);
  QImage reference = photo("astronaut.png", 128, 128);
  // The reference's right half is transparent: it must not count (its colours read as black).
  for (int y = 0; y < 128; ++y)
    for (int x = 64; x < 128; ++x) reference.setPixelColor(x, y, QColor(0, 0, 0, 0));
  const QImage out = runTask(enhancedImageColorTransfer(image, reference));
  ASSERT_EQ(out.size(), image.size());
  cv::Scalar outMean, outStd, refMean, refStd, inMean, inStd;
  labStats(out, outMean, outStd);
  labStats(reference, refMean, refStd);
  labStats(image, inMean, inStd);
  for (int c = 0; c < 3; ++c) {
    // Clipping to the RGB gamut and 8 bits leave small differences.
    EXPECT_NEAR(outMean[c], refMean[c], 3.0) << "channel " << c << " was " << inMean[c];
    // The tolerance grows with the spread: a reference deviation of 20 allows 0.2 * 20 + 1 = 5.
    EXPECT_NEAR(outStd[c], refStd[c], 0.2 * refStd[c] + 1.0) << "channel " << c << " was " << inStd[c];
  }
}

TEST(EnhancedImageColorTransfer, KeepsTheImagesAlpha) {
  QImage image = photo("coffee.png", 60, 40);
  for (int x = 0; x < 60; ++x) image.setPixelColor(x, 5, QColor(100, 50, 20, 100));
  for (int x = 0; x < 60; ++x) image.setPixelColor(x, 6, QColor(0, 0, 0, 0));
  const QImage out = runTask(enhancedImageColorTransfer(image, photo("chelsea.png", 50, 50)));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const QRgb p = out.pixel(x, y);
      ASSERT_EQ(qAlpha(p), qAlpha(image.pixel(x, y))) << x << "," << y;
      // still a valid premultiplied pixel
      ASSERT_LE(qRed(p), qAlpha(p));
    }
}

TEST(EnhancedImageColorTransfer, BadInputsAreErrors) {
  EXPECT_THROW(runTask(enhancedImageColorTransfer(QImage(), photo("coffee.png", 10, 10))), std::runtime_error);
  QImage img = photo("coffee.png", 10, 10);
  KestaBindings& k = kestaBindings();
  ImgDataGuard data(uiImage2ImgDataSync(img));
  KestaMat m = k.imageDataToMat(data.get());
  try {
    k.EnhancedImageColorTransfer(m, m, 2);
    ADD_FAILURE() << "mode 2 is not a mode";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unknown mode 2"), std::string::npos) << e.what();
  }
  // The checks above record a failure without returning, so this release is reached whether or not
  // the expected exception came.
  k.freeMat(m);
}
