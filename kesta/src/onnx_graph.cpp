/*
 * Decodes an ONNX model straight from its protobuf bytes, without generated message classes.
 * parseModel finds the graph field, and the read functions descend from there, each walking one
 * message with a Reader and skipping the fields it has no use for. A nested message gets its own
 * Reader bounded to its payload, so a bad length inside it cannot read past its parent. Tensor
 * contents are only checked against their shape later, when toFloats, floatData or toInts is
 * called. Malformed input ends in an exception.
 */
#include "onnx_graph.h"

#include <cstring>

#include "kesta_internal.h"

namespace kesta::onnx {
namespace {
[[noreturn]] void malformed(const char* what) { throw kesta::Error(std::string("malformed model: ") + what); }

// One protobuf message: a cursor over its fields.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}

  // Splits the key into field number and wire type: 0x0A is field 1, wire type 2. The caller must
  // then consume the value with one of the readers or skip(), or the next call would take value
  // bytes for a key. Returns false only exactly at the end of the message.
  bool next() {
    if (p_ == end_) return false;
    const uint64_t key = varint();
    field_ = static_cast<uint32_t>(key >> 3);
    wire_ = static_cast<uint32_t>(key & 7);
    return true;
  }
  uint32_t field() const { return field_; }
  uint32_t wire() const { return wire_; }

