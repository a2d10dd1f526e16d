#include "winograd.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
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
using act_t = float;
using wt = float;
KESTA_TARGET inline vec vzero() { return _mm256_setzero_ps(); }
KESTA_TARGET inline vec vload(const float* p) { return _mm256_loadu_ps(p); }
KESTA_TARGET inline void vstore(float* p, vec v) { _mm256_storeu_ps(p, v); }
KESTA_TARGET inline vec vadd(vec a, vec b) { return _mm256_add_ps(a, b); }
KESTA_TARGET inline vec vsub(vec a, vec b) { return _mm256_sub_ps(a, b); }
KESTA_TARGET inline vec vmax(vec a, vec b) { return _mm256_max_ps(a, b); }
KESTA_TARGET inline vec vfma(vec a, vec b, vec c) { return _mm256_fmadd_ps(a, b, c); }
KESTA_TARGET inline vec vbroadcast(const float* p) { return _mm256_broadcast_ss(p); }
KESTA_TARGET inline vec vloadAct(const float* p) { return vload(p); }
KESTA_TARGET inline void vstoreAct(float* p, vec v) { vstore(p, v); }
KESTA_TARGET inline void vstoreW(float* p, vec v) { vstore(p, v); }
#include "winograd_kernel.inc"
#undef KESTA_TARGET
}  // namespace avx2

// Blocks of 16 channels: one AVX-512 register.
namespace avx512 {
#define KESTA_TARGET __attribute__((target("avx512f")))
constexpr int kBlock = 16;
constexpr int kKernelTiles = 12;  // 24 accumulators of the 32 registers
using vec = __m512;
using act_t = float;
using wt = float;
KESTA_TARGET inline vec vzero() { return _mm512_setzero_ps(); }
KESTA_TARGET inline vec vload(const float* p) { return _mm512_loadu_ps(p); }
KESTA_TARGET inline void vstore(float* p, vec v) { _mm512_storeu_ps(p, v); }
KESTA_TARGET inline vec vadd(vec a, vec b) { return _mm512_add_ps(a, b); }
KESTA_TARGET inline vec vsub(vec a, vec b) { return _mm512_sub_ps(a, b); }
// Masked: the plain form reads an undefined source, which GCC 12 warns of.
KESTA_TARGET inline vec vmax(vec a, vec b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
KESTA_TARGET inline vec vfma(vec a, vec b, vec c) { return _mm512_fmadd_ps(a, b, c); }
KESTA_TARGET inline vec vbroadcast(const float* p) { return _mm512_set1_ps(*p); }
KESTA_TARGET inline vec vloadAct(const float* p) { return vload(p); }
KESTA_TARGET inline void vstoreAct(float* p, vec v) { vstore(p, v); }
KESTA_TARGET inline void vstoreW(float* p, vec v) { vstore(p, v); }
#include "winograd_kernel.inc"
#undef KESTA_TARGET
}  // namespace avx512

// Blocks of 16 channels in bfloat16: each product step takes a pair of input channels in one instruction.
namespace avx512bf16 {
#define KESTA_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512bf16")))
#define KESTA_OWN_PRODUCT
constexpr int kBlock = 16;
constexpr int kKernelTiles = 12;
using vec = __m512;
using act_t = uint16_t;
using wt = uint16_t;
KESTA_TARGET inline vec vzero() { return _mm512_setzero_ps(); }
KESTA_TARGET inline vec vload(const float* p) { return _mm512_loadu_ps(p); }
KESTA_TARGET inline void vstore(float* p, vec v) { _mm512_storeu_ps(p, v); }
KESTA_TARGET inline vec vadd(vec a, vec b) { return _mm512_add_ps(a, b); }
KESTA_TARGET inline vec vsub(vec a, vec b) { return _mm512_sub_ps(a, b); }
KESTA_TARGET inline vec vmax(vec a, vec b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
// Masked, as vmax above.
KESTA_TARGET inline vec vloadAct(const uint16_t* p) {
  const __m512i wide = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(0xFFFF, wide, 16));
}
// Rounded to nearest, ties to even.
KESTA_TARGET inline void vstoreAct(uint16_t* p, vec v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(v)));
}
KESTA_TARGET inline void vstoreW(uint16_t* p, vec v) { vstoreAct(p, v); }

