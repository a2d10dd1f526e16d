#include "dnnl_net.h"

#include <oneapi/dnnl/dnnl_debug.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <optional>
#include <set>
#include <unordered_map>

#include "kesta_internal.h"
#include "net_memory.h"
#include "plane_resize.h"
#include "winograd.h"

namespace kesta {
namespace {
using dims_t = dnnl::memory::dims;
using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;
constexpr int kNever = std::numeric_limits<int>::max();

struct Unsupported {
  std::string why;
};

// A tensor of the forward: its layout, and the storage (a span of memory over the forward) that holds it.
struct Act {
  dnnl::memory::desc md;
  int storage = -1;
  int lastUse = -1;   // node index of the last reader
  int def = -1;       // node index of the writer
  size_t offset = 0;  // bytes into its storage: a slice of a concatenation
};

struct Storage {
  size_t bytes = 0;
  int first = 0, last = 0;  // node indices of the first write and the last read
  size_t at = 0;            // bytes into the activations' buffer, given by allocate()
  bool used = true;         // false once its tensors moved into a concatenation
};

// A value of the graph while planning: a constant (folded) or an activation.
struct Value {
  std::optional<std::vector<int64_t>> ints;
  const onnx::Tensor* tensor = nullptr;  // a float constant
  int act = -1;
};

struct Step {
  dnnl::primitive prim;
  std::vector<std::pair<int, int>> acts;  // argument kind -> activation
  std::unordered_map<int, dnnl::memory> args;
  std::string what;                             // the node it runs, for errors
  std::shared_ptr<const Winograd3x3> winograd;  // instead of prim: reads SRC (and SRC_1, the residual), writes DST
  std::shared_ptr<const PlaneResize> plane = nullptr;  // instead of prim: reads SRC, writes DST
};
}  // namespace

struct DnnlNet::Impl {
  dnnl::engine eng{dnnl::engine::kind::cpu, 0};
  dnnl::stream strm{eng};
  std::vector<Act> acts;
  std::vector<Storage> storages;
  Buffer activations;           // every storage's bytes, at its offset
  std::vector<Buffer> weights;  // of the library's convolutions, in the layouts they picked
  Buffer scratch;
  std::vector<Step> steps;
  dnnl::memory input, output;  // output: the caller's memory, set per forward; input: the caller's or inputBuffer
  void* inputBuffer = nullptr;
  int inputAct = -1, outputAct = -1;
  dims_t inDims, outDims;
  DnnlNet::Precision precision = DnnlNet::Precision::f32;
};

namespace {
class Planner {
 public:
  Planner(const onnx::Graph& g, DnnlNet::Impl& net)
      : g_(g), net_(net), act_(net.precision == DnnlNet::Precision::bf16 ? dt::bf16 : dt::f32) {}

  void run() {
    if (g_.inputs.size() != 1) throw Unsupported{"the graph has " + std::to_string(g_.inputs.size()) + " inputs"};
    if (g_.outputs.size() != 1) throw Unsupported{"the graph has " + std::to_string(g_.outputs.size()) + " outputs"};
    const onnx::ValueInfo& in = g_.inputs[0];
    if (in.dims.size() != 4 || in.dims[0] != 1 ||
        std::any_of(in.dims.begin(), in.dims.end(), [](int64_t d) { return d <= 0; }))
      throw Unsupported{"the input is not one fixed-size image"};
    net_.inDims = dims_t(in.dims.begin(), in.dims.end());
    const dnnl::memory::desc inMd(net_.inDims, dt::f32, tag::nchw);
    // The input has a storage of the network's own, shared with activations made once the first steps read it.
    net_.inputAct = newAct(inMd, -1, -1);
    values_[in.name].act = net_.inputAct;
    // In bfloat16 every step reads the input's copy in that type.
    if (act_ != dt::f32)
      values_[in.name].act = reorderTo(net_.inputAct, dnnl::memory::desc(net_.inDims, act_, tag::nchw));

    markLive();
    for (node_ = 0; node_ < static_cast<int>(g_.nodes.size()); ++node_) {
      if (!live_[node_] || absorbed_.count(node_)) continue;
      const size_t before = net_.steps.size();
      planNode(g_.nodes[node_]);
      for (size_t i = before; i < net_.steps.size(); ++i) net_.steps[i].what = g_.nodes[node_].name;
    }
    const Value& out = value(g_.outputs[0].name);
    if (out.act < 0) throw Unsupported{"the output is a constant"};
    const dnnl::memory::desc& outMd = net_.acts[out.act].md;
    net_.outDims = outMd.dims();
    if (net_.outDims.size() != 4 || net_.outDims[0] != 1 || net_.outDims[1] != 1)
      throw Unsupported{"the output is not one mask"};
    net_.outputAct = out.act;
    net_.acts[out.act].lastUse = kNever;
    const dnnl::memory::desc userOut(net_.outDims, dt::f32, tag::nchw);
    net_.output = dnnl::memory(userOut, net_.eng, DNNL_MEMORY_NONE);
    outputInPlace_ = outMd == userOut && writesOnlyAtTheEnd(out.act);
    if (outputInPlace_) {
      net_.storages[net_.acts[out.act].storage].used = false;
    } else {
      Step s{dnnl::reorder(dnnl::reorder::primitive_desc(net_.eng, outMd, net_.eng, userOut)),
             {{DNNL_ARG_FROM, out.act}},
             {{DNNL_ARG_TO, net_.output}},
             "output",
             {}};
      net_.steps.push_back(std::move(s));
    }
    allocate();
  }