  uint64_t varint() {
    uint64_t v = 0;
    // Seven bits per byte, lowest group first, the high bit meaning that more follow: 0xAC 0x02
    // gives 0x2C + (2 << 7) = 300. Shifts 0 to 63 allow ten bytes, which is what a negative int64
    // takes.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) malformed("truncated number");
      const uint8_t b = *p_++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    malformed("overlong number");
  }
  // The payload of a length-delimited field.
  Reader bytes() {
    if (wire_ != 2) malformed("unexpected field kind");
    const uint64_t n = varint();
    // Compared with the bytes left, not by advancing p_ first, as a huge length could overflow the
    // pointer.
    if (n > static_cast<uint64_t>(end_ - p_)) malformed("truncated field");
    Reader r(p_, static_cast<size_t>(n));
    p_ += n;
    return r;
  }
  std::string string() {
    Reader r = bytes();
    return std::string(reinterpret_cast<const char*>(r.p_), r.size());
  }
  uint32_t fixed32() {
    if (wire_ != 5 || end_ - p_ < 4) malformed("bad fixed field");
    uint32_t v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  float float32() {
    const uint32_t bits = fixed32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  int64_t int64() {
    if (wire_ != 0) malformed("unexpected field kind");
    return static_cast<int64_t>(varint());
  }
  // A repeated integer field, packed or one element at a time.
  void ints(std::vector<int64_t>& out) {
    // Both encodings append, so a list split over several fields comes out whole and in order.
    if (wire_ == 0) {
      out.push_back(static_cast<int64_t>(varint()));
      return;
    }
    Reader r = bytes();
    while (r.p_ != r.end_) out.push_back(static_cast<int64_t>(r.varint()));
  }
  void floats(std::vector<float>& out) {
    if (wire_ == 5) {
      out.push_back(float32());
      return;
    }
    Reader r = bytes();
    if (r.size() % 4) malformed("bad float list");
    const size_t n = r.size() / 4;
    // The new floats go after those already read, and one memcpy fills them whatever the alignment
    // of the source.
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, r.p_, r.size());
  }
  // Moves past a value using its wire type alone, which is all that is known of a field the caller
  // doesn't handle. The group types 3 and 4 are rejected.
  void skip() {
    switch (wire_) {
      case 0:
        varint();
        break;
      case 1:
        if (end_ - p_ < 8) malformed("truncated field");
        p_ += 8;
        break;
      case 2:
        // The returned Reader is dropped; the call is for its bounds check and for moving this
        // cursor past the payload.
        bytes();
        break;
      case 5:
        fixed32();
        break;
      default:
        malformed("unknown field kind");
    }
  }
  const uint8_t* data() const { return p_; }
  size_t size() const { return static_cast<size_t>(end_ - p_); }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t field_ = 0, wire_ = 0;
};

Tensor readTensor(Reader r) {
  Tensor t;
  while (r.next()) {
    switch (r.field()) {
      case 1:
        r.ints(t.dims);
        break;
      case 2:
        t.type = static_cast<DataType>(r.int64());
        break;
      case 4:
        r.floats(t.floats);
        break;
      // int32_data and int64_data are both varints on the wire, so they share one 64-bit list;
      // type still tells them apart.
      case 5:
      case 7:
        r.ints(t.ints);
        break;
      case 8:
        t.name = r.string();
        break;
      case 9: {
        Reader raw = r.bytes();
        // Only the pointer is kept, so large weights are not copied while parsing.
        t.raw = raw.data();
        t.rawSize = raw.size();
        break;
      }
      case 14:
        if (r.int64() != 0) malformed("tensor data stored outside the model");
        break;
      default:
        r.skip();
    }
  }
  return t;
}

Attribute readAttribute(Reader r) {
  Attribute a;
  while (r.next()) {
    switch (r.field()) {
      case 1:
        a.name = r.string();
        break;
      case 2:
        a.f = r.float32();
        break;
      case 3:
        a.i = r.int64();
        break;
      case 4:
        a.s = r.string();
        break;
      case 5:
        a.t = readTensor(r.bytes());
        a.hasTensor = true;
        break;
      case 7:
        r.floats(a.floats);
        break;
      case 8:
        r.ints(a.ints);
        break;
      default:
        r.skip();
    }
  }
  return a;
}

Node readNode(Reader r) {
  Node n;
  while (r.next()) {
    switch (r.field()) {
      case 1:
        n.inputs.push_back(r.string());
        break;
      case 2:
        n.outputs.push_back(r.string());
        break;
      case 3:
        n.name = r.string();
        break;
      case 4:
        n.op = r.string();
        break;
      case 5:
        n.attributes.push_back(readAttribute(r.bytes()));
        break;
      case 7:
        n.domain = r.string();
        break;
      default:
        r.skip();
    }
  }
  return n;
}

// ValueInfoProto -> TypeProto -> Tensor -> TensorShapeProto -> Dimension.
ValueInfo readValueInfo(Reader r) {
  ValueInfo v;
  while (r.next()) {
    if (r.field() == 1) {
      v.name = r.string();
    } else if (r.field() == 2) {
      Reader type = r.bytes();
      while (type.next()) {
        // Field 1 is the tensor type; a value of another kind, such as a sequence, ends up with no
        // dims.
        if (type.field() != 1) {
          type.skip();
          continue;
        }
        Reader tensor = type.bytes();
        while (tensor.next()) {
          if (tensor.field() != 2) {
            tensor.skip();
            continue;
          }
          Reader shape = tensor.bytes();
          while (shape.next()) {
            if (shape.field() != 1) {
              shape.skip();
              continue;
            }
            Reader dim = shape.bytes();
            int64_t value = -1;
            while (dim.next()) {
              if (dim.field() == 1) {
                value = dim.int64();
              } else {
                dim.skip();
              }
            }
            v.dims.push_back(value);
          }
        }
      }
    } else {
      r.skip();
    }
  }
  return v;
}

Graph readGraph(Reader r) {
  Graph g;
  // Held back until the whole graph is read, since an input can come before the initializer of the
  // same name.
  std::vector<ValueInfo> inputs;
  while (r.next()) {
    switch (r.field()) {
      case 1:
        g.nodes.push_back(readNode(r.bytes()));
        break;
      case 5: {
        Tensor t = readTensor(r.bytes());
        // Copied out first, because moving t into the map would also move the name needed as its
        // key. emplace keeps the first tensor if a name repeats.
        std::string name = t.name;
        g.initializers.emplace(std::move(name), std::move(t));
        break;
      }
      case 11:
        inputs.push_back(readValueInfo(r.bytes()));
        break;
      case 12:
        g.outputs.push_back(readValueInfo(r.bytes()));
        break;
      default:
        r.skip();
    }
  }
  // A model may list its constants among the inputs too; those are dropped, leaving the ones the
  // caller must feed.
  for (ValueInfo& v : inputs)
    if (!g.initializers.count(v.name)) g.inputs.push_back(std::move(v));
  return g;
}

size_t elementSize(DataType t) {
  switch (t) {
    case DataType::Float:
    case DataType::Int32:
      return 4;
    case DataType::Int64:
      return 8;
    default:
      return 0;
  }
}
}  // namespace

int64_t Tensor::elements() const {
  // No dims means a scalar, so the product starts at 1; a zero dimension gives 0 elements.
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d < 0) malformed("negative dimension");
    n *= d;
  }
  return n;
}

