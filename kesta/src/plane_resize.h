#pragma once
// The linear resampling of one plane of floats (half-pixel centres, edges clamped), with the sigmoid after it if
// asked: the network's last step, which the library runs on one thread for a single plane. Rows of the output run
// on the OpenMP threads.

namespace kesta {

class PlaneResize {
 public:
  PlaneResize(int height, int width, int outHeight, int outWidth, bool sigmoid);
  void run(const float* src, float* dst) const;

 private:
  int h_, w_, oh_, ow_;
  bool sigmoid_;
};

}  // namespace kesta