 private:
  // Nodes that the output depends on, and how many live nodes read each value.
  void markLive() {
    live_.assign(g_.nodes.size(), false);
    std::set<std::string, std::less<>> needed{g_.outputs[0].name};
    for (int i = static_cast<int>(g_.nodes.size()) - 1; i >= 0; --i) {
      const onnx::Node& n = g_.nodes[i];
      if (std::none_of(n.outputs.begin(), n.outputs.end(), [&](const std::string& o) { return needed.count(o); }))
        continue;
      live_[i] = true;
      for (const std::string& in : n.inputs)
        if (!in.empty()) needed.insert(in);
    }
    for (size_t i = 0; i < g_.nodes.size(); ++i) {
      if (!live_[i]) continue;
      for (const std::string& in : g_.nodes[i].inputs)
        if (!in.empty()) readers_[in].push_back(static_cast<int>(i));
    }
  }

  const Value& value(const std::string& name) {
    auto it = values_.find(name);
    if (it != values_.end()) return it->second;
    auto init = g_.initializers.find(name);
    if (init == g_.initializers.end()) throw kesta::Error("malformed model: the value " + name + " is never made");
    Value v;
    if (init->second.type == onnx::DataType::Float) {
      v.tensor = &init->second;
    } else {
      v.ints = init->second.toInts();
    }
    return values_[name] = v;
  }
  int actOf(const onnx::Node& n, size_t i) {
    if (i >= n.inputs.size() || n.inputs[i].empty()) throw kesta::Error("malformed model: " + n.op + " lacks an input");
    const Value& v = value(n.inputs[i]);
    if (v.act < 0) throw Unsupported{n.op + " on a constant"};
    return v.act;
  }
  const std::vector<int64_t>& intsOf(const onnx::Node& n, size_t i) {
    if (i >= n.inputs.size() || n.inputs[i].empty()) throw kesta::Error("malformed model: " + n.op + " lacks an input");
    const Value& v = value(n.inputs[i]);
    if (!v.ints) throw Unsupported{n.op + " on a computed " + (v.act >= 0 ? "tensor" : "float")};
    return *v.ints;
  }
  const std::vector<int>& readers(const std::string& name) {
    static const std::vector<int> none;
    auto it = readers_.find(name);
    return it == readers_.end() ? none : it->second;
  }
  bool isOutput(const std::string& name) const { return name == g_.outputs[0].name; }
  // The one live node reading name, if exactly one does and name is not the output.
  const onnx::Node* soleReader(const std::string& name, const char* op, int& index) {
    const std::vector<int>& r = readers(name);
    if (r.size() != 1 || isOutput(name) || g_.nodes[r[0]].op != op) return nullptr;
    index = r[0];
    return &g_.nodes[r[0]];
  }

  int newAct(const dnnl::memory::desc& md, int storage, int def) {
    if (storage < 0) {
      net_.storages.push_back({md.get_size(), def, def});
      storage = static_cast<int>(net_.storages.size()) - 1;
    }
    net_.storages[storage].bytes = std::max(net_.storages[storage].bytes, md.get_size());
    net_.acts.push_back({md, storage, def, def});
    return static_cast<int>(net_.acts.size()) - 1;
  }
  void read(int act) { net_.acts[act].lastUse = std::max(net_.acts[act].lastUse, node_); }
  void define(const std::string& name, int act) { values_[name].act = act; }
  void defineInts(const std::string& name, std::vector<int64_t> v) { values_[name].ints = std::move(v); }

  // Every tensor the planner makes is in the channel-blocked layout of the machine's vector width, so that each
  // primitive finds the layout its fast kernel takes, and of the network's precision.
  static bool wide() {
    static const bool w = dnnl::get_effective_cpu_isa() >= dnnl::cpu_isa::avx512_core;
    return w;
  }
  static tag blockTag() { return wide() ? tag::nChw16c : tag::nChw8c; }
  static int64_t blockSize() { return wide() ? 16 : 8; }
  dnnl::memory::desc blocked(const dims_t& dims) const { return dnnl::memory::desc(dims, act_, blockTag()); }
  Winograd3x3::Data winogradData() const { return act_ == dt::bf16 ? Winograd3x3::Data::bf16 : Winograd3x3::Data::f32; }

  dnnl::primitive_attr attrWith(const dnnl::post_ops& ops = {}) {
    dnnl::primitive_attr a;
    a.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    a.set_post_ops(ops);
    return a;
  }
  template <typename PD>
  static bool isReference(const PD& p) {
    return std::string(p.impl_info_str()).rfind("ref", 0) == 0;
  }
  template <typename PD>
  void noteScratch(const PD& pd) {
    scratch_ = std::max(scratch_, pd.scratchpad_desc().get_size());
  }

  void planNode(const onnx::Node& n) {
    if (!n.domain.empty() && n.domain != "ai.onnx") throw Unsupported{"the op " + n.domain + "." + n.op};
    const std::string& op = n.op;
    if (n.outputs.empty()) throw kesta::Error("malformed model: " + op + " has no output");
    if (op == "Constant") return constant(n);
    if (op == "Shape") return shape(n);
    if (op == "Slice") return slice(n);
    if (op == "Identity") {
      values_[n.outputs[0]] = value(n.inputs.at(0));
      return;
    }
    if (op == "Concat") return concat(n);
    if (op == "Conv") return conv(n);
    if (op == "Relu") return eltwise(n, dnnl::algorithm::eltwise_relu);
    if (op == "Sigmoid") return eltwise(n, dnnl::algorithm::eltwise_logistic);
    if (op == "MaxPool") return maxPool(n);
    if (op == "Resize") return resize(n);
    if (op == "Add") return add(n);
    throw Unsupported{"the op " + op + " (" + n.name + ")"};
  }

