/*
 * Accepts an image value only when its length matches what its own header declares; a refusal
 * leaves the returned header at 0×0.
 */
#include "storage/pixel_header.h"

CheckedPixelHeader checkPixelHeader(const char* bytes, qint64 size, quint32 maxSide, const QString& what) {
  CheckedPixelHeader out;
  if (size < kPixelHeaderSize) {
    out.error = QStringLiteral("%1 is %2 bytes, an image needs a 12-byte header").arg(what).arg(size);
    return out;
  }
  const PixelHeader h = PixelHeader::read(bytes);
  // Comes before valueSize(), whose signed 64-bit product would overflow with both sides near
  // 2^32.
  if (!h.sidesWithin(maxSide)) {
    out.error = QStringLiteral("%1 has a bad image size %2×%3").arg(what).arg(h.width).arg(h.height);
    return out;
  }
  // A 2×3 image needs exactly 12 + 8 * 3 = 36 bytes; 35 and 37 are both refused.
  if (size != h.valueSize()) {
    out.error = QStringLiteral("%1 is %2 bytes, a %3×%4 image needs %5")
                    .arg(what)
                    .arg(size)
                    .arg(h.width)
                    .arg(h.height)
                    .arg(h.valueSize());
    return out;
  }
  out.header = h;
  return out;
}
