/*
 * Puts premultiplied RGBA pixels through a 4×5 colour matrix and adds grain hashed from layer
 * coordinates. The setters only fill one flat uniform array, and each render reads it back,
 * rebuilds the row-order matrix and hands everything to applyColorMatrix. That function validates
 * and converts its input, then shares the rows out to workers, which run matrixRow with a noise
 * buffer of their own. Set the image before rendering a proxy, because its size tells the grain
 * which layer pixels the proxy covers.
 */
#include "draw_engine/layer_opt/kernels/adjust_shader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "threads/parallel_for.h"

namespace {

bool isIdentity(const std::array<float, 20>& m) {
  for (int i = 0; i < 20; ++i) {
    // In row order with five values per row, the diagonal sits at 0, 6, 12 and 18, the multiples
    // of 6. The comparison is exact, so a nearly identical matrix still takes the full pass.
    const float want = (i % 6 == 0) ? 1.f : 0.f;
    if (m[static_cast<size_t>(i)] != want) return false;
  }
  return true;
}

uint32_t hash32(uint32_t x, uint32_t y) {
  // Unsigned arithmetic wraps by definition, so large products are fine. Without the last
  // constant, pixel 0, 0 would hash to 0, since the mixing steps below keep 0 at 0.
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ 0x9e3779b9u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return h;
}

// Layer pixel under the centre of each of n image pixels, for an image that spans `layerLength` layer pixels.
std::vector<int> layerIndices(int n, double layerLength) {
  std::vector<int> out(static_cast<size_t>(n));
  const double scale = layerLength / n;
  // Four pixels over a length of 8 give scale 2 and indices 1, 3, 5, 7; when the length equals n,
  // pixel i maps to i.
  for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = static_cast<int>(std::floor((i + 0.5) * scale));
  return out;
}

// One row through the matrix: un-premultiply, matrix and noise, clamp, premultiply. Written without branches
// so that the compiler can vectorise it; a pixel that is or becomes fully transparent comes out as 0, 0, 0, 0.
[[gnu::optimize("O3", "no-trapping-math")]] void matrixRow(const uchar* __restrict s, uchar* __restrict d, int w,
                                                           const float* __restrict m, const float* __restrict noise) {
  // Spelled out: calls of std::min and std::max would not be inlined into this differently optimised loop.
  const auto clamp255 = [](float v) { return v < 0.f ? 0.f : (255.f < v ? 255.f : v); };
  const auto atMost = [](int v, int limit) { return v < limit ? v : limit; };
  for (int x = 0; x < w; ++x) {
    const float al = s[4 * x + 3];
    // A transparent pixel's colour is whatever it is: its alpha of 0 zeroes every channel below.
    const float k = 255.f / (al < 1.f ? 1.f : al);
    // The alpha row may have a positive offset: with m[19] = 50, a pixel of alpha 0 would
    // otherwise come out at alpha 50.
    const float visible = al > 0.f ? 1.f : 0.f;
    const float r = s[4 * x] * k, g = s[4 * x + 1] * k, b = s[4 * x + 2] * k;
    const float n = noise[x];
    const float nr = clamp255(m[0] * r + m[1] * g + m[2] * b + m[3] * al + m[4] + n);
    const float ng = clamp255(m[5] * r + m[6] * g + m[7] * b + m[8] * al + m[9] + n);
    const float nb = clamp255(m[10] * r + m[11] * g + m[12] * b + m[13] * al + m[14] + n);
    // Noise is left out of alpha, so grain changes colour but not coverage.
    const float na = clamp255(m[15] * r + m[16] * g + m[17] * b + m[18] * al + m[19]) * visible;
    const int outA = static_cast<int>(na + 0.5f);
    const float f = na / 255.f;
    // Premultiplied colour may not exceed alpha, and the limit holds that even if float rounding
    // lands one step high. With the identity, red 64 at alpha 128 becomes 127.5 un-premultiplied,
    // then 127.5 · 128 / 255 = 64 again.
    d[4 * x] = static_cast<uchar>(atMost(static_cast<int>(nr * f + 0.5f), outA));
    d[4 * x + 1] = static_cast<uchar>(atMost(static_cast<int>(ng * f + 0.5f), outA));
    d[4 * x + 2] = static_cast<uchar>(atMost(static_cast<int>(nb * f + 0.5f), outA));
    d[4 * x + 3] = static_cast<uchar>(outA);
  }
}

}  // namespace