  void constant(const onnx::Node& n) {
    const onnx::Attribute* a = n.attr("value");
    if (!a || !a->hasTensor) throw Unsupported{"a Constant without a tensor value"};
    if (a->t.type == onnx::DataType::Float) {
      values_[n.outputs[0]].tensor = &a->t;
    } else {
      defineInts(n.outputs[0], a->t.toInts());
    }
  }

  void shape(const onnx::Node& n) {
    const dims_t d = net_.acts[actOf(n, 0)].md.dims();
    defineInts(n.outputs[0], std::vector<int64_t>(d.begin(), d.end()));
  }

  void slice(const onnx::Node& n) {
    const std::vector<int64_t>& data = intsOf(n, 0);
    const auto size = static_cast<int64_t>(data.size());
    const std::vector<int64_t> starts = intsOf(n, 1), ends = intsOf(n, 2);
    if (n.inputs.size() > 3 && !n.inputs[3].empty()) {
      const std::vector<int64_t>& axes = intsOf(n, 3);
      if (std::any_of(axes.begin(), axes.end(), [](int64_t a) { return a != 0 && a != -1; }))
        throw kesta::Error("malformed model: Slice axis out of range");
    }
    int64_t step = 1;
    if (n.inputs.size() > 4 && !n.inputs[4].empty()) step = intsOf(n, 4).at(0);
    if (starts.size() != 1 || ends.size() != 1 || step != 1) throw Unsupported{"a strided or multi-axis Slice"};
    auto clampIndex = [&](int64_t i) { return std::clamp(i < 0 ? i + size : i, int64_t{0}, size); };
    const int64_t b = clampIndex(starts[0]), e = clampIndex(ends[0]);
    defineInts(n.outputs[0], e > b ? std::vector<int64_t>(data.begin() + b, data.begin() + e) : std::vector<int64_t>{});
  }

  void concat(const onnx::Node& n) {
    const int64_t axis = n.attrInt("axis", 0);
    const Value& first = value(n.inputs.at(0));
    if (first.ints) {
      std::vector<int64_t> out;
      for (size_t i = 0; i < n.inputs.size(); ++i) {
        const std::vector<int64_t>& part = intsOf(n, i);
        out.insert(out.end(), part.begin(), part.end());
      }
      return defineInts(n.outputs[0], std::move(out));
    }
    if (axis != 1 && axis != -3) throw Unsupported{"a Concat of images along axis " + std::to_string(axis)};
    std::vector<dnnl::memory::desc> srcs;
    std::vector<int> ins;
    for (size_t i = 0; i < n.inputs.size(); ++i) {
      const int a = actOf(n, i);
      ins.push_back(a);
      srcs.push_back(net_.acts[a].md);
    }
    const dims_t d0 = srcs[0].dims();
    int64_t channels = 0;
    for (const dnnl::memory::desc& m : srcs) channels += m.dims()[1];
    if (concatInPlace(n, ins, {d0[0], channels, d0[2], d0[3]})) return;
    const dnnl::concat::primitive_desc pd(blocked({d0[0], channels, d0[2], d0[3]}), 1, srcs, net_.eng, attrWith());
    noteScratch(pd);
    const int out = newAct(pd.dst_desc(), -1, node_);
    Step s{dnnl::concat(pd), {{DNNL_ARG_DST, out}}, {}, {}, {}};
    for (size_t i = 0; i < ins.size(); ++i) {
      s.acts.emplace_back(DNNL_ARG_MULTIPLE_SRC + static_cast<int>(i), ins[i]);
      read(ins[i]);
    }
    net_.steps.push_back(std::move(s));
    define(n.outputs[0], out);
  }

  // In the channel-blocked layout of one image, the channels [c, c + n) of a tensor are one dense run of memory
  // when c and n are whole blocks: each part is written straight into its run of the result, and the
  // concatenation costs nothing. A part that is the input or only a run of another result is copied instead.
  bool concatInPlace(const onnx::Node& n, const std::vector<int>& ins, const dims_t& outDims) {
    const dnnl::memory::desc outMd = blocked(outDims);
    if (outDims[0] != 1) return false;
    std::set<int> seen;
    for (int a : ins) {
      const Act& act = net_.acts[a];
      const Storage& st = net_.storages[act.storage];
      if (a == net_.inputAct || !seen.insert(act.storage).second || act.offset != 0 || act.md.get_size() != st.bytes ||
          act.md.dims()[1] % blockSize() != 0 || act.md != blocked(act.md.dims()))
        return false;
    }
    const int out = newAct(outMd, -1, node_);
    const int into = net_.acts[out].storage;
    const size_t plane = static_cast<size_t>(outDims[2] * outDims[3]) * dnnl::memory::data_type_size(act_);
    size_t offset = 0;
    for (int a : ins) {
      read(a);
      const int from = net_.acts[a].storage;
      for (Act& other : net_.acts) {
        if (other.storage != from) continue;
        other.storage = into;
        other.offset += offset;
      }
      net_.storages[from].used = false;
      offset += static_cast<size_t>(net_.acts[a].md.dims()[1]) * plane;
    }
    define(n.outputs[0], out);
    return true;
  }

  const onnx::Tensor& floatConst(const onnx::Node& n, size_t i) {
    const Value& v = value(n.inputs.at(i));
    if (!v.tensor) throw Unsupported{n.op + " with computed weights"};
    return *v.tensor;
  }

