/*
 * Pins the byte layout of the records in the C interface, builds two of them, and checks and
 * converts pixels. genImgData packs its arguments untested; checkImage is what judges such a
 * record, by throwing kesta::Error. Both alpha conversions go through mapPixels, which walks the
 * rows and hands each pixel to a small function.
 */
#include <cstddef>
#include <limits>
#include <opencv2/imgproc.hpp>

#include "kesta_internal.h"

// The records cross the boundary by value; their layout is part of the ABI.
static_assert(sizeof(void*) == 8, "the record layout is fixed for 64-bit processes");
// The offsets catch two fields of equal width changing places, which the size alone would miss.
static_assert(sizeof(ImgData) == 32 && offsetof(ImgData, width) == 0 && offsetof(ImgData, height) == 8 &&
              offsetof(ImgData, channels) == 16 && offsetof(ImgData, data) == 24);
static_assert(sizeof(BuffData) == 16 && offsetof(BuffData, size) == 0 && offsetof(BuffData, data) == 8);
static_assert(sizeof(ImgRoi) == 32 && offsetof(ImgRoi, x0) == 0 && offsetof(ImgRoi, y0) == 8 &&
              offsetof(ImgRoi, x1) == 16 && offsetof(ImgRoi, y1) == 24);
static_assert(sizeof(Point4) == 32 && offsetof(Point4, x1) == 0 && offsetof(Point4, y1) == 4 &&
              offsetof(Point4, x4) == 24 && offsetof(Point4, y4) == 28);
static_assert(sizeof(Matrix3x3) == 72);

namespace kesta {
void checkImage(const ImgData& img, const char* what) {
  if (img.width <= 0 || img.height <= 0)
    throw Error(std::string(what) + " is empty (" + std::to_string(img.width) + "x" + std::to_string(img.height) + ")");
  if (img.channels != 4) throw Error(std::string(what) + " must have 4 channels, has " + std::to_string(img.channels));
  if (!img.data) throw Error(std::string(what) + " has no pixel buffer");
  // At most 536870911 a side, so that the four bytes per pixel of a row still count within an int.
  constexpr intptr_t maxSide = std::numeric_limits<int>::max() / 4;
  // Dividing instead of multiplying keeps the test itself from overflowing; height is above zero
  // by the first check.
  if (img.width > maxSide || img.height > maxSide || img.width > std::numeric_limits<intptr_t>::max() / 4 / img.height)
    throw Error(std::string(what) + " is too large");
}

void checkSameSize(const ImgData& a, const ImgData& b, const char* whatA, const char* whatB) {
  if (a.width != b.width || a.height != b.height)
    throw Error(std::string(whatA) + " (" + std::to_string(a.width) + "x" + std::to_string(a.height) + ") and " +
                whatB + " (" + std::to_string(b.width) + "x" + std::to_string(b.height) + ") differ in size");
}

namespace {
// Runs px(source pixel, destination pixel) over every RGBA pixel of src into a new dst of its size.
template <typename Px>
void mapPixels(const cv::Mat& src, cv::Mat& dst, Px px) {
  CV_Assert(src.type() == CV_8UC4);
  // Memory of the right size and type is kept, so the same Mat as src and dst converts in place;
  // px must then read a channel before overwriting it.
  dst.create(src.size(), CV_8UC4);
  for (int y = 0; y < src.rows; ++y) {
    const uchar* s = src.ptr<uchar>(y);
    uchar* d = dst.ptr<uchar>(y);
    for (int x = 0; x < src.cols; ++x, s += 4, d += 4) px(s, d);
  }
}
}  // namespace

namespace {
// Straight colour of one premultiplied pixel; destination channel c takes source channel From[c].
template <int From0, int From1, int From2>
void unpremultiplyPixel(const uchar* s, uchar* d) {
  constexpr int from[3] = {From0, From1, From2};
  const unsigned a = s[3];
  if (a == 255) {
    for (int c = 0; c < 3; ++c) d[c] = s[from[c]];
  } else if (a == 0) {
    // No colour can be recovered at zero alpha, and the division below would fail.
    d[0] = d[1] = d[2] = 0;
  } else {
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. A colour above its
    // alpha would pass 255, hence the cap: 200 at alpha 100 gives 510.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uchar>(std::min(255u, (s[from[c]] * 255u + a / 2) / a));
  }
  d[3] = static_cast<uchar>(a);
}
}  // namespace

void unpremultiply(const cv::Mat& src, cv::Mat& dst) { mapPixels(src, dst, unpremultiplyPixel<0, 1, 2>); }

void premultiply(const cv::Mat& src, cv::Mat& dst) {
  mapPixels(src, dst, [](const uchar* s, uchar* d) {
    const unsigned a = s[3];
    // Rounded to nearest: 128 at alpha 128 gives 16511 / 255 = 64.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uchar>((s[c] * a + 127u) / 255u);
    d[3] = static_cast<uchar>(a);
  });
}
}  // namespace kesta

extern "C" {
ImgData genImgData(intptr_t width, intptr_t height, intptr_t channels, uint8_t* data) {
  kesta::lastError.clear();
  return ImgData{width, height, channels, data};
}

BuffData genBuffData(intptr_t size, uint8_t* data) {
  kesta::lastError.clear();
  // Tested before the cast, which would turn a negative size into a huge one. The failure is left
  // in lastError with an empty record, not thrown.
  if (size < 0) {
    kesta::lastError = "genBuffData: negative size " + std::to_string(size);
    return BuffData{0, nullptr};
  }
  return BuffData{static_cast<size_t>(size), data};
}
}
