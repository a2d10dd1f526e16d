#include "plane_resize.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kesta {
namespace {
// The two source indices of output o along a side and the weight of the second, as the library's linear
// resampling takes them.
struct Tap {
  int lo, hi;
  float w;
};
std::vector<Tap> taps(int in, int out) {
  std::vector<Tap> t(static_cast<size_t>(out));
  for (int o = 0; o < out; ++o) {
    const float s = (static_cast<float>(o) + 0.5f) * static_cast<float>(in) / static_cast<float>(out) - 0.5f;
    const float f = std::floor(s);
    t[o] = {std::max(static_cast<int>(f), 0), std::min(static_cast<int>(std::ceil(s)), in - 1), std::fabs(s - f)};
  }
  return t;
}
}  // namespace

PlaneResize::PlaneResize(int height, int width, int outHeight, int outWidth, bool sigmoid)
    : h_(height), w_(width), oh_(outHeight), ow_(outWidth), sigmoid_(sigmoid) {
  if (height <= 0 || width <= 0 || outHeight <= 0 || outWidth <= 0)
    throw std::invalid_argument("PlaneResize: empty plane");
}

void PlaneResize::run(const float* src, float* dst) const {
  const std::vector<Tap> ys = taps(h_, oh_), xs = taps(w_, ow_);
#if !defined(__SANITIZE_THREAD__)
  // The thread checker cannot see OpenMP's barriers: its build runs the rows on one thread.
#pragma omp parallel for schedule(static)
#endif
  for (int y = 0; y < oh_; ++y) {
    const Tap ty = ys[y];
    const float* r0 = src + static_cast<size_t>(ty.lo) * w_;
    const float* r1 = src + static_cast<size_t>(ty.hi) * w_;
    float* out = dst + static_cast<size_t>(y) * ow_;
    for (int x = 0; x < ow_; ++x) {
      const Tap tx = xs[x];
      const float top = r0[tx.lo] * (1.0f - tx.w) + r0[tx.hi] * tx.w;
      const float bottom = r1[tx.lo] * (1.0f - tx.w) + r1[tx.hi] * tx.w;
      const float v = top * (1.0f - ty.w) + bottom * ty.w;
      out[x] = sigmoid_ ? 1.0f / (1.0f + std::exp(-v)) : v;
    }
  }
}

}  // namespace kesta