  dnnl::memory userMemory(const dims_t& dims, tag t, const std::vector<float>& data) {
    dnnl::memory m({dims, dt::f32, t}, net_.eng);
    if (m.get_desc().get_size() != data.size() * sizeof(float)) throw kesta::Error("malformed model: weight size");
    std::copy(data.begin(), data.end(), static_cast<float*>(m.get_data_handle()));
    return m;
  }

  void conv(const onnx::Node& n) {
    const int x = actOf(n, 0);
    const dims_t xd = net_.acts[x].md.dims();
    const onnx::Tensor& w = floatConst(n, 1);
    if (w.dims.size() != 4 || xd.size() != 4) throw Unsupported{"a Conv that is not 2-D"};
    if (n.attrInt("group", 1) != 1) throw Unsupported{"a grouped Conv"};
    const std::string autoPad = n.attrString("auto_pad", "NOTSET");
    if (autoPad != "NOTSET") throw Unsupported{"a Conv with auto_pad " + autoPad};
    if (w.dims[1] != xd[1]) throw kesta::Error("malformed model: Conv weights do not match its input");
    const std::vector<int64_t> strides = n.attrInts("strides", {1, 1}), dil = n.attrInts("dilations", {1, 1}),
                               pads = n.attrInts("pads", {0, 0, 0, 0});
    if (strides.size() != 2 || dil.size() != 2 || pads.size() != 4) throw Unsupported{"a Conv with odd attributes"};
    const int64_t oc = w.dims[0], kh = w.dims[2], kw = w.dims[3];
    const int64_t oh = (xd[2] + pads[0] + pads[2] - ((kh - 1) * dil[0] + 1)) / strides[0] + 1;
    const int64_t ow = (xd[3] + pads[1] + pads[3] - ((kw - 1) * dil[1] + 1)) / strides[1] + 1;
    if (oh <= 0 || ow <= 0) throw kesta::Error("malformed model: Conv output is empty");
    const dims_t outDims{1, oc, oh, ow};

    // Fuse what follows when this node's result feeds nothing else: ReLU, then the residual sum as a binary post-op
    // that reads the other operand (where the library has a fast kernel for the pair; else the Add runs alone).
    dnnl::post_ops ops;
    std::string result = n.outputs[0];
    int reluNode = -1, addNode = -1;
    if (soleReader(result, "Relu", reluNode)) {
      ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
      result = g_.nodes[reluNode].outputs.at(0);
    }
    const bool hasBias = n.inputs.size() > 2 && !n.inputs[2].empty();
    // A dilation d with padding d keeps the size: the plain convolution on each phase of the image.
    if (kh == 3 && kw == 3 && strides == std::vector<int64_t>{1, 1} && dil[0] == dil[1] &&
        pads == std::vector<int64_t>(4, dil[0]) && winogradFits(x, dil[0]))
      return winogradConv(n, x, w, hasBias, outDims, reluNode, result, static_cast<int>(dil[0]));
    const dnnl::memory::desc wMd({oc, xd[1], kh, kw}, act_, tag::any);
    const dnnl::memory::desc bMd = hasBias ? dnnl::memory::desc({oc}, dt::f32, tag::x) : dnnl::memory::desc();
    const dnnl::convolution_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
                                            net_.acts[x].md, wMd, bMd, blocked(outDims), {strides[0], strides[1]},
                                            {dil[0] - 1, dil[1] - 1}, {pads[0], pads[1]}, {pads[2], pads[3]});
    int residual = -1;
    std::optional<dnnl::convolution_forward::primitive_desc> fused;
    if (const onnx::Node* a = soleReader(result, "Add", addNode); a && a->inputs.size() == 2) {
      const std::string& other = a->inputs[0] == result ? a->inputs[1] : a->inputs[0];
      const Value& ov = value(other);
      if (ov.act >= 0 && other != result && net_.acts[ov.act].md.dims() == outDims) {
        // post_ops is a handle: a copy would share the list, so the ReLU is appended anew.
        dnnl::post_ops withAdd;
        if (reluNode >= 0) withAdd.append_eltwise(1.0f, dnnl::algorithm::eltwise_relu, 0.0f, 0.0f);
        withAdd.append_binary(dnnl::algorithm::binary_add, net_.acts[ov.act].md);
        try {
          fused.emplace(d, attrWith(withAdd), net_.eng);
          if (isReference(*fused)) fused.reset();
        } catch (const dnnl::error&) {
          fused.reset();
        }
        if (fused) {
          residual = ov.act;
          result = a->outputs.at(0);
        }
      }
    }
    dnnl::convolution_forward::primitive_desc pd =
        fused ? *fused : dnnl::convolution_forward::primitive_desc(d, attrWith(ops), net_.eng);
    // A shape the blocked kernels refuse (a wide dilation on a small image) runs on plain planes, reordered in and
    // out, rather than on the reference kernel.
    int src = x, plainOut = -1;
    if (!fused && isReference(pd)) {
      const dnnl::memory::desc plainIn(xd, act_, tag::nchw), plainDst(outDims, act_, tag::nchw);
      const dnnl::convolution_forward::desc pdesc(
          dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, plainIn, wMd, bMd, plainDst,
          {strides[0], strides[1]}, {dil[0] - 1, dil[1] - 1}, {pads[0], pads[1]}, {pads[2], pads[3]});
      dnnl::convolution_forward::primitive_desc plain(pdesc, attrWith(ops), net_.eng);
      if (!isReference(plain)) {
        src = reorderTo(x, plainIn);
        pd = plain;
      }
    }
    noteScratch(pd);

