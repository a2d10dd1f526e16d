#include "kesta/image_encode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "error_text.h"
#include "kesta/kesta_utils.h"
#include "png_rows.h"
#include "test_support.h"
#include "threads/pool.h"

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

namespace {
std::vector<uchar> randomBytes(size_t n, uint32_t seed) {
  std::vector<uchar> bytes(n);
  for (uchar& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uchar(seed >> 24);
  }
  return bytes;
}

// A row as the PNG writer files it, byte by byte.
std::vector<uchar> subFiltered(const uchar* row, size_t rowBytes) {
  std::vector<uchar> out{1};
  for (size_t i = 0; i < rowBytes; ++i) out.push_back(uchar(row[i] - (i >= 4 ? row[i - 4] : 0)));
  return out;
}
}  // namespace

// The checksum is zlib's for every length, start value and content, short or past the point where its sums must be
// reduced (all 0xff bytes give the largest sums).
TEST(ImageEncode, Adler32IsZlibs) {
  const std::vector<uchar> noise = randomBytes(1234567, 99), ones(1234567, 0xff);
  for (const size_t n : {0, 1, 15, 31, 32, 33, 64, 5535, 5536, 5552, 5553, 11104, 100000, 1234567}) {
    for (const uint32_t start : {1u, 0u, 0xfff0fff0u, 0x12345678u, 0xffffffffu}) {
      for (const auto* bytes : {&noise, &ones}) {
        const uchar* p = bytes->data();
        const auto want = static_cast<uint32_t>(adler32(start, p, static_cast<uInt>(n)));
        EXPECT_EQ(kesta::adler32Update(start, p, n), want)
            << n << " bytes from " << std::hex << start << (bytes == &ones ? " of 0xff" : " of noise");
        // in two pieces, the first not a whole number of blocks
        const size_t cut = n / 3;
        EXPECT_EQ(kesta::adler32Update(kesta::adler32Update(start, p, cut), p + cut, n - cut), want) << n;
      }
    }
  }
}

// A filtered row is its filter byte and its bytes less those four before, for rows of any width (the vector loop's
// whole steps, what is left after them, rows shorter than one step), with zlib's checksum of them; the byte after
// the row is left alone.
TEST(ImageEncode, SubFilterRowGivesTheDifferencesAndTheirChecksum) {
  for (const size_t width : {1, 2, 7, 8, 9, 15, 16, 17, 33, 1001, 4000}) {
    const size_t rowBytes = 4 * width;
    const std::vector<uchar> row = randomBytes(rowBytes, uint32_t(width));
    const std::vector<uchar> want = subFiltered(row.data(), rowBytes);
    std::vector<uchar> got(rowBytes + 2, 0xab);
    const uint32_t adler = kesta::subFilterRow(row.data(), rowBytes, got.data(), 77);
    EXPECT_EQ(std::vector<uchar>(got.begin(), got.end() - 1), want) << width;
    EXPECT_EQ(got.back(), 0xab) << width;
    EXPECT_EQ(adler, adler32(77, want.data(), static_cast<uInt>(want.size()))) << width;
  }
}

// The zlib stream of the PNG's IDAT chunks inflates (its checksum checked) to the rows filtered byte by byte, for
// noise, flat colour and a cut-out whose right part is clear, at widths that are no multiple of a vector step and
// heights of one band or several.
TEST(ImageEncode, PngStreamIsTheFilteredRows) {
  enum Content { noise, flat, cutout };
  const std::pair<QSize, Content> cases[] = {
      {{1, 5}, noise}, {{7, 70}, noise},   {{33, 129}, noise}, {{1001, 65}, noise},
      {{9, 64}, flat}, {{250, 130}, flat}, {{13, 3}, cutout},  {{1001, 200}, cutout},
  };
  for (const auto& [size, content] : cases) {
    const std::string what =
        std::to_string(size.width()) + "x" + std::to_string(size.height()) + " content " + std::to_string(content);
    QImage img(size, QImage::Format_RGBA8888);  // straight, alpha 0 or 255 only: premultiplied is the same
    const std::vector<uchar> bytes = randomBytes(size_t(size.width()) * 4 * size_t(size.height()), 5);
    for (int y = 0; y < size.height(); ++y) {
      uchar* row = img.scanLine(y);
      for (int x = 0; x < size.width(); ++x) {
        uchar* px = row + 4 * x;
        const uchar* r = bytes.data() + (size_t(y) * size.width() + x) * 4;
        const bool clear = content == cutout && x > size.width() / 2 + (y % 7);
        for (int c = 0; c < 3; ++c)
          px[c] = clear               ? 0
                  : content == flat   ? uchar(40 * c)
                  : content == cutout ? uchar((x + y * c) / 3 + r[c] % 4)
                                      : r[c];
        px[3] = clear ? 0 : 255;
      }
    }
    const QByteArray png =
        imageEncodeSync(img.convertToFormat(QImage::Format_RGBA8888_Premultiplied), ExportImageFormat::PNG, 0);
    std::vector<uchar> stream;
    for (qsizetype at = 8; at + 12 <= png.size();) {
      const auto* p = reinterpret_cast<const uchar*>(png.constData()) + at;
      const size_t len = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
      if (std::memcmp(p + 4, "IDAT", 4) == 0) stream.insert(stream.end(), p + 8, p + 8 + len);
      at += qsizetype(len) + 12;
    }
    std::vector<uchar> want;
    for (int y = 0; y < size.height(); ++y) {
      const std::vector<uchar> row = subFiltered(img.constScanLine(y), size_t(size.width()) * 4);
      want.insert(want.end(), row.begin(), row.end());
    }
    std::vector<uchar> got(want.size() + 1);
    uLongf gotSize = got.size();
    ASSERT_EQ(uncompress(got.data(), &gotSize, stream.data(), stream.size()), Z_OK) << what;
    got.resize(gotSize);
    EXPECT_EQ(got, want) << what;
  }
}
