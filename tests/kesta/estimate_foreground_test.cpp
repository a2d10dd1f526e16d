/*
 * Blends a known foreground over a contrasting background with a known alpha, then checks that the
 * estimator recovers the foreground colours from the blend. composite() and alphaMask() both take
 * their alpha from alphaAt(), so picture and mask agree at each pixel. One test calls the bindings
 * directly and measures colour error; another compares that direct estimate with the task's
 * output, which should be the estimate multiplied by the mask. The last checks the error messages
 * for unusable input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kesta/image_background_remove.h"
#include "kesta/kesta_utils.h"
#include "test_support.h"

namespace {
// The width gives three parts of 32 columns: clear, soft and opaque. The size also keeps trueFg in
// range: red peaks at 200 + 95 / 3 = 231 and green at 60 + 63 = 123.
constexpr int W = 96, H = 64;

// True foreground: a warm gradient; background: a cool checker pattern; alpha: 0 on the left, 1 on
// the right, a soft band in between.
QColor trueFg(int x, int y) { return QColor(200 + x / 3, 60 + y, 40); }
QColor trueBg(int x, int y) { return ((x / 8 + y / 8) % 2) ? QColor(20, 90, 230) : QColor(10, 200, 120); }
// Column 32 gives 0, column 48 gives 0.5 and column 64 gives 1; the clamp flattens both sides.
double alphaAt(int x) { return std::clamp((x - 32) / 32.0, 0.0, 1.0); }

// The blended picture is itself opaque, since fromRgbF defaults to alpha 1; the transparency is
// known only from the mask.
QImage composite() {
  QImage img(W, H, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double a = alphaAt(x);
      const QColor f = trueFg(x, y), b = trueBg(x, y);
      img.setPixelColor(x, y,
                        QColor::fromRgbF(a * f.redF() + (1 - a) * b.redF(), a * f.greenF() + (1 - a) * b.greenF(),
                                         a * f.blueF() + (1 - a) * b.blueF()));
    }
  return img;
}

QImage alphaMask() {
  QImage m(W, H, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int a = static_cast<int>(std::lround(alphaAt(x) * 255));
      // setPixelColor takes a straight colour and stores it premultiplied, so white at column 48,
      // where a is 128, becomes 128 in all four channels.
      m.setPixelColor(x, y, QColor(255, 255, 255, a));
    }
  return m;
}

double colourError(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}
}  // namespace

TEST(EstimateForegroundML, BandColoursComeFarCloserToTheTrueForeground) {
  const QImage image = composite();
  const QImage mask = alphaMask();
  ImgDataGuard out(uiImage2ImgDataSync(image));
  ImgDataGuard alpha(uiImage2ImgDataSync(mask));
  // The same buffer is passed as image and as output, so the estimate replaces the composite in
  // it.
  kestaBindings().EstimateForegroundML(out.get(), alpha.get(), out.get(), 0.00001f, 10, 2, 32, 1.0f);
  const QImage estimated = imgData2UiImageSync(out.get());
  double errComposite = 0, errEstimated = 0;
  int n = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 36; x < 60; ++x) {  // semi-transparent band with alpha 0.125 to 0.875
      errComposite += colourError(image.pixelColor(x, y), trueFg(x, y));
      errEstimated += colourError(estimated.pixelColor(x, y), trueFg(x, y));
      ++n;
    }
  errComposite /= n;
  errEstimated /= n;
  // The bound is relative: if the composite is off by 100 on average, the estimate must be off by
  // less than 35.
  EXPECT_LT(errEstimated, errComposite * 0.35) << "estimated " << errEstimated << ", composite " << errComposite;
  // In the opaque part the image's own colours stay.
  EXPECT_LT(colourError(estimated.pixelColor(90, 30), image.pixelColor(90, 30)), 6);
}

TEST(EstimateForegroundML, BridgeMasksTheEstimateByTheAlpha) {
  ImgDataGuard direct(uiImage2ImgDataSync(composite()));
  ImgDataGuard alpha(uiImage2ImgDataSync(alphaMask()));
  // These settings have to match the ones the task uses, or the two estimates would differ for
  // reasons other than the masking.
  kestaBindings().EstimateForegroundML(direct.get(), alpha.get(), direct.get(), 0.00001f, 10, 2, 32, 1.0f);
  const QImage estimated = imgData2UiImageSync(direct.get());

  const QImage out = runTask(estimateForegroundML(composite(), alphaMask()));
  ASSERT_EQ(out.size(), QSize(W, H));
  for (int x = 0; x < W; x += 4) {
    // pixel() returns the stored premultiplied values, where pixelColor() would divide the alpha
    // out again. An estimated red of 210 at column 48 should thus read about 210 * 128 / 255 =
    // 105.
    const QRgb got = out.pixel(x, 10), est = estimated.pixel(x, 10);
    const int a = static_cast<int>(std::lround(alphaAt(x) * 255));
    EXPECT_NEAR(qAlpha(got), a, 1) << x;
    // premultiplied: the estimate's colour scaled by the mask's alpha
    EXPECT_NEAR(qRed(got), qRed(est) * a / 255.0, 2) << x;
    EXPECT_NEAR(qGreen(got), qGreen(est) * a / 255.0, 2) << x;
  }
}

TEST(EstimateForegroundML, MismatchedSizesAndEmptyImagesAreErrors) {
  QImage small(10, 10, QImage::Format_RGBA8888_Premultiplied);
  small.fill(Qt::white);
  auto message = [](QImage a, QImage b) -> std::string {
    try {
      runTask(estimateForegroundML(a, b));
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    // An empty string means nothing was thrown; the searches below then find nothing and fail the
    // test.
    return {};
  };
  EXPECT_NE(message(composite(), small).find("differ in size"), std::string::npos);
  // Two null images are equal in size, so only their emptiness is left to complain about.
  EXPECT_NE(message(QImage(), QImage()).find("is empty"), std::string::npos);
}