    Step s{dnnl::convolution_forward(pd), {{DNNL_ARG_SRC, src}}, {}, {}, {}};
    // Reordered straight from the model's bytes into memory of the network's own.
    const dnnl::memory::desc userWMd({oc, xd[1], kh, kw}, dt::f32, tag::oihw);
    if (static_cast<size_t>(w.elements()) * sizeof(float) != userWMd.get_size())
      throw kesta::Error("malformed model: weight size");
    dnnl::memory userW(userWMd, net_.eng, const_cast<float*>(w.floatData(spare_)));
    net_.weights.push_back(kesta::allocate(pd.weights_desc().get_size()));
    dnnl::memory wMem(pd.weights_desc(), net_.eng, net_.weights.back().get());
    dnnl::reorder(userW, wMem).execute(net_.strm, userW, wMem);
    s.args[DNNL_ARG_WEIGHTS] = wMem;
    if (hasBias) {
      const std::vector<float> b = floatConst(n, 2).toFloats();
      if (static_cast<int64_t>(b.size()) != oc) throw kesta::Error("malformed model: Conv bias size");
      s.args[DNNL_ARG_BIAS] = userMemory({oc}, tag::x, b);
    }
    net_.strm.wait();
    read(x);
    if (residual >= 0) {
      read(residual);
      s.acts.emplace_back(DNNL_ARG_ATTR_MULTIPLE_POST_OP(ops.len()) | DNNL_ARG_SRC_1, residual);
    }
    int out = newAct(pd.dst_desc(), -1, node_);
    s.acts.emplace_back(DNNL_ARG_DST, out);
    net_.steps.push_back(std::move(s));
    if (src != x) {
      plainOut = out;
      read(plainOut);
      out = reorderTo(plainOut, blocked(outDims));
    }
    define(n.outputs[0], out);
    if (reluNode >= 0) absorbed_.insert(reluNode);
    if (residual >= 0) absorbed_.insert(addNode);
    define(result, out);
  }

  // Whether a 3×3 convolution of stride 1 (padding and dilation d) of x runs faster by Winograd's products than
  // by the library's direct kernel: on images whose channels are whole blocks (the output's last block may be
  // partial, as for a one-plane mask), of 32 × 32 or more when plain; a dilated one always, since the library runs
  // those on plain planes or by its slower kernels.
  bool winogradFits(int x, int64_t dilation) {
    const dims_t xd = net_.acts[x].md.dims();
    // Beyond 512 input channels (1024 with AVX-512's wider blocks and larger register file) each step reuses the
    // transformed weights over too few tiles: the product waits on memory, not on arithmetic, and the direct kernel
    // is as fast.
    const bool large = xd[2] >= 32 && xd[3] >= 32;
    return Winograd3x3::available(static_cast<int>(blockSize()), winogradData()) && xd[0] == 1 &&
           xd[1] % blockSize() == 0 && xd[1] <= (wide() ? 1024 : 512) && (large || dilation > 1) && dilation <= 16 &&
           net_.acts[x].md == blocked(xd);
  }

  void winogradConv(const onnx::Node& n, int x, const onnx::Tensor& w, bool hasBias, const dims_t& outDims,
                    int reluNode, std::string result, int dilation) {
    const dims_t xd = net_.acts[x].md.dims();
    std::vector<float> bias;
    if (hasBias) {
      bias = floatConst(n, 2).toFloats();
      if (static_cast<int64_t>(bias.size()) != outDims[1]) throw kesta::Error("malformed model: Conv bias size");
    }
    if (w.elements() != outDims[1] * xd[1] * 9) throw kesta::Error("malformed model: weight size");
    const float* weights = w.floatData(spare_);
    // The residual sum rides on it when the other operand is an activation of the same blocked layout.
    int residual = -1, addNode = -1;
    if (const onnx::Node* a = soleReader(result, "Add", addNode); a && a->inputs.size() == 2) {
      const std::string& other = a->inputs[0] == result ? a->inputs[1] : a->inputs[0];
      const Value& ov = value(other);
      if (ov.act >= 0 && other != result && net_.acts[ov.act].md == blocked(outDims)) {
        residual = ov.act;
        result = a->outputs.at(0);
      }
    }
    Step s{{},
           {{DNNL_ARG_SRC, x}},
           {},
           {},
           std::make_shared<const Winograd3x3>(static_cast<int>(xd[1]), static_cast<int>(outDims[1]),
                                               static_cast<int>(xd[2]), static_cast<int>(xd[3]), weights,
                                               hasBias ? bias.data() : nullptr, reluNode >= 0, dilation,
                                               static_cast<int>(blockSize()), winogradData())};
    read(x);
    if (residual >= 0) {
      read(residual);
      s.acts.emplace_back(DNNL_ARG_SRC_1, residual);
    }
    const int out = newAct(blocked(outDims), -1, node_);
    s.acts.emplace_back(DNNL_ARG_DST, out);
    net_.steps.push_back(std::move(s));
    define(n.outputs[0], out);
    if (reluNode >= 0) absorbed_.insert(reluNode);
    if (residual >= 0) absorbed_.insert(addNode);
    define(result, out);
  }

  // A copy of act in layout md, made by a step of its own.
  int reorderTo(int act, const dnnl::memory::desc& md) {
    read(act);
    const int out = newAct(md, -1, node_);
    const dnnl::reorder::primitive_desc pd(net_.eng, net_.acts[act].md, net_.eng, md, attrWith());
    noteScratch(pd);
    net_.steps.push_back({dnnl::reorder(pd), {{DNNL_ARG_FROM, act}, {DNNL_ARG_TO, out}}, {}, {}, {}});
    return out;
  }

