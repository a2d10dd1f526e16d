#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "kesta_internal.h"

namespace {
// Fills the hole of one 8-bit plane set (1 or 3 channels): a coarse fill on a copy no longer than
// coarseSide, upsampled, then the hole's rim refilled at full resolution so it meets its border sharply.
cv::Mat fillHole(const cv::Mat& work, const cv::Mat& hole, double radius, int coarseSide) {
  const double sc = std::min(1.0, static_cast<double>(coarseSide) / std::max(work.cols, work.rows));
  cv::Mat filled;
  if (sc < 1.0) {
    const cv::Size small(std::max(1, static_cast<int>(std::lround(work.cols * sc))),
                         std::max(1, static_cast<int>(std::lround(work.rows * sc))));
    cv::Mat coarse, coarseHole, coarseFill, up;
    cv::resize(work, coarse, small, 0, 0, cv::INTER_AREA);
    cv::resize(hole, coarseHole, small, 0, 0, cv::INTER_AREA);
    coarseHole = coarseHole > 0;
    // Pixels of the coarse border that mixed in hole colours are filled too.
    cv::dilate(coarseHole, coarseHole, cv::Mat());
    cv::inpaint(coarse, coarseHole, coarseFill, std::max(1.0, radius * sc), cv::INPAINT_TELEA);
    cv::resize(coarseFill, up, work.size(), 0, 0, cv::INTER_LINEAR);
    filled = work.clone();
    up.copyTo(filled, hole);
    const int rim = static_cast<int>(std::ceil(1.0 / sc)) + 2;
    cv::Mat inner;
    cv::erode(hole, inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * rim + 1, 2 * rim + 1)));
    const cv::Mat band = hole & ~inner;
    cv::Mat refined;
    cv::inpaint(filled, band, refined, 3, cv::INPAINT_TELEA);
    return refined;
  }
  cv::inpaint(work, hole, filled, std::max(1.0, radius), cv::INPAINT_TELEA);
  return filled;
}
}  // namespace

// maxPixels: the area around the mask is scaled down to at most this many pixels before filling.
// margin: pixels of surrounding image kept around the mask's bounding box as context.
// radius: neighbourhood (in image pixels) from which each filled pixel takes its colour.
// coarseSide: large holes are first filled on a copy whose longer side is at most this many pixels.
extern "C" void Inpainting(ImgData img, ImgData mask, int maxPixels, int margin, int radius, int coarseSide) {
  kesta::guarded("Inpainting", [&] {
    kesta::checkImage(img, "image");
    kesta::checkImage(mask, "mask");
    kesta::checkSameSize(img, mask, "image", "mask");
    if (maxPixels <= 0 || margin < 0 || radius <= 0 || coarseSide <= 0)
      throw kesta::Error("maxPixels, radius and coarseSide must be positive and margin not negative");
    cv::Mat pixels = kesta::matView(img);
    cv::Mat weight;
    cv::extractChannel(kesta::matView(mask), weight, 3);
    const cv::Rect box = cv::boundingRect(weight);
    if (box.empty()) return;  // nothing marked
    const cv::Rect crop = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin) &
                          cv::Rect(0, 0, pixels.cols, pixels.rows);

    const cv::Mat region = pixels(crop);
    const cv::Mat regionWeight = weight(crop);
    const cv::Mat hole = regionWeight > 0;
    const double s = std::min(1.0, std::sqrt(static_cast<double>(maxPixels) / crop.area()));
    cv::Mat work, workHole;
    if (s < 1.0) {
      const cv::Size size(std::max(1, static_cast<int>(std::lround(crop.width * s))),
                          std::max(1, static_cast<int>(std::lround(crop.height * s))));
      cv::resize(region, work, size, 0, 0, cv::INTER_AREA);
      cv::resize(hole, workHole, size, 0, 0, cv::INTER_AREA);
      workHole = workHole > 0;
    } else {
      work = region;
      workHole = hole;
    }

    // Premultiplied colours and alpha are filled apart (the filler takes 1 or 3 channels).
    cv::Mat rgb, alpha;
    cv::cvtColor(work, rgb, cv::COLOR_RGBA2RGB);
    cv::extractChannel(work, alpha, 3);
    const cv::Mat rgbFill = fillHole(rgb, workHole, radius * s, coarseSide);
    double minAlpha = 0;
    cv::minMaxLoc(alpha, &minAlpha, nullptr, nullptr, nullptr, ~workHole);
    const cv::Mat alphaFill = minAlpha >= 255 ? cv::Mat(alpha.size(), CV_8U, cv::Scalar(255))
                                              : fillHole(alpha, workHole, radius * s, coarseSide);
    cv::Mat fill;
    cv::cvtColor(rgbFill, fill, cv::COLOR_RGB2RGBA);
    cv::insertChannel(alphaFill, fill, 3);
    if (s < 1.0) cv::resize(fill, fill, crop.size(), 0, 0, cv::INTER_LINEAR);

    // Only marked pixels change; a partly marked pixel blends by the mask's alpha.
    for (int y = 0; y < crop.height; ++y) {
      const uchar* w = regionWeight.ptr<uchar>(y);
      const uchar* f = fill.ptr<uchar>(y);
      uchar* d = pixels.ptr<uchar>(crop.y + y) + crop.x * 4;
      for (int x = 0; x < crop.width; ++x) {
        const unsigned a = w[x];
        if (a == 0) continue;
        for (int c = 0; c < 4; ++c)
          d[4 * x + c] = static_cast<uchar>((f[4 * x + c] * a + d[4 * x + c] * (255u - a) + 127u) / 255u);
        // Colours and alpha were filled apart: keep the pixel a valid premultiplied one.
        for (int c = 0; c < 3; ++c) d[4 * x + c] = std::min(d[4 * x + c], d[4 * x + 3]);
      }
    }
  });
}