float grainNoise(int layerX, int layerY) {
  const uint32_t h = hash32(static_cast<uint32_t>(layerX), static_cast<uint32_t>(layerY));
  // Sum of two uniform values: a triangular distribution, closer to film grain than flat noise.
  return static_cast<float>((h & 0xffffu) + (h >> 16)) / 65535.f - 1.f;
}

QImage applyColorMatrix(const QImage& image, const std::array<float, 20>& m, float grainStrength, QSizeF layerSize) {
  for (float v : m) {
    // A NaN passes both comparisons in clamp255 unchanged and would reach the cast to int, which
    // is undefined.
    if (!std::isfinite(v)) throw std::logic_error("colour matrix is not finite");
  }
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull()) return {};
  // A negative, NaN or infinite strength counts as no grain.
  const float grain = grainStrength > 0 && std::isfinite(grainStrength) ? grainStrength : 0.f;
  if (isIdentity(m) && grain == 0) return src;

  const int w = src.width(), h = src.height();
  QImage dst = newPremultipliedRgba(w, h);
  if (layerSize.isEmpty() || !std::isfinite(layerSize.width()) || !std::isfinite(layerSize.height()))
    layerSize = QSizeF(w, h);
  const std::vector<int> lx = layerIndices(w, layerSize.width());
  const std::vector<int> ly = layerIndices(h, layerSize.height());

  const uchar* srcBits = src.constBits();
  // bits() may detach the image, so the pointer is taken once here, before the workers start.
  uchar* dstBits = dst.bits();
  const qsizetype srcStride = src.bytesPerLine(), dstStride = dst.bytesPerLine();

  tenvo::parallelFor(cv::Range(0, h), [&](const cv::Range& rows) {
    // One buffer per range of rows, so workers do not share it. Without grain it stays at zero and
    // matrixRow needs no second path.
    std::vector<float> noise(static_cast<size_t>(w), 0.f);
    for (int y = rows.start; y < rows.end; ++y) {
      if (grain > 0) {
        const int gy = ly[static_cast<size_t>(y)];
        for (int x = 0; x < w; ++x) noise[static_cast<size_t>(x)] = grainNoise(lx[static_cast<size_t>(x)], gy) * grain;
      }
      matrixRow(srcBits + y * srcStride, dstBits + y * dstStride, w, m.data(), noise.data());
    }
  });
  return dst;
}

AdjustShader::AdjustShader() {
  std::vector<double> id(20, 0.0);
  for (int i = 0; i < 4; ++i) id[static_cast<size_t>(i * 6)] = 1.0;
  setColorMatrix(id);
  setGrainStrength(0);
}

QCoro::Task<std::shared_ptr<AdjustShader>> AdjustShader::getAdjustShader() {
  co_return std::make_shared<AdjustShader>();
}

void AdjustShader::setImage(const QImage& image) {
  image_ = image;
  uniforms_[0] = static_cast<float>(image.width());
  uniforms_[1] = static_cast<float>(image.height());
}

void AdjustShader::setColorMatrix(const std::vector<double>& m) {
  if (m.size() < 20) throw std::logic_error("a colour matrix needs 20 values");
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j)
      uniforms_[static_cast<size_t>(2 + 4 * j + i)] = static_cast<float>(m[size_t(i * 5 + j)]);
    uniforms_[static_cast<size_t>(18 + i)] = static_cast<float>(m[static_cast<size_t>(i * 5 + 4)] / 255.0);
  }
}

void AdjustShader::setGrainStrength(double x) { uniforms_[22] = static_cast<float>(x); }

std::array<float, 20> AdjustShader::colorMatrix() const {
  std::array<float, 20> m{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) m[static_cast<size_t>(i * 5 + j)] = uniforms_[static_cast<size_t>(2 + 4 * j + i)];
    // Zeros and ones survive the trip through the uniforms exactly, which lets isIdentity
    // recognise an identity set by setColorMatrix.
    m[static_cast<size_t>(i * 5 + 4)] = uniforms_[static_cast<size_t>(18 + i)] * 255.f;
  }
  return m;
}

QImage AdjustShader::render() const { return render(image_); }

QImage AdjustShader::render(const QImage& proxy) const {
  // Before setImage, or after a null image, this size is empty and the grain follows the proxy's
  // own pixels.
  const QSizeF layer(uniforms_[0], uniforms_[1]);
  return applyColorMatrix(proxy, colorMatrix(), uniforms_[22], layer.isEmpty() ? QSizeF() : layer);
}
