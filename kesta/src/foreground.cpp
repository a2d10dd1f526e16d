// Fast multi-level foreground estimation (Germer, Uelwer, Conrad, Harmeling 2020): solves for the
// foreground F and background B of I = aF + (1 - a)B from coarse to fine, a few Gauss-Seidel sweeps per
// level, with a smoothness term weighted by the local alpha gradient.
#include <cmath>
#include <vector>

#include "kesta_internal.h"

namespace {
struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;  // w * h * channels
};

// Nearest-neighbour resize of an interleaved float image.
void resizeNearest(const float* src, int sw, int sh, int channels, float* dst, int dw, int dh) {
  for (int y = 0; y < dh; ++y) {
    // Flooring picks the source row: 5 rows shrunk to 2 read rows 0 and 2. The product is taken in
    // 64 bits because y * sh can overflow an int.
    const int sy = std::min(sh - 1, static_cast<int>(static_cast<long long>(y) * sh / dh));
    for (int x = 0; x < dw; ++x) {
      const int sx = std::min(sw - 1, static_cast<int>(static_cast<long long>(x) * sw / dw));
      const float* s = src + (static_cast<size_t>(sy) * sw + sx) * channels;
      float* d = dst + (static_cast<size_t>(y) * dw + x) * channels;
      for (int c = 0; c < channels; ++c) d[c] = s[c];
    }
  }
}

// Takes straight colours in 0..1 and one alpha per pixel. Each level samples both from full size
// and starts from the layers solved one level before; the background takes part in the solve but
// is not returned.
void estimate(const std::vector<float>& image0, const std::vector<float>& alpha0, int w0, int h0, float regularization,
              int nSmall, int nBig, int smallSize, float gradientWeight, std::vector<float>& fOut) {
  constexpr int C = 3;
  // A 1000 x 500 image gives 10, so eleven passes; a single pixel gives 0 and one pass.
  const int levels = static_cast<int>(std::ceil(std::log2(std::max(w0, h0))));
  // Start from the mean colour for both layers.
  float mean[C] = {0, 0, 0};
  {
    double acc[C] = {0, 0, 0};
    const size_t n = static_cast<size_t>(w0) * h0;
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < C; ++c) acc[c] += image0[i * C + c];
    for (int c = 0; c < C; ++c) mean[c] = static_cast<float>(acc[c] / static_cast<double>(n));
  }
  std::vector<float> fPrev(mean, mean + C), bPrev(mean, mean + C);
  int wPrev = 1, hPrev = 1;
  std::vector<float> image, alpha, f, b;
  for (int level = 0; level <= levels; ++level) {
    // Both sides grow geometrically from 1 to full size: 256 x 16 has 8 levels, and level 4 (t =
    // 0.5) is 16 x 4. The special case avoids 0 / 0 for a single pixel.
    const double t = levels == 0 ? 1.0 : static_cast<double>(level) / levels;
    const int w = static_cast<int>(std::lround(std::pow(w0, t)));
    const int h = static_cast<int>(std::lround(std::pow(h0, t)));
    const size_t n = static_cast<size_t>(w) * h;
    image.resize(n * C);
    alpha.resize(n);
    f.resize(n * C);
    b.resize(n * C);
    resizeNearest(image0.data(), w0, h0, C, image.data(), w, h);
    resizeNearest(alpha0.data(), w0, h0, 1, alpha.data(), w, h);
    resizeNearest(fPrev.data(), wPrev, hPrev, C, f.data(), w, h);
    resizeNearest(bPrev.data(), wPrev, hPrev, C, b.data(), w, h);
    // The shorter side decides, so a long thin image can use nSmall even at full size.
    const int iterations = std::min(w, h) <= smallSize ? nSmall : nBig;
    for (int it = 0; it < iterations; ++it) {
      for (int y = 0; y < h; ++y) {
        // Left, right, up, down. At a border the index clamps to the pixel itself, which then
        // pulls towards its own current value.
        const int ys[4] = {y, y, std::max(0, y - 1), std::min(h - 1, y + 1)};
        for (int x = 0; x < w; ++x) {
          const int xs[4] = {std::max(0, x - 1), std::min(w - 1, x + 1), x, x};
          const size_t i = static_cast<size_t>(y) * w + x;
          const float a0 = alpha[i], a1 = 1.0f - a0;
          // Normal equations of a0 * F + a1 * B = I: one symmetric 2 x 2 matrix serves all three
          // channels, only the right sides b0 and b1 differ.
          float a00 = a0 * a0, a01 = a0 * a1, a11 = a1 * a1;
          float b0[C], b1[C];
          for (int c = 0; c < C; ++c) b0[c] = a0 * image[i * C + c], b1[c] = a1 * image[i * C + c];
          for (int d = 0; d < 4; ++d) {
            const size_t j = static_cast<size_t>(ys[d]) * w + xs[d];
            // With settings 0.001 and 0.1, an alpha step of 0.5 weighs 0.051 and flat alpha 0.001,
            // so neighbours bind most where alpha changes.
            const float da = regularization + gradientWeight * std::abs(a0 - alpha[j]);
            a00 += da;
            a11 += da;
            // f and b are updated in place, so the left and upper neighbours already hold this
            // sweep's values; running rows in parallel would change the result.
            for (int c = 0; c < C; ++c) b0[c] += da * f[j * C + c], b1[c] += da * b[j * C + c];
          }
          // With S the sum of the four weights, the determinant equals S * (a0 * a0 + a1 * a1) + S
          // * S, which vanishes when S is 0.
          const float inv = 1.0f / (a00 * a11 - a01 * a01);
          const float m00 = inv * a11, m01 = -inv * a01, m11 = inv * a00;
          for (int c = 0; c < C; ++c) {
            f[i * C + c] = std::clamp(m00 * b0[c] + m01 * b1[c], 0.0f, 1.0f);
            b[i * C + c] = std::clamp(m01 * b0[c] + m11 * b1[c], 0.0f, 1.0f);
          }
        }
      }
    }
    std::swap(fPrev, f);
    std::swap(bPrev, b);
    wPrev = w;
    hPrev = h;
  }
  fOut = std::move(fPrev);
}
}  // namespace

