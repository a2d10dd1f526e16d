#include "kesta/image_encode.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "error_text.h"
#include "kesta/kesta_utils.h"
#include "test_support.h"
#include "utils/pool.h"

namespace {
// 4×2: opaque red, half-transparent green, fully transparent, opaque blue; then a gradient row.
QImage sampleImage() {
  QImage img(4, 2, QImage::Format_RGBA8888_Premultiplied);
  img.setPixelColor(0, 0, QColor(255, 0, 0, 255));
  img.setPixelColor(1, 0, QColor(0, 200, 0, 128));
  img.setPixelColor(2, 0, QColor(0, 0, 0, 0));
  img.setPixelColor(3, 0, QColor(0, 0, 255, 255));
  for (int x = 0; x < 4; ++x) img.setPixelColor(x, 1, QColor(x * 60, 255 - x * 60, 90, 255));
  return img;
}

// Decoded as straight BGRA (or BGR for JPEG).
cv::Mat decode(const QByteArray& bytes) {
  std::vector<uchar> buf(bytes.begin(), bytes.end());
  return cv::imdecode(buf, cv::IMREAD_UNCHANGED);
}
}  // namespace

TEST(ImageEncode, FormatCodes) {
  EXPECT_EQ(nativeFormatCode(ExportImageFormat::PNG), 1);
  EXPECT_EQ(nativeFormatCode(ExportImageFormat::WEBP), 2);
  EXPECT_EQ(nativeFormatCode(ExportImageFormat::JPEG), 0);
  EXPECT_EQ(errorOf([] { runTask(imageEncode(sampleImage(), ExportImageFormat::HEIF, 90)); }),
            "unsupport format ExportImageFormat.HEIF");
}

TEST(ImageEncode, PngKeepsStraightColoursAndAlpha) {
  const QByteArray png = runTask(imageEncode(sampleImage(), ExportImageFormat::PNG, 0));
  ASSERT_TRUE(png.startsWith("\x89PNG"));
  const cv::Mat m = decode(png);
  ASSERT_EQ(m.type(), CV_8UC4);
  const auto px = [&](int x, int y) { return m.at<cv::Vec4b>(y, x); };
  EXPECT_EQ(px(0, 0), cv::Vec4b(0, 0, 255, 255));
  // un-premultiplied: the half-transparent green is stored as green, not as a darker one
  EXPECT_NEAR(px(1, 0)[1], 200, 2);
  EXPECT_EQ(px(1, 0)[3], 128);
  EXPECT_EQ(px(2, 0)[3], 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, 1), cv::Vec4b(90, 255 - x * 60, x * 60, 255)) << x;
}

TEST(ImageEncode, WebpKeepsAlphaAndUsesTheQuality) {
  QImage photo(photoPath("astronaut.png"));
  photo = photo.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QByteArray low = runTask(imageEncode(photo, ExportImageFormat::WEBP, 10));
  const QByteArray high = runTask(imageEncode(photo, ExportImageFormat::WEBP, 90));
  ASSERT_TRUE(low.startsWith("RIFF") && low.mid(8, 4) == "WEBP");
  EXPECT_LT(low.size(), high.size());
  const cv::Mat m = decode(runTask(imageEncode(sampleImage(), ExportImageFormat::WEBP, 100)));
  ASSERT_EQ(m.type(), CV_8UC4);
  EXPECT_EQ(m.at<cv::Vec4b>(0, 2)[3], 0);
  EXPECT_EQ(m.at<cv::Vec4b>(0, 3)[3], 255);
}

