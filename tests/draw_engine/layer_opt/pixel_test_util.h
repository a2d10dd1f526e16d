#pragma once
// Small helpers for the pixel-kernel tests: images from byte values and pixel reads.

#include <QImage>
#include <QPainter>
#include <cstring>
#include <ostream>
#include <vector>

// A premultiplied R, G, B, A pixel.
struct Px {
  int v[4];
  int operator[](int i) const { return v[i]; }
  bool operator==(const Px&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Px& p) {
  return os << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ")";
}

// A w×h image of premultiplied pixels, row by row.
inline QImage imageOf(int w, int h, const std::vector<Px>& pixels) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uchar>(pixels[static_cast<size_t>(y * w + x)][c]);
  }
  return img;
}

inline QImage solidImage(int w, int h, Px p) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  uchar px[4];
  for (int c = 0; c < 4; ++c) px[c] = static_cast<uchar>(p[c]);
  for (int x = 0; x < w; ++x) std::memcpy(img.scanLine(0) + x * 4, px, 4);
  for (int y = 1; y < h; ++y) std::memcpy(img.scanLine(y), img.constScanLine(0), static_cast<size_t>(w) * 4);
  return img;
}

inline Px pixelAt(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline int maxChannelDiff(const Px& a, const Px& b) {
  int d = 0;
  for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(a[c] - b[c]));
  return d;
}

// Largest channel difference over two images of the same size.
inline int maxImageDiff(const QImage& a, const QImage& b) {
  int d = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) d = std::max(d, maxChannelDiff(pixelAt(a, x, y), pixelAt(b, x, y)));
  return d;
}

inline bool samePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4) != 0) return false;
  return true;
}

// A random-looking but fixed opaque image.
inline QImage noiseImage(int w, int h, unsigned seed = 1) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  unsigned s = seed;
  for (int y = 0; y < h; ++y) {
    uchar* row = img.scanLine(y);
    for (int x = 0; x < w * 4; ++x) {
      s = s * 1664525u + 1013904223u;
      row[x] = (x % 4 == 3) ? 255 : static_cast<uchar>(s >> 24);
    }
  }
  return img;
}

// What the live view of an operation on an image layer draws, at layer scale, in a transparent image of the
// layer's size.
template <class Op>
QImage livePicture(Op& op) {
  QImage out(op.imgSize().toSize(), QImage::Format_RGBA8888_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  op.paintToCanvas(p);
  return out;
}

// A w×h transparent picture.
inline QImage blankImage(int w = 100, int h = 100) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Two pixels: opaque red and half-transparent blue (premultiplied).
inline QImage twoPixels() {
  QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
  const uchar bytes[8] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x80, 0x80};
  std::memcpy(image.bits(), bytes, 8);
  return image;
}
