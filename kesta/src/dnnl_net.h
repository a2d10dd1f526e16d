#pragma once
// The removal network planned once into oneDNN primitives: activations stay in the blocked layout the
// convolutions pick, ReLU and residual sums ride on the convolutions as post-ops, and the primitives and their
// memory are reused by every forward. Not reentrant: one forward at a time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "onnx_graph.h"

namespace kesta {

class DnnlNet {
 public:
  // What the activations and the weights are stored in. In bfloat16 the products are still summed in floats, and
  // the network's input and its mask (the sigmoid too) are floats.
  enum class Precision { f32, bf16 };
  // bfloat16 where the processor computes in it (AVX-512 BF16), else floats.
  static Precision fastest();
  // Plans graph for its declared input shape (1×C×H×W, one 1×1×H'×W' output), converting its weights once. Returns
  // null and sets whyNot when the graph holds something the planner does not know; throws kesta::Error when the
  // graph itself is broken. Bfloat16 asked of a processor without it plans floats.
  static std::unique_ptr<DnnlNet> plan(const onnx::Graph& graph, std::string& whyNot,
                                       Precision precision = Precision::f32);
  ~DnnlNet();

  Precision precision() const;
  int inputChannels() const;
  int inputHeight() const;
  int inputWidth() const;
  int outputHeight() const;
  int outputWidth() const;
  // The network's own input planes (inputChannels planes of inputHeight×inputWidth floats), which a forward reads
  // when it is given no input; the first steps overwrite them.
  float* input();
  // What one step of a forward cost: the kind of its primitive ("winograd" for our own kernel), the node it runs,
  // the shape of what it writes (channels, height, width) and its time.
  struct StepTime {
    std::string kind, node;
    int channels, height, width;
    double ms;
  };
  // input: inputChannels planes of inputHeight×inputWidth floats, or null for input(); output:
  // outputHeight×outputWidth floats. With
  // times, each step is waited for and timed (for the benchmarks). With stop, it is asked before each step, and
  // the forward gives up (returns false, the output unwritten) once it says so.
  bool forward(const float* input, float* output, std::vector<StepTime>* times = nullptr,
               const std::function<bool()>& stop = {});

  struct Impl;

 private:
  explicit DnnlNet(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kesta
