#pragma once
// The 12-byte header of an image value and of a pixel file: three unsigned 32-bit little-endian words, 0, the
// width and the height, before the rows of premultiplied RGBA pixels, 4 bytes a pixel. Any thread.

#include <QString>
#include <QtEndian>
#include <QtGlobal>

inline constexpr qint64 kPixelHeaderSize = 12;

struct PixelHeader {
  quint32 width = 0;
  quint32 height = 0;

  // The header in its first 12 bytes.
  static PixelHeader read(const char* bytes) {
    return {qFromLittleEndian<quint32>(bytes + 4), qFromLittleEndian<quint32>(bytes + 8)};
  }
  // Its 12 bytes.
  void write(char* out) const {
    qToLittleEndian<quint32>(0, out);
    qToLittleEndian<quint32>(width, out + 4);
    qToLittleEndian<quint32>(height, out + 8);
  }
  // Both sides from 1 to maxSide.
  bool sidesWithin(quint32 maxSide) const { return width > 0 && height > 0 && width <= maxSide && height <= maxSide; }
  qint64 pixels() const { return qint64(width) * height; }
  qint64 rowBytes() const { return qint64(width) * 4; }
  // The bytes of the header and its pixels.
  qint64 valueSize() const { return kPixelHeaderSize + rowBytes() * height; }
};

// The header of a value (or file) of `size` bytes that begins with `bytes`, when they are one image of sides from 1
// to maxSide and its pixels, nothing more; otherwise `error` says why, naming the value `what`. `bytes` is read only
// when the value is long enough for a header.
struct CheckedPixelHeader {
  PixelHeader header;
  QString error;
};
CheckedPixelHeader checkPixelHeader(const char* bytes, qint64 size, quint32 maxSide, const QString& what);
