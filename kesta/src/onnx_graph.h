#pragma once
// A read-only view of an ONNX model's graph: the nodes, their attributes and the constant tensors. Reads only
// the fields a CPU forward needs; tensors point into the model's bytes, which must outlive the graph.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kesta::onnx {

enum class DataType : int32_t { Undefined = 0, Float = 1, Int32 = 6, Int64 = 7 };

struct Tensor {
  std::string name;
  std::vector<int64_t> dims;
  DataType type = DataType::Undefined;
  const uint8_t* raw = nullptr;  // little-endian elements, possibly unaligned
  size_t rawSize = 0;
  std::vector<float> floats;  // when stored as float_data
  std::vector<int64_t> ints;  // when stored as int64_data / int32_data

  int64_t elements() const;
  std::vector<float> toFloats() const;
  // The elements of a float tensor in place where the model's bytes hold them aligned, else copied into spare.
  const float* floatData(std::vector<float>& spare) const;
  std::vector<int64_t> toInts() const;
};

struct Attribute {
  std::string name;
  float f = 0;
  int64_t i = 0;
  std::string s;
  std::vector<int64_t> ints;
  std::vector<float> floats;
  Tensor t;
  bool hasTensor = false;
};

struct Node {
  std::string op;
  std::string domain;
  std::string name;
  std::vector<std::string> inputs;  // an empty name is an omitted optional input
  std::vector<std::string> outputs;
  std::vector<Attribute> attributes;

  const Attribute* attr(std::string_view n) const;
  int64_t attrInt(std::string_view n, int64_t fallback) const;
  std::vector<int64_t> attrInts(std::string_view n, std::vector<int64_t> fallback = {}) const;
  std::string attrString(std::string_view n, std::string fallback = {}) const;
};

struct ValueInfo {
  std::string name;
  std::vector<int64_t> dims;  // -1 where the dimension is symbolic
};

struct Graph {
  std::vector<Node> nodes;
  std::map<std::string, Tensor, std::less<>> initializers;
  std::vector<ValueInfo> inputs;  // without the initializers
  std::vector<ValueInfo> outputs;
};

// Throws kesta::Error on bytes that are not a well-formed model.
Graph parseModel(const uint8_t* data, size_t size);

}  // namespace kesta::onnx
