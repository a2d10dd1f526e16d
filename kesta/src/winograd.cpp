#include "winograd.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cstring>

namespace kesta {
namespace {
constexpr int kBlock = 8;        // channels per vector
constexpr int kKernelTiles = 6;  // tiles per register block of the product

#define KESTA_AVX2 __attribute__((target("avx2,fma")))

// Per thread: the transformed input of one step ([16][C/8][tiles][8]) and its product ([16][K/8][tiles][8]).
struct Scratch {
  std::vector<float> v, m;
};

// m[p][kb + i][t] = sum over c of u[p][kb + i][c] · v[p][c][t], for KB output blocks and kKernelTiles tiles.
template <int KB>
KESTA_AVX2 void product(const float* u, size_t uBlockStride, const float* v, int channels, int tiles, float* m) {
  __m256 acc[KB][kKernelTiles];
#pragma GCC unroll 16
  for (int k = 0; k < KB; ++k)
#pragma GCC unroll 16
    for (int t = 0; t < kKernelTiles; ++t) acc[k][t] = _mm256_setzero_ps();
  for (int cb = 0; cb < channels / kBlock; ++cb) {
    const float* vb = v + static_cast<size_t>(cb) * tiles * kBlock;
#pragma GCC unroll 16
    for (int ci = 0; ci < kBlock; ++ci) {
      const int c = cb * kBlock + ci;
      __m256 w[KB];
#pragma GCC unroll 16
      for (int k = 0; k < KB; ++k) w[k] = _mm256_loadu_ps(u + k * uBlockStride + static_cast<size_t>(c) * kBlock);
#pragma GCC unroll 16
      for (int t = 0; t < kKernelTiles; ++t) {
        const __m256 x = _mm256_broadcast_ss(vb + t * kBlock + ci);
#pragma GCC unroll 16
        for (int k = 0; k < KB; ++k) acc[k][t] = _mm256_fmadd_ps(w[k], x, acc[k][t]);
      }
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < KB; ++k)
#pragma GCC unroll 16
    for (int t = 0; t < kKernelTiles; ++t)
      _mm256_storeu_ps(m + (static_cast<size_t>(k) * tiles + t) * kBlock, acc[k][t]);
}
}  // namespace

bool Winograd3x3::available() {
#if defined(__SANITIZE_THREAD__)
  // The thread checker cannot see OpenMP's barriers and would take every layer for a race: the direct kernels run.
  return false;
#else
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
}

Winograd3x3::Winograd3x3(int channels, int outChannels, int height, int width, const float* weights, const float* bias,
                         bool relu)
    : c_(channels), k_((outChannels + kBlock - 1) / kBlock * kBlock), h_(height), w_(width), relu_(relu) {
  // The transformed input of a step stays within about 256 KB (the second-level cache holds it and the product).
  const int fit = (256 << 10) / (16 * c_ * static_cast<int>(sizeof(float)));
  tilesPerStep_ = std::clamp(fit / kKernelTiles, 1, 5) * kKernelTiles;
  // U = G g Gᵀ with G = [1 0 0; ½ ½ ½; ½ -½ ½; 0 0 1].
  u_.assign(static_cast<size_t>(16) * k_ * c_, 0.0f);
  // Output channels past outChannels, up to the whole block, have zero weights and bias: they come out zero.
  for (int k = 0; k < outChannels; ++k) {
    for (int c = 0; c < c_; ++c) {
      const float* g = weights + (static_cast<size_t>(k) * c_ + c) * 9;
      float t[4][3];
#pragma GCC unroll 16
      for (int j = 0; j < 3; ++j) {
        t[0][j] = g[j];
        t[1][j] = 0.5f * (g[j] + g[3 + j] + g[6 + j]);
        t[2][j] = 0.5f * (g[j] - g[3 + j] + g[6 + j]);
        t[3][j] = g[6 + j];
      }
#pragma GCC unroll 16
      for (int i = 0; i < 4; ++i) {
        const float r[4] = {t[i][0], 0.5f * (t[i][0] + t[i][1] + t[i][2]), 0.5f * (t[i][0] - t[i][1] + t[i][2]),
                            t[i][2]};
#pragma GCC unroll 16
        for (int j = 0; j < 4; ++j)
          u_[((static_cast<size_t>(i * 4 + j) * (k_ / kBlock) + k / kBlock) * c_ + c) * kBlock + k % kBlock] = r[j];
      }
    }
  }
  bias_.assign(static_cast<size_t>(k_), 0.0f);
  if (bias) std::copy(bias, bias + outChannels, bias_.begin());
}

KESTA_AVX2 void Winograd3x3::run(const float* src, float* dst, const float* residual) const {
  const int tileRows = (h_ + 1) / 2, tileCols = (w_ + 1) / 2;
  const int steps = (tileCols + tilesPerStep_ - 1) / tilesPerStep_;
  const int nt = tilesPerStep_, cBlocks = c_ / kBlock, kBlocks = k_ / kBlock;
  const size_t plane = static_cast<size_t>(h_) * w_ * kBlock;
#pragma omp parallel
  {
    thread_local Scratch s;
    s.v.resize(static_cast<size_t>(16) * c_ * nt);
    s.m.resize(static_cast<size_t>(16) * k_ * nt);
    const __m256 zero = _mm256_setzero_ps();
#pragma omp for schedule(dynamic, 2)
    for (int item = 0; item < tileRows * steps; ++item) {
      const int ty = item / steps, tx0 = (item % steps) * nt;
      const int count = std::min(nt, tileCols - tx0);
      // Input: V = Bᵀ d B with Bᵀ = [1 0 -1 0; 0 1 1 0; 0 -1 1 0; 0 1 0 -1]; tiles past the row's end are zero.
      for (int cb = 0; cb < cBlocks; ++cb) {
        const float* in = src + cb * plane;
        for (int t = 0; t < nt; ++t) {
          __m256 d[4][4];
#pragma GCC unroll 16
          for (int i = 0; i < 4; ++i) {
            const int y = 2 * ty - 1 + i;
#pragma GCC unroll 16
            for (int j = 0; j < 4; ++j) {
              const int x = 2 * (tx0 + t) - 1 + j;
              d[i][j] = t < count && y >= 0 && y < h_ && x >= 0 && x < w_
                            ? _mm256_loadu_ps(in + (static_cast<size_t>(y) * w_ + x) * kBlock)
                            : zero;
            }
          }
          __m256 r[4][4];
#pragma GCC unroll 16
          for (int j = 0; j < 4; ++j) {
            r[0][j] = _mm256_sub_ps(d[0][j], d[2][j]);
            r[1][j] = _mm256_add_ps(d[1][j], d[2][j]);
            r[2][j] = _mm256_sub_ps(d[2][j], d[1][j]);
            r[3][j] = _mm256_sub_ps(d[1][j], d[3][j]);
          }
#pragma GCC unroll 16
          for (int i = 0; i < 4; ++i) {
            const __m256 v[4] = {_mm256_sub_ps(r[i][0], r[i][2]), _mm256_add_ps(r[i][1], r[i][2]),
                                 _mm256_sub_ps(r[i][2], r[i][1]), _mm256_sub_ps(r[i][1], r[i][3])};
#pragma GCC unroll 16
            for (int j = 0; j < 4; ++j)
              _mm256_storeu_ps(s.v.data() + ((static_cast<size_t>(i * 4 + j) * cBlocks + cb) * nt + t) * kBlock, v[j]);
          }
        }
      }
      // The 16 products, two output blocks at a time.
      for (int p = 0; p < 16; ++p) {
        const float* u = u_.data() + static_cast<size_t>(p) * kBlocks * c_ * kBlock;
        const float* v = s.v.data() + static_cast<size_t>(p) * cBlocks * nt * kBlock;
        float* m = s.m.data() + static_cast<size_t>(p) * kBlocks * nt * kBlock;
        const size_t uStride = static_cast<size_t>(c_) * kBlock;
        for (int t = 0; t < count; t += kKernelTiles) {
          int kb = 0;
          for (; kb + 2 <= kBlocks; kb += 2)
            product<2>(u + kb * uStride, uStride, v + t * kBlock, c_, nt,
                       m + (static_cast<size_t>(kb) * nt + t) * kBlock);
          if (kb < kBlocks)
            product<1>(u + kb * uStride, uStride, v + t * kBlock, c_, nt,
                       m + (static_cast<size_t>(kb) * nt + t) * kBlock);
        }
      }
      // Output: Y = Aᵀ M A with Aᵀ = [1 1 1 0; 0 1 -1 -1], then the bias, the ReLU and the residual.
      for (int kb = 0; kb < kBlocks; ++kb) {
        const __m256 bias = _mm256_loadu_ps(bias_.data() + kb * kBlock);
        float* out = dst + kb * plane;
        const float* res = residual ? residual + kb * plane : nullptr;
        for (int t = 0; t < count; ++t) {
          __m256 m[4][4];
#pragma GCC unroll 16
          for (int p = 0; p < 16; ++p)
            m[p / 4][p % 4] = _mm256_loadu_ps(s.m.data() + ((static_cast<size_t>(p) * kBlocks + kb) * nt + t) * kBlock);
          __m256 r[2][4];
#pragma GCC unroll 16
          for (int j = 0; j < 4; ++j) {
            r[0][j] = _mm256_add_ps(_mm256_add_ps(m[0][j], m[1][j]), m[2][j]);
            r[1][j] = _mm256_sub_ps(_mm256_sub_ps(m[1][j], m[2][j]), m[3][j]);
          }
#pragma GCC unroll 16
          for (int i = 0; i < 2; ++i) {
            const int y = 2 * ty + i;
            if (y >= h_) break;
            const __m256 o[2] = {_mm256_add_ps(_mm256_add_ps(r[i][0], r[i][1]), r[i][2]),
                                 _mm256_sub_ps(_mm256_sub_ps(r[i][1], r[i][2]), r[i][3])};
#pragma GCC unroll 16
            for (int j = 0; j < 2; ++j) {
              const int x = 2 * (tx0 + t) + j;
              if (x >= w_) break;
              const size_t at = (static_cast<size_t>(y) * w_ + x) * kBlock;
              __m256 value = _mm256_add_ps(o[j], bias);
              if (relu_) value = _mm256_max_ps(value, zero);
              if (res) value = _mm256_add_ps(value, _mm256_loadu_ps(res + at));
              _mm256_storeu_ps(out + at, value);
            }
          }
        }
      }
    }
  }
}

}  // namespace kesta
