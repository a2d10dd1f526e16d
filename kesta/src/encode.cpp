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

// Premultiplied RGBA over white, as BGR (the alpha channel is left at 255, which the JPEG encoder drops).
void overWhiteToBgrx(cv::Mat& pixels) {
  tenvo::parallelFor(cv::Range(0, pixels.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      uchar* p = pixels.ptr<uchar>(y);
      for (int x = 0; x < pixels.cols; ++x, p += 4) {
        const int white = 255 - p[3];
        const uchar r = p[0], g = p[1], b = p[2];
        p[0] = cv::saturate_cast<uchar>(b + white);
        p[1] = cv::saturate_cast<uchar>(g + white);
        p[2] = cv::saturate_cast<uchar>(r + white);
        p[3] = 255;
      }
    }
  });
}

// Premultiplied RGBA -> straight RGBA (the PNG writer's order) or BGRA (OpenCV's encoders'), in place.
void straightInPlace(cv::Mat& pixels, bool bgra) {
  const int r0 = bgra ? 2 : 0, b0 = bgra ? 0 : 2;
  tenvo::parallelFor(cv::Range(0, pixels.rows), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      uchar* p = pixels.ptr<uchar>(y);
      for (int x = 0; x < pixels.cols; ++x, p += 4) {
        const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
        // Opaque pixels in RGBA order and clear ones already black stay as they are: nothing is written there.
        if (a == 255) {
          if (bgra) {
            p[r0] = static_cast<uchar>(r);
            p[b0] = static_cast<uchar>(b);
          }
        } else if (a == 0) {
          if (r | g | b) p[0] = p[1] = p[2] = 0;
        } else {
          p[r0] = static_cast<uchar>(std::min(255u, (r * 255u + a / 2) / a));
          p[1] = static_cast<uchar>(std::min(255u, (g * 255u + a / 2) / a));
          p[b0] = static_cast<uchar>(std::min(255u, (b * 255u + a / 2) / a));
        }
      }
    }
  });
}

// Rewrites premultiplied RGBA in the layout the format's encoder takes.
void toEncoderLayout(cv::Mat& pixels, int32_t format) {
  if (format == kJpeg)
    overWhiteToBgrx(pixels);
  else
    straightInPlace(pixels, format == kWebp);
}
}  // namespace

extern "C" BuffData ImageEncode(ImgData img, int32_t format, int quality) {
  return kesta::guarded("ImageEncode", [&]() -> BuffData {
    checkFormat(format);
    kesta::checkImage(img, "image");
    const cv::Mat src = kesta::matView(img);
    quality = std::clamp(quality, 0, 100);
    cv::Mat pixels;
    src.copyTo(pixels);
    toEncoderLayout(pixels, format);
    return encode(pixels, format, quality);
  });
}

extern "C" int32_t ImageEncodeInPlace(ImgData img, int32_t format, int quality, EncodedSink sink, void* context) {
  return kesta::guarded("ImageEncode", [&]() -> int32_t {
    checkFormat(format);
    kesta::checkImage(img, "image");
    if (!sink) throw kesta::Error("no sink for the bytes");
    cv::Mat pixels = kesta::matView(img);
    toEncoderLayout(pixels, format);
    Output out;
    encode(pixels, format, std::clamp(quality, 0, 100), out.bytes);
    return sink(context, out.bytes.data(), out.bytes.size());
  });
}