  void eltwise(const onnx::Node& n, dnnl::algorithm alg) {
    int x = actOf(n, 0);
    // The sigmoid that makes the mask works on floats.
    if (alg == dnnl::algorithm::eltwise_logistic && net_.acts[x].md.data_type() != dt::f32) {
      const dnnl::memory::desc& md = net_.acts[x].md;
      x = reorderTo(x, dnnl::memory::desc(md.dims(), dt::f32, md.dims()[1] == 1 ? tag::nchw : blockTag()));
    }
    const dnnl::eltwise_forward::desc d(dnnl::prop_kind::forward_inference, alg, net_.acts[x].md, 0.0f, 0.0f);
    const dnnl::eltwise_forward::primitive_desc pd(d, attrWith(), net_.eng);
    noteScratch(pd);
    read(x);
    const int out = newAct(pd.dst_desc(), -1, node_);
    net_.steps.push_back({dnnl::eltwise_forward(pd), {{DNNL_ARG_SRC, x}, {DNNL_ARG_DST, out}}, {}, {}, {}});
    define(n.outputs[0], out);
  }

  void add(const onnx::Node& n) {
    const int a = actOf(n, 0), b = actOf(n, 1);
    if (net_.acts[a].md.dims() != net_.acts[b].md.dims()) throw Unsupported{"an Add that broadcasts"};
    const dnnl::binary::desc d(dnnl::algorithm::binary_add, net_.acts[a].md, net_.acts[b].md, net_.acts[a].md);
    const dnnl::binary::primitive_desc pd(d, attrWith(), net_.eng);
    noteScratch(pd);
    read(a);
    read(b);
    const int out = newAct(pd.dst_desc(), -1, node_);
    net_.steps.push_back(
        {dnnl::binary(pd), {{DNNL_ARG_SRC_0, a}, {DNNL_ARG_SRC_1, b}, {DNNL_ARG_DST, out}}, {}, {}, {}});
    define(n.outputs[0], out);
  }

  void maxPool(const onnx::Node& n) {
    const int x = actOf(n, 0);
    const dims_t xd = net_.acts[x].md.dims();
    const std::vector<int64_t> k = n.attrInts("kernel_shape"), st = n.attrInts("strides", {1, 1}),
                               pads = n.attrInts("pads", {0, 0, 0, 0}), dil = n.attrInts("dilations", {1, 1});
    if (k.size() != 2 || st.size() != 2 || pads.size() != 4 || dil != std::vector<int64_t>{1, 1} ||
        n.attrInt("storage_order", 0) != 0 || n.attrString("auto_pad", "NOTSET") != "NOTSET" || n.outputs.size() > 1)
      throw Unsupported{"a MaxPool with odd attributes"};
    const bool ceil = n.attrInt("ceil_mode", 0) != 0;
    dims_t outDims{xd[0], xd[1], 0, 0}, padR(2);
    for (int i = 0; i < 2; ++i) {
      const int64_t span = xd[2 + i] + pads[i] + pads[2 + i] - k[i];
      int64_t o = (ceil ? (span + st[i] - 1) / st[i] : span / st[i]) + 1;
      // A window that would start in the right padding only is dropped.
      if (ceil && (o - 1) * st[i] >= xd[2 + i] + pads[i]) --o;
      if (o <= 0) throw kesta::Error("malformed model: MaxPool output is empty");
      outDims[2 + i] = o;
      padR[i] = (o - 1) * st[i] + k[i] - xd[2 + i] - pads[i];
    }
    const dnnl::pooling_forward::desc d(dnnl::prop_kind::forward_inference, dnnl::algorithm::pooling_max,
                                        net_.acts[x].md, blocked(outDims), {st[0], st[1]}, {k[0], k[1]},
                                        {pads[0], pads[1]}, padR);
    const dnnl::pooling_forward::primitive_desc pd(d, attrWith(), net_.eng);
    noteScratch(pd);
    read(x);
    const int out = newAct(pd.dst_desc(), -1, node_);
    net_.steps.push_back({dnnl::pooling_forward(pd), {{DNNL_ARG_SRC, x}, {DNNL_ARG_DST, out}}, {}, {}, {}});
    define(n.outputs[0], out);
  }

