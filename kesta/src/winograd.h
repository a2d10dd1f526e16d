#pragma once
// The 3×3 convolution of stride 1 and padding 1 by Winograd's F(2×2, 3×3): each 2×2 block of the output from a
// 4×4 block of the input in 16 products instead of 36; with a dilation d (and padding d), the same on each of the
// d × d phases of the image. Images are in a channel-blocked layout of 8 or 16 channels (C/B × H × W × B floats, one
// image); the input's channels are whole blocks, the output's last block is padded with zeros. The bias, a ReLU and
// then a residual sum are applied as the output is written. Runs on the OpenMP threads; blocks of 8 need AVX2 and
// FMA, blocks of 16 AVX-512. In bfloat16 (blocks of 16, AVX-512 BF16) the images, the transformed weights and the
// transformed input are bfloat16; the products are summed, and the output transformed, in floats.

#include <vector>

#include "net_memory.h"

namespace kesta {

class Winograd3x3 {
 public:
  // How the images' elements are stored: floats, or bfloat16 (the upper half of a float's bits).
  enum class Data { f32, bf16 };
  // Whether this machine runs the kernel for blocks of `block` channels (8 or 16) on data.
  static bool available(int block = 8, Data data = Data::f32);
  // weights: K × C × 3 × 3; bias: K floats or null. The weights are transformed on the OpenMP threads.
  Winograd3x3(int channels, int outChannels, int height, int width, const float* weights, const float* bias, bool relu,
              int dilation = 1, int block = 8, Data data = Data::f32);
  // The images hold elements of data; residual (or null) has the output's layout and is added last.
  void run(const void* src, void* dst, const void* residual) const;

  // What the kernel is given besides the pixels.
  struct Shape {
    int c, k, h, w;  // k: the output channels padded to whole blocks
    int dilation;
    bool relu;
    int tilesPerStep;  // at most this many tiles transformed together (fewer on a small image), a multiple of the
                       // kernel's tile count
  };

 private:
  int block_;
  Data data_;
  Shape shape_;
  Buffer u_;  // transformed weights: [16][K/B][C][B] floats; in bfloat16 [16][K/B][C/2][B][2], channels in pairs
  std::vector<float> bias_;  // K
};

}  // namespace kesta
