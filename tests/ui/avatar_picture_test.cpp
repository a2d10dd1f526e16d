/*
 * Feeds encoded bytes to AccountItemWidget::decodeAvatar and checks the image that comes back:
 * null for documents and for a cut-off picture, a bounded raster image otherwise. The raster
 * inputs are encoded in memory from solid colours, apart from one GIF kept as bytes, so sizes and
 * colours are known beforehand.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>

#include "ui/account/account_item.h"

namespace {
// A failed save is reported with EXPECT, since gtest's ASSERT macros can't be used in a function
// that returns a value.
QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

QImage solid(QSize size, QColor colour) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// 1 × 1, one red pixel, then a second frame of black.
const QByteArray kTwoFrameGif = QByteArray::fromHex(
    "4749463839610100010080000"
    "0ff0000000000"
    "21f90400000000002c0000000001000100000202440100"
    "21f90400000000002c00000000010001000002024c0100"
    "3b");
}  // namespace

// A picture drawn from a document would read what the document names: an SVG's <image> of a local file.
TEST(AvatarPicture, DocumentsAreRefusedWhateverTheyName) {
  // The SVGs name a picture that exists, so a null result can't be put down to a missing file.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString local = dir.filePath("local.png");
  ASSERT_TRUE(solid({64, 64}, Qt::green).save(local));
  const QByteArray image = "<image href=\"file://" + local.toUtf8() + "\" width=\"64\" height=\"64\"/>";
  const QByteArray documents[] = {
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">" + image + "</svg>",
      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"64\" height=\"64\"><image xlink:href=\"" +
          local.toUtf8() + "\" width=\"64\" height=\"64\"/></svg>",
      "/* XPM */\nstatic char *a[] = {\"2 2 1 1\", \"a c #00ff00\", \"aa\", \"aa\"};\n",
      "P1\n2 2\n1 1\n1 1\n",
      "BM" + QByteArray(60, '\0'),
  };
  for (const QByteArray& bytes : documents) {
    EXPECT_TRUE(AccountItemWidget::decodeAvatar(bytes).isNull()) << bytes.left(60).toStdString();
  }
}

TEST(AvatarPicture, RasterPicturesAreDecodedAndBounded) {
  struct Case {
    const char* format;
    QByteArray bytes;
    QSize expected;
  };
  // The 2048 × 1024 picture keeps its 2:1 shape when bounded. cases[1], the JPEG, is cut in half
  // after the loop, so a new case must not go before it.
  std::vector<Case> cases = {
      {"png", encoded(solid({40, 30}, Qt::red), "png"), {40, 30}},
      {"jpeg", encoded(solid({40, 30}, Qt::red), "jpeg"), {40, 30}},
      {"gif", kTwoFrameGif, {1, 1}},
      // a large one is read at the avatar's bound
      {"png",
       encoded(solid({2048, 1024}, Qt::red), "png"),
       {AccountItemWidget::kAvatarMaxSide, AccountItemWidget::kAvatarMaxSide / 2}},
  };
  if (QImageReader::supportedImageFormats().contains("webp"))
    cases.push_back({"webp", encoded(solid({40, 30}, Qt::red), "webp"), {40, 30}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const QImage image = AccountItemWidget::decodeAvatar(c.bytes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), c.expected);
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    // Limits rather than exact red, because JPEG is lossy. For the 1 × 1 GIF the centre is pixel
    // (0, 0), and red there means the first frame was used.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
  }
  // a cut-off file is no picture
  EXPECT_TRUE(AccountItemWidget::decodeAvatar(cases[1].bytes.left(cases[1].bytes.size() / 2)).isNull());
}