TEST(ImageEncode, JpegFlattensOntoWhiteAndUsesTheQuality) {
  QImage img(32, 32, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  for (int y = 0; y < 32; ++y)
    for (int x = 16; x < 32; ++x) img.setPixelColor(x, y, QColor(0, 0, 0, 255));
  const QByteArray jpg = runTask(imageEncode(img, ExportImageFormat::JPEG, 95));
  ASSERT_TRUE(jpg.startsWith("\xff\xd8"));
  const cv::Mat m = decode(jpg);
  ASSERT_EQ(m.type(), CV_8UC3);
  // the transparent half is white, the opaque half stays black
  EXPECT_GT(m.at<cv::Vec3b>(16, 4)[0], 250);
  EXPECT_GT(m.at<cv::Vec3b>(16, 4)[2], 250);
  EXPECT_LT(m.at<cv::Vec3b>(16, 28)[1], 5);

  QImage photo(photoPath("coffee.png"));
  const QByteArray q10 = runTask(imageEncode(photo, ExportImageFormat::JPEG, 10));
  const QByteArray q90 = runTask(imageEncode(photo, ExportImageFormat::JPEG, 90));
  EXPECT_LT(q10.size() * 2, q90.size());
}

TEST(ImageEncode, NativeErrorsReachTheCaller) {
  EXPECT_NE(errorOf([] { runTask(imageEncode(QImage(), ExportImageFormat::PNG, 90)); }).find("image is empty"),
            std::string::npos);
  // An unknown code is refused by the library itself.
  QImage img(2, 2, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::white);
  const ImgData data = uiImage2ImgDataSync(img);
  EXPECT_NE(errorOf([&] { kestaBindings().ImageEncode(data, 7, 90); }).find("unknown format code 7"),
            std::string::npos);
  releaseImgData(data);
}

// Every premultiplied value under every alpha comes back straight, rounded to the nearest, in its channel.
TEST(ImageEncode, PngUnpremultipliesEveryValueToTheNearest) {
  QImage img(256, 256, QImage::Format_RGBA8888_Premultiplied);
  for (int a = 0; a < 256; ++a) {
    uchar* row = img.scanLine(a);
    for (int v = 0; v < 256; ++v) {
      const int p = std::min(v, a);
      // red, green and blue differ so that a swapped channel shows
      row[4 * v] = uchar(p), row[4 * v + 1] = uchar(p / 2), row[4 * v + 2] = uchar(p / 3), row[4 * v + 3] = uchar(a);
    }
  }
  const cv::Mat m = decode(imageEncodeSync(img, ExportImageFormat::PNG, 0));
  ASSERT_EQ(m.type(), CV_8UC4);
  const auto straight = [](int p, int a) { return a == 0 ? 0 : std::min(255, (p * 255 + a / 2) / a); };
  int wrong = 0;
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      const int p = std::min(v, a);
      const cv::Vec4b want(uchar(straight(p / 3, a)), uchar(straight(p / 2, a)), uchar(straight(p, a)), uchar(a));
      if (m.at<cv::Vec4b>(a, v) != want && wrong++ < 5) ADD_FAILURE() << "alpha " << a << " value " << v;
    }
  }
  EXPECT_EQ(wrong, 0);
}

namespace {

// The photo at `size`, fading from clear to opaque across its width or down its height, as straight ARGB32.
QImage fadingPhoto(QSize size, bool across) {
  QImage photo = QImage(photoPath("astronaut.png")).scaled(size).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < photo.height(); ++y)
    for (int x = 0; x < photo.width(); ++x) {
      QColor c = photo.pixelColor(x, y);
      c.setAlpha(across ? (x * 255) / photo.width() : (y * 255) / photo.height());
      photo.setPixelColor(x, y, c);
    }
  return photo;
}

// The photo in straight and premultiplied pixels, and a view over the premultiplied one whose rows are longer than
// the picture.
struct EncodeInputs {
  QImage photo, premul, strided;
  explicit EncodeInputs(QImage straight)
      : photo(std::move(straight)),
        premul(photo.convertToFormat(QImage::Format_RGBA8888_Premultiplied)),
        strided(premul.constBits(), premul.width() / 2, premul.height(), premul.bytesPerLine(),
                QImage::Format_RGBA8888_Premultiplied) {}
};

}  // namespace

// Encoding on a pool thread gives the worker's bytes, whatever the image's pixel format or row stride.
TEST(ImageEncode, OnAnyThreadTheWorkersBytes) {
  const EncodeInputs in(fadingPhoto(QSize(160, 120), true));
  const std::pair<const char*, QImage> images[] = {
      {"premultiplied", in.premul}, {"argb32", in.photo}, {"strided", in.strided}};
  for (const ExportImageFormat format : {ExportImageFormat::PNG, ExportImageFormat::WEBP, ExportImageFormat::JPEG}) {
    for (const auto& [what, image] : images) {
      const QByteArray expected = runTask(imageEncode(image, format, 80));
      const auto onPool = [](QImage picture, ExportImageFormat f) -> QCoro::Task<QByteArray> {
        auto job = tenvo::runOnPool([picture, f] { return imageEncodeSync(picture, f, 80); });
        co_return co_await job;
      };
      const QByteArray got = runTask(onPool(image, format));
      EXPECT_FALSE(got.isEmpty());
      EXPECT_EQ(got, expected) << what << " " << toString(format).toStdString();
    }
  }
  EXPECT_NE(errorOf([] { imageEncodeSync(QImage(), ExportImageFormat::PNG, 90); }).find("image is empty"),
            std::string::npos);
}

