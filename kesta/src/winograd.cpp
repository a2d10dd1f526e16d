#include "winograd.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kesta {
namespace {
using Shape = Winograd3x3::Shape;

// Blocks of 8 channels: one AVX2 register.
namespace avx2 {
#define KESTA_TARGET __attribute__((target("avx2,fma")))
constexpr int kBlock = 8;
constexpr int kKernelTiles = 6;  // 12 accumulators of the 16 registers
using vec = __m256;
KESTA_TARGET inline vec vzero() { return _mm256_setzero_ps(); }
KESTA_TARGET inline vec vload(const float* p) { return _mm256_loadu_ps(p); }
KESTA_TARGET inline void vstore(float* p, vec v) { _mm256_storeu_ps(p, v); }
KESTA_TARGET inline vec vadd(vec a, vec b) { return _mm256_add_ps(a, b); }
KESTA_TARGET inline vec vsub(vec a, vec b) { return _mm256_sub_ps(a, b); }
KESTA_TARGET inline vec vmax(vec a, vec b) { return _mm256_max_ps(a, b); }
KESTA_TARGET inline vec vfma(vec a, vec b, vec c) { return _mm256_fmadd_ps(a, b, c); }
KESTA_TARGET inline vec vbroadcast(const float* p) { return _mm256_broadcast_ss(p); }
#include "winograd_kernel.inc"
#undef KESTA_TARGET
}  // namespace avx2

// Blocks of 16 channels: one AVX-512 register.
namespace avx512 {
#define KESTA_TARGET __attribute__((target("avx512f")))
constexpr int kBlock = 16;
constexpr int kKernelTiles = 12;  // 24 accumulators of the 32 registers
using vec = __m512;
KESTA_TARGET inline vec vzero() { return _mm512_setzero_ps(); }
KESTA_TARGET inline vec vload(const float* p) { return _mm512_loadu_ps(p); }
KESTA_TARGET inline void vstore(float* p, vec v) { _mm512_storeu_ps(p, v); }
KESTA_TARGET inline vec vadd(vec a, vec b) { return _mm512_add_ps(a, b); }
KESTA_TARGET inline vec vsub(vec a, vec b) { return _mm512_sub_ps(a, b); }
// Masked: the plain form reads an undefined source, which GCC 12 warns of.
KESTA_TARGET inline vec vmax(vec a, vec b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
KESTA_TARGET inline vec vfma(vec a, vec b, vec c) { return _mm512_fmadd_ps(a, b, c); }
KESTA_TARGET inline vec vbroadcast(const float* p) { return _mm512_set1_ps(*p); }
#include "winograd_kernel.inc"
#undef KESTA_TARGET
}  // namespace avx512

int kernelTiles(int block) { return block == 16 ? avx512::kKernelTiles : avx2::kKernelTiles; }
}  // namespace

bool Winograd3x3::available(int block) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker cannot see OpenMP's barriers and would take every layer for a race: the direct kernels run.
  (void)block;
  return false;
#else
  if (block == 16) return __builtin_cpu_supports("avx512f");
  return block == 8 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
}

Winograd3x3::Winograd3x3(int channels, int outChannels, int height, int width, const float* weights, const float* bias,
                         bool relu, int dilation, int block)
    : block_(block) {
  if ((block != 8 && block != 16) || channels % block != 0 || dilation < 1)
    throw std::invalid_argument("Winograd3x3: unsupported shape");
  const int k = (outChannels + block - 1) / block * block;
  // The transformed input of a step stays within about 256 KB (the second-level cache holds it and the product).
  const int fit = (256 << 10) / (16 * channels * static_cast<int>(sizeof(float)));
  const int tiles = kernelTiles(block);
  shape_ = {channels, k, height, width, dilation, relu, std::clamp(fit / tiles, 1, 5) * tiles};
  // U = G g Gᵀ with G = [1 0 0; ½ ½ ½; ½ -½ ½; 0 0 1]. Each (block of outputs, input channel) writes its 16 runs
  // of `block` floats whole, so that the OpenMP threads first touch the memory in parallel and each line once.
  const int blocks = k / block;
  u_ = allocate(sizeof(float) * 16 * static_cast<size_t>(k) * channels);
  float* u = static_cast<float*>(u_.get());
#pragma omp parallel for collapse(2) schedule(static)
  for (int ob = 0; ob < blocks; ++ob) {
    for (int c = 0; c < channels; ++c) {
      float run[16][16];  // [i * 4 + j][o % block]
      for (int ol = 0; ol < block; ++ol) {
        const int o = ob * block + ol;
        // Output channels past outChannels, up to the whole block, have zero weights and bias: they come out zero.
        if (o >= outChannels) {
          for (int e = 0; e < 16; ++e) run[e][ol] = 0.0f;
          continue;
        }
        const float* g = weights + (static_cast<size_t>(o) * channels + c) * 9;
        float t[4][3];
        for (int j = 0; j < 3; ++j) {
          t[0][j] = g[j];
          t[1][j] = 0.5f * (g[j] + g[3 + j] + g[6 + j]);
          t[2][j] = 0.5f * (g[j] - g[3 + j] + g[6 + j]);
          t[3][j] = g[6 + j];
        }
        for (int i = 0; i < 4; ++i) {
          run[i * 4 + 0][ol] = t[i][0];
          run[i * 4 + 1][ol] = 0.5f * (t[i][0] + t[i][1] + t[i][2]);
          run[i * 4 + 2][ol] = 0.5f * (t[i][0] - t[i][1] + t[i][2]);
          run[i * 4 + 3][ol] = t[i][2];
        }
      }
      for (int e = 0; e < 16; ++e)
        std::memcpy(u + ((static_cast<size_t>(e) * blocks + ob) * channels + c) * block, run[e],
                    sizeof(float) * static_cast<size_t>(block));
    }
  }
  bias_.assign(static_cast<size_t>(k), 0.0f);
  if (bias) std::copy(bias, bias + outChannels, bias_.begin());
}

void Winograd3x3::run(const float* src, float* dst, const float* residual) const {
  if (block_ == 16)
    avx512::run(shape_, static_cast<const float*>(u_.get()), bias_.data(), src, dst, residual);
  else
    avx2::run(shape_, static_cast<const float*>(u_.get()), bias_.data(), src, dst, residual);
}

}  // namespace kesta
