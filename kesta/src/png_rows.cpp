#include "png_rows.h"

#include <immintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kesta {
namespace {
constexpr uint32_t kBase = 65521;
// The most bytes after which the sums, started below kBase, still fit in 32 bits (zlib's NMAX), in whole 32-byte
// blocks.
constexpr size_t kMaxBlocks = 5552 / 32;

bool hasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// Bytes from `from` on: less the byte four before them.
void subScalar(const unsigned char* s, size_t from, size_t n, unsigned char* d) {
  for (size_t i = from; i < n; ++i) d[i] = static_cast<unsigned char>(s[i] - s[i - 4]);
}

uint32_t subFilterSse2(const unsigned char* s, size_t n, unsigned char* d, uint32_t adler) {
  d[0] = 1;
  std::memcpy(d + 1, s, std::min<size_t>(4, n));
  size_t i = 4;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i - 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1 + i), _mm_sub_epi8(x, left));
  }
  subScalar(s, i, n, d + 1);
  return static_cast<uint32_t>(adler32(adler, d, static_cast<uInt>(n + 1)));
}

#define KESTA_TARGET __attribute__((target("avx2")))

// The lanes' sum, modulo 2^32.
KESTA_TARGET uint32_t total(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

KESTA_TARGET uint32_t adlerAvx2(uint32_t adler, const unsigned char* p, size_t n) {
  uint32_t a = adler & 0xffff, b = adler >> 16;
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                           13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  while (n >= 32) {
    const size_t blocks = std::min(n / 32, kMaxBlocks);
    // sums: of the bytes; of the bytes weighted by their distance to their block's end; of the first sum before each
    // block
    __m256i sum = zero, weighted = zero, before = zero;
    for (size_t k = 0; k < blocks; ++k, p += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      before = _mm256_add_epi32(before, sum);
      sum = _mm256_add_epi32(sum, _mm256_sad_epu8(x, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(x, weights), ones));
    }
    weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(before, 5));
    const size_t bytes = blocks * 32;
    b = static_cast<uint32_t>((b + uint64_t(a) * bytes + total(weighted)) % kBase);
    a = (a + total(sum)) % kBase;
    n -= bytes;
  }
  for (size_t i = 0; i < n; ++i) {
    a += p[i];
    b += a;
  }
  return (b % kBase) << 16 | (a % kBase);
}

KESTA_TARGET uint32_t subFilterAvx2(const unsigned char* s, size_t n, unsigned char* d, uint32_t adler) {
  d[0] = 1;
  std::memcpy(d + 1, s, std::min<size_t>(4, n));
  size_t i = 4;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i - 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 1 + i), _mm256_sub_epi8(x, left));
  }
  subScalar(s, i, n, d + 1);
  // the row is still in the first-level cache
  return adlerAvx2(adler, d, n + 1);
}
#undef KESTA_TARGET
}  // namespace

uint32_t adler32Update(uint32_t adler, const unsigned char* p, size_t n) {
  if (hasAvx2()) return adlerAvx2(adler, p, n);
  // zlib takes its lengths in pieces of at most 4 GiB
  for (constexpr size_t kPiece = 1u << 30; n > 0;) {
    const size_t piece = std::min(n, kPiece);
    adler = static_cast<uint32_t>(adler32(adler, p, static_cast<uInt>(piece)));
    p += piece;
    n -= piece;
  }
  return adler;
}

uint32_t subFilterRow(const unsigned char* src, size_t rowBytes, unsigned char* out, uint32_t adler) {
  return hasAvx2() ? subFilterAvx2(src, rowBytes, out, adler) : subFilterSse2(src, rowBytes, out, adler);
}

}  // namespace kesta
