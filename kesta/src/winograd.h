#pragma once
// The 3×3 convolution of stride 1 and padding 1 by Winograd's F(2×2, 3×3): each 2×2 block of the output from a
// 4×4 block of the input in 16 products instead of 36. Images are in the 8-channel-blocked layout (C/8 × H × W × 8
// floats, one image); the input's channels are whole blocks, the output's last block is padded with zeros. The
// bias, a ReLU and then a residual sum are applied as the output is written. Runs on the OpenMP threads; needs AVX2
// and FMA.

#include <vector>

namespace kesta {

class Winograd3x3 {
 public:
  static bool available();
  // weights: K × C × 3 × 3; bias: K floats or null.
  Winograd3x3(int channels, int outChannels, int height, int width, const float* weights, const float* bias, bool relu);
  // residual (or null) has the output's layout and is added last.
  void run(const float* src, float* dst, const float* residual) const;

 private:
  int c_, k_, h_, w_;  // k_: the output channels padded to whole blocks
  bool relu_;
  int tilesPerStep_;         // tiles of one row transformed together, a multiple of the kernel's tile count
  std::vector<float> u_;     // transformed weights: [16][K/8][C][8]
  std::vector<float> bias_;  // K
};

}  // namespace kesta