// The inputs are copied into local buffers before the first write, so output may share its pixels
// with image or alpha.
extern "C" void EstimateForegroundML(ImgData image, ImgData alpha, ImgData output, float regularization,
                                     int nSmallIterations, int nBigIterations, int smallSize, float gradientWeight) {
  kesta::guarded("EstimateForegroundML", [&] {
    kesta::checkImage(image, "image");
    kesta::checkImage(alpha, "alpha");
    kesta::checkImage(output, "output");
    kesta::checkSameSize(image, alpha, "image", "alpha");
    kesta::checkSameSize(image, output, "image", "output");
    // Zero regularization is refused because flat alpha would then leave the 2 x 2 system
    // singular.
    if (!(regularization > 0) || !std::isfinite(regularization) || !std::isfinite(gradientWeight) || gradientWeight < 0)
      throw kesta::Error("regularization must be positive and the gradient weight not negative");
    if (nSmallIterations < 0 || nBigIterations < 0 || smallSize < 0) throw kesta::Error("negative iteration setting");

    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    const size_t n = static_cast<size_t>(w) * h;
    const cv::Mat src = kesta::matView(image);
    cv::Mat straight;
    // The model mixes straight colours; premultiplied ones would count alpha twice.
    kesta::unpremultiply(src, straight);
    std::vector<float> img(n * 3), a(n);
    std::vector<uchar> imageAlpha(n);
    for (int y = 0; y < h; ++y) {
      const uchar* s = straight.ptr<uchar>(y);
      const uchar* m = kesta::matView(alpha).ptr<uchar>(y);
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        for (int c = 0; c < 3; ++c) img[i * 3 + c] = s[x * 4 + c] * (1.0f / 255.0f);
        imageAlpha[i] = s[x * 4 + 3];
        a[i] = m[x * 4 + 3] * (1.0f / 255.0f);
      }
    }
    std::vector<float> fg;
    estimate(img, a, w, h, regularization, nSmallIterations, nBigIterations, smallSize, gradientWeight, fg);
    // The estimate replaces the colours; the image keeps its own alpha (premultiplied again).
    cv::Mat out = kesta::matView(output);
    for (int y = 0; y < h; ++y) {
      uchar* d = out.ptr<uchar>(y);
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const float ia = imageAlpha[i] * (1.0f / 255.0f);
        // fg and ia are at most 1, so the result fits a byte and does not exceed alpha: 0.5 at
        // alpha 128 gives 64.
        for (int c = 0; c < 3; ++c) d[x * 4 + c] = static_cast<uchar>(std::lround(fg[i * 3 + c] * ia * 255.0f));
        d[x * 4 + 3] = imageAlpha[i];
      }
    }
  });
}
