// The Winograd 3×3 convolution against a plain loop over the same blocked images, in blocks of 8 and of 16 channels,
// plain and dilated, in floats and in bfloat16.
#include "winograd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {
struct ConvCase {
  int c, k, h, w;
  bool bias, relu, residual;
  int dilation = 1, block = 8;
  bool bf16 = false;
};

// A case by its shape, so that its test's name is the same on every run.
void PrintTo(const ConvCase& p, std::ostream* os) {
  *os << p.c << "to" << p.k << "_" << p.h << "x" << p.w << (p.bias ? "_bias" : "") << (p.relu ? "_relu" : "")
      << (p.residual ? "_sum" : "") << "_d" << p.dilation << "_b" << p.block << (p.bf16 ? "_bf16" : "");
}

uint16_t toBf16(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return static_cast<uint16_t>((bits + 0x7FFFu + ((bits >> 16) & 1u)) >> 16);
}
float fromBf16(uint16_t h) {
  const uint32_t bits = uint32_t{h} << 16;
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Index of channel c at (y, x) in the channel-blocked layout.
size_t at(int c, int y, int x, int h, int w, int block) {
  return ((static_cast<size_t>(c / block) * h + y) * w + x) * block + c % block;
}

class Winograd3x3Test : public testing::TestWithParam<ConvCase> {};

constexpr double kBf16Tolerance = 0.01;

TEST_P(Winograd3x3Test, MatchesTheDirectConvolution) {
  const ConvCase p = GetParam();
  using Data = kesta::Winograd3x3::Data;
  const Data data = p.bf16 ? Data::bf16 : Data::f32;
  if (!kesta::Winograd3x3::available(p.block, data))
    GTEST_SKIP() << "no kernel for blocks of " << p.block << (p.bf16 ? " in bfloat16" : "") << " here";
  const int kBlock = p.block, d = p.dilation;
  const auto at = [&](int c, int y, int x, int h, int w) { return ::at(c, y, x, h, w, kBlock); };
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
  std::vector<float> src(static_cast<size_t>(p.c) * p.h * p.w), weights(static_cast<size_t>(p.k) * p.c * 9),
      bias(static_cast<size_t>(p.k)), residual(static_cast<size_t>((p.k + kBlock - 1) / kBlock * kBlock) * p.h * p.w);
  for (float& v : src) v = uni(rng);
  for (float& v : weights) v = 0.2f * uni(rng);
  for (float& v : bias) v = uni(rng);
  for (int k = 0; k < p.k; ++k)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) residual[at(k, y, x, p.h, p.w)] = uni(rng);
  // Poisoned, so that a pixel the convolution fails to write shows.
  std::vector<float> out(residual.size(), NAN);
  const kesta::Winograd3x3 conv(p.c, p.k, p.h, p.w, weights.data(), p.bias ? bias.data() : nullptr, p.relu, d, kBlock,
                                data);
  if (p.bf16) {
    // The images in bfloat16; the sums below are of the values they hold.
    std::vector<uint16_t> src16(src.size()), residual16(residual.size()), out16(out.size(), 0x7FC0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = fromBf16(src16[i] = toBf16(src[i]));
    for (size_t i = 0; i < residual.size(); ++i) residual[i] = fromBf16(residual16[i] = toBf16(residual[i]));
    conv.run(src16.data(), out16.data(), p.residual ? residual16.data() : nullptr);
    for (size_t i = 0; i < out.size(); ++i) out[i] = fromBf16(out16[i]);
  } else {
    conv.run(src.data(), out.data(), p.residual ? residual.data() : nullptr);
  }

  // In bfloat16 an error is measured against the sum of the terms' magnitudes, which bounds what rounding the
  // transformed operands (8 bits each) and the result can cost.
  double largest = 0;
  for (int k = 0; k < p.k; ++k) {
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        double sum = p.bias ? bias[k] : 0.0, magnitude = std::abs(sum);
        for (int c = 0; c < p.c; ++c)
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
              const int yy = y + d * (i - 1), xx = x + d * (j - 1);
              if (yy < 0 || yy >= p.h || xx < 0 || xx >= p.w) continue;
              const double term =
                  double(weights[(static_cast<size_t>(k) * p.c + c) * 9 + i * 3 + j]) * src[at(c, yy, xx, p.h, p.w)];
              sum += term;
              magnitude += std::abs(term);
            }
        if (p.relu) sum = std::max(sum, 0.0);
        if (p.residual) {
          sum += residual[at(k, y, x, p.h, p.w)];
          magnitude += std::abs(residual[at(k, y, x, p.h, p.w)]);
        }
        const float got = out[at(k, y, x, p.h, p.w)];
        ASSERT_FALSE(std::isnan(got)) << "channel " << k << " at " << x << "," << y << " was not written";
        largest = std::max(largest, std::abs(got - sum) / (p.bf16 ? magnitude + 1e-6 : 1.0));
      }
    }
  }
  // The padding of a partial last block stays zero, as the blocked layout asks.
  for (int k = p.k; k % kBlock != 0; ++k)
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) ASSERT_EQ(out[at(k, y, x, p.h, p.w)], 0.0f) << "padding channel " << k;
  EXPECT_LT(largest, p.bf16 ? kBf16Tolerance : 1e-4);
}

