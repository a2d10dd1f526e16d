#include <cstdlib>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "kesta_internal.h"

namespace {
enum Format { kJpeg = 0, kPng = 1, kWebp = 2 };

}  // namespace

extern "C" BuffData ImageEncode(ImgData img, int32_t format, int quality) {
  return kesta::guarded("ImageEncode", [&]() -> BuffData {
    if (format != kJpeg && format != kPng && format != kWebp)
      throw kesta::Error("unknown format code " + std::to_string(format));
    kesta::checkImage(img, "image");
    const cv::Mat src = kesta::matView(img);
    quality = std::clamp(quality, 0, 100);
    cv::Mat bgr;
    std::vector<uchar> out;
    bool ok = false;
    if (format == kJpeg) {
      // Premultiplied colour over white: c + (255 - a) per channel.
      cv::Mat flat(src.size(), CV_8UC3);
      for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        uchar* d = flat.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x, s += 4, d += 3) {
          const int white = 255 - s[3];
          d[0] = cv::saturate_cast<uchar>(s[2] + white);
          d[1] = cv::saturate_cast<uchar>(s[1] + white);
          d[2] = cv::saturate_cast<uchar>(s[0] + white);
        }
      }
      ok = cv::imencode(".jpg", flat, out, {cv::IMWRITE_JPEG_QUALITY, quality});
    } else {
      kesta::unpremultiplyToBgra(src, bgr);
      if (format == kPng)
        ok = cv::imencode(".png", bgr, out);
      else  // above 100 the encoder would switch to lossless; the range is clamped to 0..100
        ok = cv::imencode(".webp", bgr, out, {cv::IMWRITE_WEBP_QUALITY, std::max(1, quality)});
    }
    if (!ok || out.empty()) throw kesta::Error("the encoder failed");
    // The caller frees the result with free().
    auto* data = static_cast<uint8_t*>(std::malloc(out.size()));
    if (!data) throw std::bad_alloc();
    std::memcpy(data, out.data(), out.size());
    return BuffData{out.size(), data};
  });
}
