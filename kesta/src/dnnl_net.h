#pragma once
// The removal network planned once into oneDNN primitives: activations stay in the blocked layout the
// convolutions pick, ReLU and residual sums ride on the convolutions as post-ops, and the primitives and their
// memory are reused by every forward. Not reentrant: one forward at a time.

#include <memory>
#include <string>

#include "onnx_graph.h"

namespace kesta {

class DnnlNet {
 public:
  // Plans graph for its declared input shape (1×C×H×W, one 1×1×H'×W' output). Returns null and sets whyNot when
  // the graph holds something the planner does not know; throws kesta::Error when the graph itself is broken.
  static std::unique_ptr<DnnlNet> plan(const onnx::Graph& graph, std::string& whyNot);
  ~DnnlNet();

  int inputChannels() const;
  int inputHeight() const;
  int inputWidth() const;
  int outputHeight() const;
  int outputWidth() const;
  // input: inputChannels planes of inputHeight×inputWidth floats; output: outputHeight×outputWidth floats.
  void forward(const float* input, float* output);

  struct Impl;

 private:
  explicit DnnlNet(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kesta