// Odd sides end in half tiles; one and three output blocks leave a block without its pair; a row of more tiles
// than one step holds, and 64 channels, take several steps; one and twelve output channels fill a block partly; a
// large image keeps its steps of the full size (small ones are cut to fewer tiles a step).
// Dilated: phases of unequal sizes (a side that the dilation does not divide), phases of one pixel or none, and a
// dilation wider than the image, whose taps all fall in the padding but the middle one.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Winograd3x3Test,
    testing::Values(ConvCase{8, 8, 5, 7, true, true, false}, ConvCase{16, 24, 9, 4, false, false, true},
                    ConvCase{32, 16, 33, 31, true, true, true}, ConvCase{8, 16, 1, 1, true, false, false},
                    ConvCase{64, 8, 12, 130, true, true, true}, ConvCase{64, 1, 11, 9, true, false, false},
                    ConvCase{16, 12, 6, 6, true, true, true}, ConvCase{16, 16, 5, 7, true, true, false, 1, 16},
                    ConvCase{32, 48, 9, 4, false, false, true, 1, 16},
                    ConvCase{64, 32, 33, 31, true, true, true, 1, 16},
                    ConvCase{128, 16, 12, 150, true, true, true, 1, 16},
                    ConvCase{32, 1, 11, 9, true, false, false, 1, 16}, ConvCase{16, 24, 6, 6, true, true, true, 1, 16},
                    ConvCase{16, 16, 13, 11, true, true, true, 2, 8}, ConvCase{8, 8, 16, 16, true, false, false, 8, 8},
                    ConvCase{24, 8, 7, 5, false, true, true, 4, 8}, ConvCase{32, 32, 13, 11, true, true, true, 2, 16},
                    ConvCase{32, 16, 32, 32, true, true, false, 8, 16},
                    ConvCase{16, 16, 7, 9, true, false, true, 4, 16}, ConvCase{16, 16, 3, 3, true, true, true, 8, 16},
                    ConvCase{16, 16, 160, 150, true, true, true, 1, 16}));

// The same in bfloat16: a partial last output block, no pair of output blocks, several steps, dilations, a large
// image.
INSTANTIATE_TEST_SUITE_P(Bf16, Winograd3x3Test,
                         testing::Values(ConvCase{16, 16, 5, 7, true, true, false, 1, 16, true},
                                         ConvCase{32, 48, 9, 4, false, false, true, 1, 16, true},
                                         ConvCase{64, 32, 33, 31, true, true, true, 1, 16, true},
                                         ConvCase{128, 16, 12, 150, true, true, true, 1, 16, true},
                                         ConvCase{32, 1, 11, 9, true, false, false, 1, 16, true},
                                         ConvCase{32, 32, 13, 11, true, true, true, 2, 16, true},
                                         ConvCase{16, 16, 3, 3, true, true, true, 8, 16, true},
                                         ConvCase{16, 16, 160, 150, true, true, true, 1, 16, true}));
}  // namespace
