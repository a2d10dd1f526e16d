#include <opencv2/imgproc.hpp>

#include "kesta_internal.h"

namespace {
// Straight RGB in [0, 1] -> Lab (float), plus the mask of the pixels whose statistics count.
void toLab(const cv::Mat& rgbaPremul, cv::Mat& lab, cv::Mat& alpha) {
  cv::Mat straight, rgb;
  kesta::unpremultiply(rgbaPremul, straight);
  cv::extractChannel(straight, alpha, 3);
  cv::cvtColor(straight, rgb, cv::COLOR_RGBA2RGB);
  rgb.convertTo(rgb, CV_32FC3, 1.0 / 255.0);
  cv::cvtColor(rgb, lab, cv::COLOR_RGB2Lab);
}

// Opaque pixels only; an image with none falls back to every visible pixel.
cv::Mat statsMask(const cv::Mat& alpha) {
  cv::Mat opaque = alpha == 255;
  if (cv::countNonZero(opaque) > 0) return opaque;
  return alpha > 0;
}
}  // namespace

extern "C" KestaMat EnhancedImageColorTransfer(KestaMat src, KestaMat ref, int mode) {
  return kesta::guarded("EnhancedImageColorTransfer", [&]() -> KestaMat {
    if (!src || !ref) throw kesta::Error("no matrix");
    if (mode != 1) throw kesta::Error("unknown mode " + std::to_string(mode));
    const cv::Mat& s = *static_cast<const cv::Mat*>(src);
    const cv::Mat& r = *static_cast<const cv::Mat*>(ref);
    if (s.type() != CV_8UC4 || r.type() != CV_8UC4) throw kesta::Error("matrices must be 8-bit RGBA");
    if (s.empty() || r.empty()) throw kesta::Error("empty matrix");

    cv::Mat sLab, sAlpha, rLab, rAlpha;
    toLab(s, sLab, sAlpha);
    toLab(r, rLab, rAlpha);
    const cv::Mat sMask = statsMask(sAlpha), rMask = statsMask(rAlpha);
    auto out = std::make_unique<cv::Mat>(s.clone());
    if (cv::countNonZero(sMask) == 0 || cv::countNonZero(rMask) == 0) return out.release();  // nothing visible

    cv::Scalar sMean, sStd, rMean, rStd;
    cv::meanStdDev(sLab, sMean, sStd, sMask);
    cv::meanStdDev(rLab, rMean, rStd, rMask);
    std::vector<cv::Mat> ch;
    cv::split(sLab, ch);
    for (int c = 0; c < 3; ++c) {
      // A flat channel has no spread to scale; it only moves to the reference mean.
      const double gain = sStd[c] > 1e-6 ? rStd[c] / sStd[c] : 1.0;
      ch[c].convertTo(ch[c], CV_32F, gain, rMean[c] - sMean[c] * gain);
    }
    cv::Mat lab, rgb;
    cv::merge(ch, lab);
    cv::cvtColor(lab, rgb, cv::COLOR_Lab2RGB);
    rgb.convertTo(rgb, CV_8UC3, 255.0);  // saturates out-of-gamut values
    cv::Mat straight;
    cv::cvtColor(rgb, straight, cv::COLOR_RGB2RGBA);
    cv::insertChannel(sAlpha, straight, 3);
    kesta::premultiply(straight, *out);
    return out.release();
  });
}
