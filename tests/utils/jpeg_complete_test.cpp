/*
 * Checks that jpegReachesItsEnd tells a whole JPEG from one cut short. A small image is encoded in
 * memory, once baseline and once progressive, and its bytes are then cut, extended or given an
 * extra segment. The hard cases hold an end marker that is not the file's own, either inside a
 * segment or after the real end.
 */
#include "utils/jpeg_complete.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace {

QByteArray jpeg(bool progressive) {
  QImage image(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 3 % 256, y * 5 % 256, (x ^ y) % 256));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(90);
  writer.setProgressiveScanWrite(progressive);
  // EXPECT and not ASSERT, since a fatal assertion returns void and this function returns the
  // bytes.
  EXPECT_TRUE(writer.write(image));
  return bytes;
}

// An APP1 segment (as EXIF is) holding an embedded thumbnail's end marker, put right after the start marker.
QByteArray withEmbeddedEnd(const QByteArray& jpegBytes) {
  // The explicit length keeps the two zero bytes, where a plain C string would stop at the first.
  QByteArray body("Exif\0\0", 6);
  body += QByteArray("\xFF\xD8 thumbnail \xFF\xD9", 15);
  QByteArray segment("\xFF\xE1", 2);
  // A segment's length counts its own two bytes but not the marker. Here 21 + 2 gives 23, written
  // high byte first as 0 and 23.
  const int length = int(body.size()) + 2;
  segment += char(length >> 8);
  segment += char(length & 0xFF);
  segment += body;
  return jpegBytes.left(2) + segment + jpegBytes.mid(2);
}

}  // namespace

TEST(JpegCompleteTest, WholeFilesPassCutOnesDoNot) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const QByteArray whole = jpeg(progressive);
    // The cuts by one and two bytes below rely on the marker being the last thing in the file.
    ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
    const QByteArray exif = withEmbeddedEnd(whole);
    struct Case {
      const char* what;
      QByteArray data;
      bool complete;
    };
    const Case cases[] = {
        {"whole", whole, true},
        {"bytes after the end", whole + QByteArray("trailing data \xFF\xD9 more", 21), true},
        {"an embedded thumbnail", exif, true},
        {"cut in the header", whole.left(40), false},
        {"cut in half", whole.left(whole.size() / 2), false},
        {"cut before the end marker", whole.left(whole.size() - 2), false},
        {"cut in the end marker", whole.left(whole.size() - 1), false},
        // the thumbnail's own end marker must not count as the file's
        {"embedded thumbnail, then cut", exif.left(exif.size() / 2), false},
        {"not a jpeg", QByteArray("\x89PNG\r\n\x1a\n and so on", 19), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(jpegReachesItsEnd(c.data), c.complete) << c.what;
  }
}