std::vector<float> Tensor::toFloats() const {
  if (type != DataType::Float) malformed("expected a float tensor");
  const auto n = static_cast<size_t>(elements());
  // Raw bytes take precedence over the float list, and either must match the shape exactly: dims
  // 2x3 need 24 raw bytes or 6 floats.
  if (raw) {
    if (rawSize != n * 4) malformed("tensor size does not match its shape");
    std::vector<float> out(n);
    std::memcpy(out.data(), raw, rawSize);
    return out;
  }
  if (floats.size() != n) malformed("tensor size does not match its shape");
  return floats;
}

// The result may point into the model's bytes, this tensor's own list or spare, so it is valid
// only while all three stay alive and unchanged.
const float* Tensor::floatData(std::vector<float>& spare) const {
  if (type != DataType::Float) malformed("expected a float tensor");
  const auto n = static_cast<size_t>(elements());
  if (!raw) {
    if (floats.size() != n) malformed("tensor size does not match its shape");
    return floats.data();
  }
  if (rawSize != n * 4) malformed("tensor size does not match its shape");
  // Raw data starts wherever the preceding fields end, so its address may not suit a float; only
  // then is it copied.
  if (reinterpret_cast<uintptr_t>(raw) % alignof(float) == 0) return reinterpret_cast<const float*>(raw);
  spare.resize(n);
  std::memcpy(spare.data(), raw, rawSize);
  return spare.data();
}

std::vector<int64_t> Tensor::toInts() const {
  const size_t es = elementSize(type);
  if (type != DataType::Int64 && type != DataType::Int32) malformed("expected an integer tensor");
  const auto n = static_cast<size_t>(elements());
  if (!raw) {
    if (ints.size() != n) malformed("tensor size does not match its shape");
    return ints;
  }
  if (rawSize != n * es) malformed("tensor size does not match its shape");
  std::vector<int64_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    if (type == DataType::Int64) {
      std::memcpy(&out[i], raw + 8 * i, 8);
    } else {
      // Goes through an int32_t so that the sign carries over: FF FF FF FF becomes -1, not
      // 4294967295.
      int32_t v;
      std::memcpy(&v, raw + 4 * i, 4);
      out[i] = v;
    }
  }
  return out;
}

const Attribute* Node::attr(std::string_view n) const {
  for (const Attribute& a : attributes)
    if (a.name == n) return &a;
  return nullptr;
}

// The fallback stands in only for a missing attribute; one that is present gives its i, which is 0
// unless the model set it.
int64_t Node::attrInt(std::string_view n, int64_t fallback) const {
  const Attribute* a = attr(n);
  return a ? a->i : fallback;
}

std::vector<int64_t> Node::attrInts(std::string_view n, std::vector<int64_t> fallback) const {
  const Attribute* a = attr(n);
  return a ? a->ints : fallback;
}

std::string Node::attrString(std::string_view n, std::string fallback) const {
  const Attribute* a = attr(n);
  return a ? a->s : fallback;
}

Graph parseModel(const uint8_t* data, size_t size) {
  Reader model(data, size);
  bool found = false;
  Graph g;
  while (model.next()) {
    if (model.field() == 7) {
      g = readGraph(model.bytes());
      found = true;
    } else {
      model.skip();
    }
  }
  // Empty input also ends here, as the loop then never runs and finds no graph.
  if (!found || g.nodes.empty()) malformed("no graph");
  return g;
}

}  // namespace kesta::onnx