  void resize(const onnx::Node& n) {
    const int x = actOf(n, 0);
    const dims_t xd = net_.acts[x].md.dims();
    const std::string mode = n.attrString("mode", "nearest"),
                      coords = n.attrString("coordinate_transformation_mode", "half_pixel");
    if (mode != "linear" || (coords != "half_pixel" && coords != "pytorch_half_pixel") ||
        n.attrInt("exclude_outside", 0) != 0)
      throw Unsupported{"a Resize in " + mode + " mode with " + coords + " coordinates"};
    dims_t outDims;
    if (n.inputs.size() > 3 && !n.inputs[3].empty()) {
      const std::vector<int64_t>& sizes = intsOf(n, 3);
      outDims.assign(sizes.begin(), sizes.end());
    } else if (n.inputs.size() > 2 && !n.inputs[2].empty()) {
      const std::vector<float> scales = floatConst(n, 2).toFloats();
      if (scales.size() != 4) throw kesta::Error("malformed model: Resize scales");
      for (size_t i = 0; i < 4; ++i)
        outDims.push_back(static_cast<int64_t>(std::floor(static_cast<float>(xd[i]) * scales[i])));
    }
    if (outDims.size() != 4 || outDims[0] != xd[0] || outDims[1] != xd[1] || outDims[2] <= 0 || outDims[3] <= 0)
      throw Unsupported{"a Resize of anything but the image planes"};
    // pytorch_half_pixel differs from half_pixel only for an output side of one pixel.
    if (coords == "pytorch_half_pixel" && (outDims[2] == 1 || outDims[3] == 1))
      throw Unsupported{"a Resize to one pixel"};
    // A sigmoid that alone reads the result rides on the resampling; a single plane is written unblocked, as
    // blocks would pad it to a whole block of planes.
    int sigmoidNode = -1;
    dnnl::post_ops ops;
    if (soleReader(n.outputs[0], "Sigmoid", sigmoidNode))
      ops.append_eltwise(1.0f, dnnl::algorithm::eltwise_logistic, 0.0f, 0.0f);
    auto make = [&](const dnnl::memory::desc& src, const dnnl::memory::desc& dst, const dnnl::post_ops& with) {
      std::optional<dnnl::resampling_forward::primitive_desc> pd;
      try {
        pd.emplace(dnnl::resampling_forward::desc(dnnl::prop_kind::forward_inference,
                                                  dnnl::algorithm::resampling_linear, src, dst),
                   attrWith(with), net_.eng);
        if (isReference(*pd)) pd.reset();
      } catch (const dnnl::error&) {
        pd.reset();
      }
      return pd;
    };
    std::optional<dnnl::resampling_forward::primitive_desc> pd;
    // The sigmoid that makes the mask writes floats; failing that, it runs on its own, on floats.
    const dt type = sigmoidNode >= 0 ? dt::f32 : act_;
    // The mask's plane with its sigmoid: the library would resample a single plane on one thread (and a blocked one
    // padded to a whole block of planes), so the plane is made plain and resampled by our own loop.
    if (outDims[1] == 1 && sigmoidNode >= 0) {
      const dnnl::memory::desc plain(xd, dt::f32, tag::nchw);
      const int src = net_.acts[x].md == plain ? x : reorderTo(x, plain);
      read(src);
      const int out = newAct(dnnl::memory::desc(outDims, dt::f32, tag::nchw), -1, node_);
      Step s{{}, {{DNNL_ARG_SRC, src}, {DNNL_ARG_DST, out}}, {}, {}, {}};
      s.plane = std::make_shared<const PlaneResize>(static_cast<int>(xd[2]), static_cast<int>(xd[3]),
                                                    static_cast<int>(outDims[2]), static_cast<int>(outDims[3]), true);
      net_.steps.push_back(std::move(s));
      define(n.outputs[0], out);
      absorbed_.insert(sigmoidNode);
      define(g_.nodes[sigmoidNode].outputs.at(0), out);
      return;
    }
    if (outDims[1] == 1) pd = make(net_.acts[x].md, dnnl::memory::desc(outDims, type, tag::nchw), ops);
    if (!pd) pd = make(net_.acts[x].md, dnnl::memory::desc(outDims, type, blockTag()), ops);
    if (!pd) {
      sigmoidNode = -1;
      pd.emplace(dnnl::resampling_forward::desc(dnnl::prop_kind::forward_inference, dnnl::algorithm::resampling_linear,
                                                net_.acts[x].md, blocked(outDims)),
                 attrWith(), net_.eng);
    }
    noteScratch(*pd);
    read(x);
    const int out = newAct(pd->dst_desc(), -1, node_);
    net_.steps.push_back({dnnl::resampling_forward(*pd), {{DNNL_ARG_SRC, x}, {DNNL_ARG_DST, out}}, {}, {}, {}});
    define(n.outputs[0], out);
    if (sigmoidNode >= 0) {
      absorbed_.insert(sigmoidNode);
      define(g_.nodes[sigmoidNode].outputs.at(0), out);
    }
  }

  // Whether act is written by the last step alone, read by none, and the one tensor of its storage: then that step
  // may write the caller's memory, which a forward that gives up before it leaves unwritten.
  bool writesOnlyAtTheEnd(int act) const {
    if (act == net_.inputAct || net_.steps.empty()) return false;
    const int storage = net_.acts[act].storage;
    for (size_t i = 0; i < net_.acts.size(); ++i)
      if (static_cast<int>(i) != act && net_.acts[i].storage == storage) return false;
    for (size_t i = 0; i < net_.steps.size(); ++i)
      for (const auto& [kind, a] : net_.steps[i].acts)
        if (a == act && (kind != DNNL_ARG_DST || i + 1 != net_.steps.size())) return false;
    const auto& last = net_.steps.back().acts;
    return std::any_of(last.begin(), last.end(),
                       [&](const auto& p) { return p.first == DNNL_ARG_DST && p.second == act; });
  }

