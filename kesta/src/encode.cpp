#include <cstdlib>
#include <cstring>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "kesta_internal.h"
#include "parallel_for.h"
#include "png_writer.h"

namespace {
enum Format { kJpeg = 0, kPng = 1, kWebp = 2 };

void checkFormat(int32_t format) {
  if (format != kJpeg && format != kPng && format != kWebp)
    throw kesta::Error("unknown format code " + std::to_string(format));
}

// The encoders' output grows in a buffer kept from one encode to the next (one for the process, the largest yet):
// fresh memory of that size costs more to touch than the encoder takes to fill it. Never destroyed.
std::mutex& spareMutex = *new std::mutex;
std::vector<uchar>& spare = *new std::vector<uchar>;

class Output {
 public:
  Output() {
    const std::lock_guard lock(spareMutex);
    bytes = std::exchange(spare, {});
  }
  ~Output() {
    const std::lock_guard lock(spareMutex);
    if (bytes.capacity() > spare.capacity()) spare = std::move(bytes);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  std::vector<uchar> bytes;
};

// Encodes pixels in the format's layout (see toEncoderLayout) into out.
void encode(const cv::Mat& pixels, int32_t format, int quality, std::vector<uchar>& out) {
  bool ok = false;
  if (format == kJpeg)
    ok = cv::imencode(".jpg", pixels, out, {cv::IMWRITE_JPEG_QUALITY, quality});
  else if (format == kPng)
    ok = (kesta::writePng(pixels, out), true);
  else  // above 100 the encoder would switch to lossless; the range is clamped to 0..100
    ok = cv::imencode(".webp", pixels, out, {cv::IMWRITE_WEBP_QUALITY, std::max(1, quality)});
  if (!ok || out.empty()) throw kesta::Error("the encoder failed");
}

// The encoded pixels in a malloc'ed buffer, which the caller frees with free().
BuffData encode(const cv::Mat& pixels, int32_t format, int quality) {
  Output out;
  encode(pixels, format, quality, out.bytes);
  auto* data = static_cast<uint8_t*>(std::malloc(out.bytes.size()));
  if (!data) throw std::bad_alloc();
  std::memcpy(data, out.bytes.data(), out.bytes.size());
  return BuffData{out.bytes.size(), data};
}

// Premultiplied RGBA over white, as BGR into dst: three channels, or four with the alpha at 255 (which the JPEG
// encoder drops). dst may be src.
void overWhiteToBgr(const cv::Mat& src, cv::Mat& dst) {
  const int step = dst.channels();
  tenvo::parallelFor(cv::Range(0, src.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* s = src.ptr<uchar>(y);
      uchar* d = dst.ptr<uchar>(y);
      for (int x = 0; x < src.cols; ++x, s += 4, d += step) {
        const int white = 255 - s[3];
        const uchar r = s[0], g = s[1], b = s[2];
        d[0] = cv::saturate_cast<uchar>(b + white);
        d[1] = cv::saturate_cast<uchar>(g + white);
        d[2] = cv::saturate_cast<uchar>(r + white);
        if (step == 4) d[3] = 255;
      }
    }
  });
}

// Premultiplied RGBA -> straight RGBA (the PNG writer's order) or BGRA (OpenCV's encoders') into dst, which may be
// src.
void straighten(const cv::Mat& src, cv::Mat& dst, bool bgra) {
  const int r0 = bgra ? 2 : 0, b0 = bgra ? 0 : 2;
  const bool inPlace = src.data == dst.data;
  tenvo::parallelFor(cv::Range(0, src.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* s = src.ptr<uchar>(y);
      uchar* d = dst.ptr<uchar>(y);
      for (int x = 0; x < src.cols; ++x, s += 4, d += 4) {
        const unsigned r = s[0], g = s[1], b = s[2], a = s[3];
        if (a == 255) {
          // in place, opaque pixels in RGBA order already hold their value: nothing is written there
          if (inPlace && !bgra) continue;
          d[r0] = static_cast<uchar>(r);
          d[1] = static_cast<uchar>(g);
          d[b0] = static_cast<uchar>(b);
        } else if (a == 0) {
          // and so do clear ones already black
          if (inPlace && (r | g | b) == 0) continue;
          d[0] = d[1] = d[2] = 0;
        } else {
          d[r0] = static_cast<uchar>(std::min(255u, (r * 255u + a / 2) / a));
          d[1] = static_cast<uchar>(std::min(255u, (g * 255u + a / 2) / a));
          d[b0] = static_cast<uchar>(std::min(255u, (b * 255u + a / 2) / a));
        }
        d[3] = static_cast<uchar>(a);
      }
    }
  });
}

// Writes premultiplied RGBA src into dst in the layout the format's encoder takes: for JPEG, BGR in three channels
// or four; else straight colour in four. dst may be src.
void toEncoderLayout(const cv::Mat& src, cv::Mat& dst, int32_t format) {
  if (format == kJpeg)
    overWhiteToBgr(src, dst);
  else
    straighten(src, dst, format == kWebp);
}
}  // namespace

extern "C" BuffData ImageEncode(ImgData img, int32_t format, int quality) {
  return kesta::guarded("ImageEncode", [&]() -> BuffData {
    checkFormat(format);
    kesta::checkImage(img, "image");
    const cv::Mat src = kesta::matView(img);
    quality = std::clamp(quality, 0, 100);
    // One pass from the caller's pixels into the encoder's layout.
    cv::Mat pixels(src.size(), format == kJpeg ? CV_8UC3 : CV_8UC4);
    toEncoderLayout(src, pixels, format);
    return encode(pixels, format, quality);
  });
}

extern "C" int32_t ImageEncodeInPlace(ImgData img, int32_t format, int quality, EncodedSink sink, void* context) {
  return kesta::guarded("ImageEncode", [&]() -> int32_t {
    checkFormat(format);
    kesta::checkImage(img, "image");
    if (!sink) throw kesta::Error("no sink for the bytes");
    cv::Mat pixels = kesta::matView(img);
    toEncoderLayout(pixels, pixels, format);
    Output out;
    encode(pixels, format, std::clamp(quality, 0, 100), out.bytes);
    return sink(context, out.bytes.data(), out.bytes.size());
  });
}