// m[p][kb + i][t] = sum over c of u[p][kb + i][c] · v[p][c][t], for KB output blocks and kKernelTiles tiles: the
// weights of channels c and c + 1 lie side by side for each output, as do the inputs of the two channels of a tile.
template <int KB>
KESTA_TARGET void product(const wt* u, size_t uBlockStride, const wt* v, int channels, int tiles, float* m) {
  vec acc[KB][kKernelTiles];
#pragma GCC unroll 16
  for (int k = 0; k < KB; ++k)
#pragma GCC unroll 16
    for (int t = 0; t < kKernelTiles; ++t) acc[k][t] = vzero();
  for (int cb = 0; cb < channels / kBlock; ++cb) {
    const wt* vb = v + static_cast<size_t>(cb) * tiles * kBlock;
#pragma GCC unroll 8
    for (int ci = 0; ci < kBlock; ci += 2) {
      const int c = cb * kBlock + ci;
      __m512bh w[KB];
#pragma GCC unroll 16
      for (int k = 0; k < KB; ++k)
        w[k] = reinterpret_cast<__m512bh>(_mm512_loadu_si512(u + k * uBlockStride + static_cast<size_t>(c) * kBlock));
#pragma GCC unroll 16
      for (int t = 0; t < kKernelTiles; ++t) {
        int32_t pair;
        std::memcpy(&pair, vb + t * kBlock + ci, sizeof pair);
        const __m512bh x = reinterpret_cast<__m512bh>(_mm512_set1_epi32(pair));
#pragma GCC unroll 16
        for (int k = 0; k < KB; ++k) acc[k][t] = _mm512_dpbf16_ps(acc[k][t], w[k], x);
      }
    }
  }
#pragma GCC unroll 16
  for (int k = 0; k < KB; ++k)
#pragma GCC unroll 16
    for (int t = 0; t < kKernelTiles; ++t) vstore(m + (static_cast<size_t>(k) * tiles + t) * kBlock, acc[k][t]);
}
#include "winograd_kernel.inc"
#undef KESTA_OWN_PRODUCT
#undef KESTA_TARGET
}  // namespace avx512bf16

int kernelTiles(int block) { return block == 16 ? avx512::kKernelTiles : avx2::kKernelTiles; }

// bfloat16 of x rounded to nearest, ties to even (the weights hold no NaN).
uint16_t toBf16(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<uint16_t>((bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16);
}
}  // namespace

bool Winograd3x3::available(int block, Data data) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker cannot see OpenMP's barriers and would take every layer for a race: the direct kernels run.
  (void)block;
  (void)data;
  return false;
#else
  if (data == Data::bf16)
    return block == 16 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bf16");
  if (block == 16) return __builtin_cpu_supports("avx512f");
  return block == 8 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
}

Winograd3x3::Winograd3x3(int channels, int outChannels, int height, int width, const float* weights, const float* bias,
                         bool relu, int dilation, int block, Data data)
    : block_(block), data_(data) {
  if ((block != 8 && block != 16) || channels % block != 0 || dilation < 1 || (data == Data::bf16 && block != 16))
    throw std::invalid_argument("Winograd3x3: unsupported shape");
  const bool bf16 = data == Data::bf16;
  const int k = (outChannels + block - 1) / block * block;
  // The transformed input of a step stays within about 256 KB (the second-level cache holds it and the product).
  const int fit = (256 << 10) / (16 * channels * (bf16 ? 2 : 4));
  const int tiles = kernelTiles(block);
  shape_ = {channels, k, height, width, dilation, relu, std::clamp(fit / tiles, 1, 5) * tiles};
  // U = G g Gᵀ with G = [1 0 0; ½ ½ ½; ½ -½ ½; 0 0 1]. Each (block of outputs, input channel) writes its 16 runs
  // of `block` floats whole, so that the OpenMP threads first touch the memory in parallel and each line once.
  const int blocks = k / block;
  u_ = allocate((bf16 ? 2 : 4) * 16 * static_cast<size_t>(k) * channels);
  float* u = static_cast<float*>(u_.get());
  uint16_t* uHalf = static_cast<uint16_t*>(u_.get());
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
      for (int e = 0; e < 16; ++e) {
        const size_t at = ((static_cast<size_t>(e) * blocks + ob) * channels + c) * block;
        if (bf16) {
          // Channel c beside its pair's other channel, for each output.
          uint16_t* pairs = uHalf + at - static_cast<size_t>(c % 2) * block + c % 2;
          for (int ol = 0; ol < block; ++ol) pairs[2 * ol] = toBf16(run[e][ol]);
        } else {
          std::memcpy(u + at, run[e], sizeof(float) * static_cast<size_t>(block));
        }
      }
    }
  }
  bias_.assign(static_cast<size_t>(k), 0.0f);
  if (bias) std::copy(bias, bias + outChannels, bias_.begin());
}

void Winograd3x3::run(const void* src, void* dst, const void* residual) const {
  if (data_ == Data::bf16)
    avx512bf16::run(shape_, static_cast<const uint16_t*>(u_.get()), bias_.data(), static_cast<const uint16_t*>(src),
                    static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(residual));
  else if (block_ == 16)
    avx512::run(shape_, static_cast<const float*>(u_.get()), bias_.data(), static_cast<const float*>(src),
                static_cast<float*>(dst), static_cast<const float*>(residual));
  else
    avx2::run(shape_, static_cast<const float*>(u_.get()), bias_.data(), static_cast<const float*>(src),
              static_cast<float*>(dst), static_cast<const float*>(residual));
}

}  // namespace kesta