  // Storages that do not overlap in time share memory, all of them in one buffer.
  void allocate() {
    for (const Act& a : net_.acts) {
      Storage& s = net_.storages[a.storage];
      s.first = std::min(s.first, a.def);
      s.last = std::max(s.last, a.lastUse);
    }
    std::vector<int> held;
    std::vector<Lifetime> lives;
    for (size_t i = 0; i < net_.storages.size(); ++i) {
      const Storage& s = net_.storages[i];
      if (!s.used) continue;
      held.push_back(static_cast<int>(i));
      lives.push_back({s.bytes, s.first, s.last});
    }
    size_t total = 0;
    const std::vector<size_t> at = layOut(lives, total);
    for (size_t i = 0; i < held.size(); ++i) net_.storages[held[i]].at = at[i];
    net_.activations = kesta::allocate(total, true);
    net_.scratch = kesta::allocate(scratch_, true);
    const dnnl::memory scratchMem({{static_cast<int64_t>(std::max<size_t>(scratch_, 1))}, dt::u8, tag::x}, net_.eng,
                                  net_.scratch.get());

    std::vector<dnnl::memory> mems;
    for (size_t i = 0; i < net_.acts.size(); ++i) {
      const Act& a = net_.acts[i];
      const Storage& s = net_.storages[a.storage];
      if (outputInPlace_ && static_cast<int>(i) == net_.outputAct)
        mems.push_back(net_.output);
      else
        mems.emplace_back(a.md, net_.eng, static_cast<char*>(net_.activations.get()) + s.at + a.offset);
    }
    net_.input = mems[net_.inputAct];
    net_.inputBuffer = net_.input.get_data_handle();
    for (Step& st : net_.steps) {
      for (auto [kind, act] : st.acts) st.args[kind] = mems[act];
      st.args[DNNL_ARG_SCRATCHPAD] = scratchMem;
    }
  }

  const onnx::Graph& g_;
  DnnlNet::Impl& net_;
  const dt act_;  // of every activation but the network's input and its mask
  std::map<std::string, Value, std::less<>> values_;
  std::map<std::string, std::vector<int>, std::less<>> readers_;
  std::vector<bool> live_;
  std::set<int> absorbed_;
  int node_ = 0;
  size_t scratch_ = 0;
  bool outputInPlace_ = false;  // the last step writes the caller's output
  std::vector<float> spare_;    // a weight tensor the model's bytes hold unaligned
};
}  // namespace

DnnlNet::DnnlNet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DnnlNet::~DnnlNet() = default;

DnnlNet::Precision DnnlNet::fastest() {
  static const Precision p = dnnl::get_effective_cpu_isa() >= dnnl::cpu_isa::avx512_core_bf16 &&
                                     Winograd3x3::available(16, Winograd3x3::Data::bf16)
                                 ? Precision::bf16
                                 : Precision::f32;
  return p;
}

std::unique_ptr<DnnlNet> DnnlNet::plan(const onnx::Graph& graph, std::string& whyNot, Precision precision) {
  auto impl = std::make_unique<Impl>();
  impl->precision = precision == Precision::bf16 ? fastest() : Precision::f32;
  try {
    Planner(graph, *impl).run();
  } catch (const Unsupported& u) {
    whyNot = u.why;
    return nullptr;
  } catch (const dnnl::error& e) {
    // A primitive the library has no implementation for: the graph stays on the fallback.
    whyNot = std::string("oneDNN: ") + e.what();
    return nullptr;
  }
  return std::unique_ptr<DnnlNet>(new DnnlNet(std::move(impl)));
}

DnnlNet::Precision DnnlNet::precision() const { return impl_->precision; }
int DnnlNet::inputChannels() const { return static_cast<int>(impl_->inDims[1]); }
int DnnlNet::inputHeight() const { return static_cast<int>(impl_->inDims[2]); }
int DnnlNet::inputWidth() const { return static_cast<int>(impl_->inDims[3]); }
int DnnlNet::outputHeight() const { return static_cast<int>(impl_->outDims[2]); }
int DnnlNet::outputWidth() const { return static_cast<int>(impl_->outDims[3]); }
float* DnnlNet::input() { return static_cast<float*>(impl_->inputBuffer); }

bool DnnlNet::forward(const float* input, float* output, std::vector<StepTime>* times,
                      const std::function<bool()>& stop) {
  impl_->input.set_data_handle(input ? const_cast<float*>(input) : impl_->inputBuffer);
  impl_->output.set_data_handle(output);
  if (times) times->clear();
  for (size_t i = 0; i < impl_->steps.size(); ++i) {
    if (stop && stop()) {
      impl_->strm.wait();
      return false;
    }
    Step& s = impl_->steps[i];
    const auto start = std::chrono::steady_clock::now();
    try {
      auto data = [&](int arg) {
        const auto it = s.args.find(arg);
        return it == s.args.end() ? nullptr : it->second.get_data_handle();
      };
      if (s.winograd) {
        s.winograd->run(data(DNNL_ARG_SRC), data(DNNL_ARG_DST), data(DNNL_ARG_SRC_1));
      } else if (s.plane) {
        s.plane->run(static_cast<const float*>(data(DNNL_ARG_SRC)), static_cast<float*>(data(DNNL_ARG_DST)));
      } else {
        s.prim.execute(impl_->strm, s.args);
        if (times) impl_->strm.wait();
      }
    } catch (const dnnl::error& e) {
      throw kesta::Error("the oneDNN forward failed at step " + std::to_string(i) + " (" + s.what + "): " + e.what());
    }
    if (times) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      auto written = s.args.find(DNNL_ARG_DST);
      if (written == s.args.end()) written = s.args.find(DNNL_ARG_TO);
      const dims_t d = written == s.args.end() ? dims_t{} : written->second.get_desc().dims();
      auto dim = [&](size_t k) { return k < d.size() ? static_cast<int>(d[k]) : 0; };
      times->push_back({s.winograd ? "winograd"
                        : s.plane  ? "plane_resize"
                                   : dnnl_prim_kind2str(static_cast<dnnl_primitive_kind_t>(s.prim.get_kind())),
                        s.what, dim(1), dim(2), dim(3), ms});
    }
  }
  impl_->strm.wait();
  return true;
}

}  // namespace kesta