// The encode that consumes its image gives the same bytes as the one that copies it, in every format and whatever the
// image's pixel format or stride; it leaves the image null (its memory to the caller who asks), and a copy that
// shares the picture keeps it.
TEST(ImageEncode, ConsumingTheImageGivesTheSameBytes) {
  const EncodeInputs in(fadingPhoto(QSize(150, 301), false));
  const std::pair<const char*, QImage> images[] = {
      {"premultiplied", in.premul}, {"argb32", in.photo}, {"strided", in.strided}};
  for (const ExportImageFormat format : {ExportImageFormat::PNG, ExportImageFormat::WEBP, ExportImageFormat::JPEG}) {
    for (const auto& [what, image] : images) {
      const QByteArray expected = imageEncodeSync(image, format, 80);
      QImage consumed = image;  // shares the picture with `image`
      QByteArray got;
      imageEncodeConsuming(consumed, format, 80, [&](QByteArrayView bytes) { got = bytes.toByteArray(); });
      EXPECT_EQ(got, expected) << what << " " << toString(format).toStdString();
      EXPECT_TRUE(consumed.isNull()) << what;
      EXPECT_EQ(imageEncodeSync(image, format, 80), expected) << what << ": the shared picture changed";
    }
    // a caller that keeps the memory gets the image the encoder rewrote, not a copy
    QImage own = in.premul.copy();
    const uchar* memory = own.constBits();
    QImage left;
    QByteArray got;
    imageEncodeConsuming(
        own, format, 80, [&](QByteArrayView bytes) { got = bytes.toByteArray(); }, &left);
    EXPECT_EQ(got, imageEncodeSync(in.premul, format, 80));
    EXPECT_TRUE(own.isNull());
    EXPECT_EQ(left.constBits(), memory);
    EXPECT_EQ(left.size(), in.premul.size());
  }
  QImage empty;
  EXPECT_NE(errorOf([&] {
              imageEncodeConsuming(empty, ExportImageFormat::PNG, 90, [](QByteArrayView) {});
            }).find("image is empty"),
            std::string::npos);
  // What the receiver throws reaches the caller.
  QImage one = in.premul;
  EXPECT_EQ(errorOf([&] {
              imageEncodeConsuming(one, ExportImageFormat::PNG, 90,
                                   [](QByteArrayView) { throw std::runtime_error("disk full"); });
            }),
            "disk full");
}

// The PNG is deflated in bands of rows, each in blocks of its own codes: every size, one band or many, a last band of
// one row, rows longer than a block, noise, flat colour and runs of many lengths (matches of 3 to 258 bytes and what
// is left of a long run) decodes to its pixels with both decoders the program uses.
TEST(ImageEncode, PngInBandsDecodesToItsPixels) {
  enum Content { smoothAndNoise, noise, flat, runsOfEveryLength };
  const std::pair<QSize, Content> cases[] = {
      {{1, 1}, smoothAndNoise},
      {{3, 64}, smoothAndNoise},
      {{333, 129}, smoothAndNoise},
      {{2000, 3}, smoothAndNoise},
      {{17, 200}, smoothAndNoise},
      {{300, 70}, noise},
      {{20000, 2}, noise},
      {{20000, 3}, flat},
      {{1, 300}, flat},
      {{700, 90}, runsOfEveryLength},
  };
  for (const auto& [size, content] : cases) {
    QImage img(size, QImage::Format_RGBA8888);
    uint32_t state = 12345;
    int run = 1, left = 1;
    uchar value = 0;
    for (int y = 0; y < size.height(); ++y) {
      uchar* row = img.scanLine(y);
      for (int i = 0; i < size.width() * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        switch (content) {
          case smoothAndNoise:  // smooth runs and noise
            row[i] = (i / 64) % 2 ? uchar(state >> 24) : uchar(y + i / 4);
            break;
          case noise:
            row[i] = uchar(state >> 24);
            break;
          case flat:
            row[i] = i % 4 == 3 ? 255 : 7;
            break;
          case runsOfEveryLength:  // runs of 1 to 600 equal bytes
            if (--left == 0) {
              run = run % 600 + 1;
              left = run;
              value = uchar(state >> 24);
            }
            row[i] = value;
            break;
        }
      }
      for (int x = 0; x < size.width(); ++x) row[4 * x + 3] = 255;  // opaque: straight and premultiplied agree
    }
    const QImage premul = img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QByteArray png = imageEncodeSync(premul, ExportImageFormat::PNG, 0);
    const cv::Mat m = decode(png);
    ASSERT_EQ(m.type(), CV_8UC4) << size.width() << "x" << size.height() << " content " << content;
    cv::Mat want;
    cv::cvtColor(cv::Mat(size.height(), size.width(), CV_8UC4, img.bits(), size_t(img.bytesPerLine())), want,
                 cv::COLOR_RGBA2BGRA);
    EXPECT_EQ(cv::norm(m, want, cv::NORM_INF), 0) << size.width() << "x" << size.height() << " content " << content;
    const QImage viaQt = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(viaQt, img) << size.width() << "x" << size.height() << " content " << content;
  }
}
