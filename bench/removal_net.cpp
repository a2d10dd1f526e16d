// The removal network on its two engines beside the peer runtime, with the same thread count (the cores the process
// may run on): the five largest convolutions of the graph as single oneDNN primitives and by our Winograd kernel, in
// floats and in bfloat16, against the same layers in OpenCV dnn; the whole 1×3×1024×1024 forward on oneDNN (in floats,
// and in bfloat16 against floats in turn), on OpenCV dnn and on onnxruntime's CPU provider (run through node when
// onnxruntime-node is installed under ~/.cache/tenvo/bench-peer; skipped otherwise), and the library's removal of a
// 1024 × 1024 photo with its network cached, on either engine. Our forward in both precisions and the peer's, in
// rounds of one another, give their ratios in one benchmark.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <oneapi/dnnl/dnnl.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

#include "bench_support.h"
#include "dnnl_net.h"
#include "kesta/kesta_bindings.h"
#include "kesta/kesta_utils.h"
#include "onnx_graph.h"
#include "utils/app_assets.h"
#include "winograd.h"

namespace {
enum Engine { kOneDnn, kOpenCv, kPeer, kWinograd, kOneDnnWinograd, kOneDnnBf16, kWinogradBf16 };

int cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
}

void setThreads() {
  static const bool once = [] {
    cv::setNumThreads(cores());
    return true;
  }();
  (void)once;
}

const QByteArray& modelBytes() {
  static const QByteArray bytes = [] {
    QFile f(assetFilePath("params/ibr.pth"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("missing model (run scripts/setup)");
    return f.readAll();
  }();
  return bytes;
}

cv::Mat randomBlob(std::vector<int> shape, float low, float high) {
  cv::Mat m(static_cast<int>(shape.size()), shape.data(), CV_32F);
  cv::RNG rng(7);
  rng.fill(m, cv::RNG::UNIFORM, low, high);
  return m;
}

// The five largest 3×3 convolutions of the graph (with their ReLU): channels in and out, side of the image.
struct ConvLayer {
  int in, out, side;
};
constexpr ConvLayer kLayers[] = {{128, 64, 512}, {64, 64, 512}, {512, 128, 128}, {256, 64, 256}, {1024, 256, 64}};

void BM_Conv(benchmark::State& state) {
  setThreads();
  const ConvLayer c = kLayers[state.range(0)];
  const cv::Mat x = randomBlob({1, c.in, c.side, c.side}, -1, 1), w = randomBlob({c.out, c.in, 3, 3}, -0.05f, 0.05f),
                b = randomBlob({1, c.out}, -0.1f, 0.1f);
  const auto kind = static_cast<Engine>(state.range(1));
  if (kind == kOneDnn || kind == kOneDnnWinograd || kind == kOneDnnBf16) {
    using namespace dnnl;
    using tag = memory::format_tag;
    const memory::data_type f32 = memory::data_type::f32;
    // The activations and weights of the bfloat16 rows; the bias stays in floats.
    const memory::data_type data = kind == kOneDnnBf16 ? memory::data_type::bf16 : f32;
    if (kind == kOneDnnBf16 && get_effective_cpu_isa() < cpu_isa::avx512_core_bf16) {
      state.SkipWithError("no bfloat16 on this machine");
      return;
    }
    engine eng(engine::kind::cpu, 0);
    stream s(eng);
    const memory::dims src{1, c.in, c.side, c.side}, dst{1, c.out, c.side, c.side}, wd{c.out, c.in, 3, 3};
    const tag blocked = get_effective_cpu_isa() >= cpu_isa::avx512_core ? tag::nChw16c : tag::nChw8c;
    post_ops relu;
    relu.append_eltwise(1.f, algorithm::eltwise_relu, 0.f, 0.f);
    primitive_attr attr;
    attr.set_post_ops(relu);
    const memory::dims pad{1, 1};
    // The library's own Winograd kernel exists for AVX-512 machines only.
    const algorithm alg = kind == kOneDnnWinograd ? algorithm::convolution_winograd : algorithm::convolution_direct;
    convolution_forward::primitive_desc pd;
    try {
      pd = convolution_forward::primitive_desc(
          convolution_forward::desc(prop_kind::forward_inference, alg, {src, data, blocked}, {wd, data, tag::any},
                                    {{c.out}, f32, tag::x}, {dst, data, blocked}, {1, 1}, {0, 0}, pad, pad),
          attr, eng);
    } catch (const dnnl::error& e) {
      state.SkipWithError(e.what());
      return;
    }
    memory userX({src, f32, tag::nchw}, eng, x.data), userW({wd, f32, tag::oihw}, eng, w.data);
    memory srcMem(pd.src_desc(), eng), wMem(pd.weights_desc(), eng), dstMem(pd.dst_desc(), eng);
    memory bias({{c.out}, f32, tag::x}, eng, b.data);
    reorder(userX, srcMem).execute(s, userX, srcMem);
    reorder(userW, wMem).execute(s, userW, wMem);
    const convolution_forward conv(pd);
    const std::unordered_map<int, memory> args{
        {DNNL_ARG_SRC, srcMem}, {DNNL_ARG_WEIGHTS, wMem}, {DNNL_ARG_BIAS, bias}, {DNNL_ARG_DST, dstMem}};
    conv.execute(s, args);
    s.wait();
    for (auto _ : state) {
      conv.execute(s, args);
      s.wait();
    }
    state.SetLabel(pd.impl_info_str());
  } else if (kind == kWinograd || kind == kWinogradBf16) {
    // The block of the planner's layout: 16 channels where oneDNN runs its AVX-512 kernels.
    const int block = dnnl::get_effective_cpu_isa() >= dnnl::cpu_isa::avx512_core ? 16 : 8;
    using Data = kesta::Winograd3x3::Data;
    const Data data = kind == kWinogradBf16 ? Data::bf16 : Data::f32;
    if (!kesta::Winograd3x3::available(block, data)) {
      state.SkipWithError("no Winograd kernel for this machine");
      return;
    }
    // The blocked layout's values need not be the same pixels as the others': the same work on random data (in
    // bfloat16, the upper halves of the floats' bits).
    cv::Mat input = x;
    if (data == Data::bf16) {
      input = cv::Mat(1, static_cast<int>(x.total()), CV_16U);
      const auto* bits = reinterpret_cast<const uint32_t*>(x.data);
      for (size_t i = 0; i < x.total(); ++i) input.ptr<uint16_t>()[i] = static_cast<uint16_t>(bits[i] >> 16);
    }
    const kesta::Winograd3x3 conv(c.in, c.out, c.side, c.side, w.ptr<float>(), b.ptr<float>(), true, 1, block, data);
    std::vector<float> out(static_cast<size_t>(c.out) * c.side * c.side);
    conv.run(input.data, out.data(), nullptr);
    for (auto _ : state) conv.run(input.data, out.data(), nullptr);
  } else {
    cv::dnn::Net net;
    cv::dnn::LayerParams lp;
    lp.set("kernel_size", 3);
    lp.set("pad", 1);
    lp.set("num_output", c.out);
    lp.set("bias_term", true);
    lp.blobs = {w.clone(), b.clone()};
    net.addLayerToPrev("conv", "Convolution", lp);
    cv::dnn::LayerParams relu;
    net.addLayerToPrev("relu", "ReLU", relu);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setInput(x);
    net.forward();
    for (auto _ : state) {
      net.setInput(x);
      benchmark::DoNotOptimize(net.forward());
    }
  }
  const double flops = 2.0 * c.out * c.in * 9 * c.side * c.side;
  state.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Conv)
    ->ArgNames({"layer", "engine"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kOneDnn, kWinograd, kOneDnnWinograd, kOpenCv, kOneDnnBf16, kWinogradBf16}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The peer's forwards, timed inside its own process after its parse and first run.
std::vector<double> peerForwards(int runs, std::string& whyNot) {
  const QString peerDir = QDir::homePath() + "/.cache/tenvo/bench-peer/node_modules";
  if (!QDir(peerDir + "/onnxruntime-node").exists()) {
    whyNot = "onnxruntime-node is not installed under ~/.cache/tenvo/bench-peer";
    return {};
  }
  QProcess node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("NODE_PATH", peerDir);
  node.setProcessEnvironment(env);
  node.start("node",
             {TENVO_PEER_SCRIPT, assetFilePath("params/ibr.pth"), QString::number(cores()), QString::number(runs)});
  if (!node.waitForFinished(-1) || node.exitCode() != 0) {
    whyNot = "the peer failed: " + node.readAllStandardError().toStdString();
    return {};
  }
  std::vector<double> ms;
  for (const QJsonValue& v : QJsonDocument::fromJson(node.readAllStandardOutput()).object()["runs_ms"].toArray())
    ms.push_back(v.toDouble());
  if (ms.size() != static_cast<size_t>(runs)) whyNot = "the peer gave no times";
  return ms;
}

void BM_Forward(benchmark::State& state) {
  setThreads();
  const QByteArray& bytes = modelBytes();
  const cv::Mat blob = randomBlob({1, 3, 1024, 1024}, -0.5f, 0.5f);
  const auto engine = static_cast<Engine>(state.range(0));
  if (engine == kPeer) {
    std::string whyNot;
    const std::vector<double> ms = peerForwards(static_cast<int>(state.max_iterations), whyNot);
    if (!whyNot.empty()) {
      state.SkipWithError(whyNot.c_str());
      return;
    }
    size_t i = 0;
    for (auto _ : state) state.SetIterationTime(ms[i++] / 1000.0);
  } else if (engine == kOneDnn) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const kesta::onnx::Graph graph = kesta::onnx::parseModel(data, static_cast<size_t>(bytes.size()));
    std::string whyNot;
    const std::unique_ptr<kesta::DnnlNet> net = kesta::DnnlNet::plan(graph, whyNot);
    if (!net) {
      state.SkipWithError(whyNot.c_str());
      return;
    }
    cv::Mat mask(net->outputHeight(), net->outputWidth(), CV_32F);
    net->forward(blob.ptr<float>(), mask.ptr<float>());
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      net->forward(blob.ptr<float>(), mask.ptr<float>());
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  } else {
    cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), static_cast<size_t>(bytes.size()));
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setInput(blob);
    net.forward();
    for (auto _ : state) {
      net.setInput(blob);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(net.forward());
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["threads"] = cores();
}
BENCHMARK(BM_Forward)
    ->ArgName("engine")
    ->Arg(kOneDnn)
    ->Arg(kOpenCv)
    ->Arg(kPeer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The median of timings, 0 for none.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The planned forward in floats and in bfloat16 in turn, on the same input, so that both see the same machine: the
// iteration's time is the pair's; the counters give each precision's median and their ratio.
void BM_ForwardBf16AgainstFp32(benchmark::State& state) {
  setThreads();
  if (kesta::DnnlNet::fastest() != kesta::DnnlNet::Precision::bf16) {
    state.SkipWithError("no bfloat16 on this machine");
    return;
  }
  const QByteArray& bytes = modelBytes();
  const cv::Mat blob = randomBlob({1, 3, 1024, 1024}, -0.5f, 0.5f);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const kesta::onnx::Graph graph = kesta::onnx::parseModel(data, static_cast<size_t>(bytes.size()));
  std::string whyNot;
  using P = kesta::DnnlNet::Precision;
  const std::unique_ptr<kesta::DnnlNet> fp32 = kesta::DnnlNet::plan(graph, whyNot, P::f32),
                                        bf16 = kesta::DnnlNet::plan(graph, whyNot, P::bf16);
  if (!fp32 || !bf16) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  cv::Mat mask(fp32->outputHeight(), fp32->outputWidth(), CV_32F);
  auto timed = [&](kesta::DnnlNet& net) {
    const auto start = std::chrono::steady_clock::now();
    net.forward(blob.ptr<float>(), mask.ptr<float>());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  timed(*fp32);
  timed(*bf16);
  std::vector<double> f, b;
  for (auto _ : state) {
    // Which goes first alternates, so that neither always follows the other's cache.
    const bool fp32First = f.size() % 2 == 0;
    const double first = timed(fp32First ? *fp32 : *bf16), second = timed(fp32First ? *bf16 : *fp32);
    f.push_back(fp32First ? first : second);
    b.push_back(fp32First ? second : first);
    state.SetIterationTime((first + second) / 1000.0);
  }
  const double mf = median(f), mb = median(b);
  state.counters["fp32_ms"] = mf;
  state.counters["bf16_ms"] = mb;
  state.counters["bf16_over_fp32"] = mf > 0 ? mb / mf : 0;
  state.counters["threads"] = cores();
}
BENCHMARK(BM_ForwardBf16AgainstFp32)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

// Our forward in floats and in bfloat16 beside the peer's, in rounds (the peer's runs, then ours in floats, then ours
// in bfloat16), so that a machine whose speed drifts shows each the same drift; the counters give the medians over
// every round and the ratios to the peer.
void BM_ForwardAgainstPeer(benchmark::State& state) {
  setThreads();
  const QByteArray& bytes = modelBytes();
  const cv::Mat blob = randomBlob({1, 3, 1024, 1024}, -0.5f, 0.5f);
  const kesta::onnx::Graph graph =
      kesta::onnx::parseModel(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  std::string whyNot;
  using P = kesta::DnnlNet::Precision;
  const std::unique_ptr<kesta::DnnlNet> fp32 = kesta::DnnlNet::plan(graph, whyNot, P::f32),
                                        bf16 = kesta::DnnlNet::fastest() == P::bf16
                                                   ? kesta::DnnlNet::plan(graph, whyNot, P::bf16)
                                                   : nullptr;
  if (!fp32) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  cv::Mat mask(fp32->outputHeight(), fp32->outputWidth(), CV_32F);
  auto timed = [&](kesta::DnnlNet& net) {
    const auto start = std::chrono::steady_clock::now();
    net.forward(blob.ptr<float>(), mask.ptr<float>());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  timed(*fp32);
  if (bf16) timed(*bf16);
  constexpr int kRuns = 3;
  std::vector<double> peer, f, b;
  for (auto _ : state) {
    const std::vector<double> p = peerForwards(kRuns, whyNot);
    if (!whyNot.empty()) {
      state.SkipWithError(whyNot.c_str());
      return;
    }
    peer.insert(peer.end(), p.begin(), p.end());
    for (int i = 0; i < kRuns; ++i) f.push_back(timed(*fp32));
    for (int i = 0; bf16 && i < kRuns; ++i) b.push_back(timed(*bf16));
  }
  const double mp = median(peer), mf = median(f), mb = median(b);
  state.counters["peer_ms"] = mp;
  state.counters["fp32_ms"] = mf;
  state.counters["fp32_over_peer"] = mf / mp;
  if (bf16) {
    state.counters["bf16_ms"] = mb;
    state.counters["bf16_over_peer"] = mb / mp;
  }
  state.counters["threads"] = cores();
}
BENCHMARK(BM_ForwardAgainstPeer)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Where the planned forward's time goes, in floats (0) or bfloat16 (1): each kind of step's total over a forward
// (winograd: our kernel; the others oneDNN's primitives) and each side of image's (at<side>_ms, by the height a step
// writes), each step waited for. With TENVO_STEP_TABLE set, every step's mean time is printed to stderr as well.
void BM_ForwardSteps(benchmark::State& state) {
  setThreads();
  using P = kesta::DnnlNet::Precision;
  const P precision = state.range(0) ? P::bf16 : P::f32;
  if (precision == P::bf16 && kesta::DnnlNet::fastest() != P::bf16) {
    state.SkipWithError("no bfloat16 on this machine");
    return;
  }
  const QByteArray& bytes = modelBytes();
  const cv::Mat blob = randomBlob({1, 3, 1024, 1024}, -0.5f, 0.5f);
  const kesta::onnx::Graph graph =
      kesta::onnx::parseModel(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  std::string whyNot;
  const std::unique_ptr<kesta::DnnlNet> net = kesta::DnnlNet::plan(graph, whyNot, precision);
  if (!net) {
    state.SkipWithError(whyNot.c_str());
    return;
  }
  cv::Mat mask(net->outputHeight(), net->outputWidth(), CV_32F);
  std::vector<kesta::DnnlNet::StepTime> times;
  net->forward(blob.ptr<float>(), mask.ptr<float>(), &times);
  std::map<std::string, double> byKind, bySide;
  std::vector<double> byStep(times.size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    net->forward(blob.ptr<float>(), mask.ptr<float>(), &times);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (size_t i = 0; i < times.size(); ++i) {
      const kesta::DnnlNet::StepTime& t = times[i];
      byKind[t.kind] += t.ms;
      bySide["at" + std::to_string(t.height) + "_ms"] += t.ms;
      byStep[i] += t.ms;
    }
  }
  const auto n = static_cast<double>(state.iterations());
  for (const auto& [kind, ms] : byKind) state.counters[kind + "_ms"] = ms / n;
  for (const auto& [side, ms] : bySide) state.counters[side] = ms / n;
  state.counters["threads"] = cores();
  if (std::getenv("TENVO_STEP_TABLE")) {
    for (size_t i = 0; i < times.size(); ++i) {
      const kesta::DnnlNet::StepTime& t = times[i];
      std::fprintf(stderr, "step %s %d %3zu %-12s %4d×%4d×%4d %8.3f ms  %s\n", state.range(0) ? "bf16" : "fp32",
                   cores(), i, t.kind.c_str(), t.channels, t.height, t.width, byStep[i] / n, t.node.c_str());
    }
  }
}
BENCHMARK(BM_ForwardSteps)
    ->ArgName("bf16")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

void BM_CachedRemoval1024(benchmark::State& state) {
  setThreads();
  const QByteArray& bytes = modelBytes();
  static uint8_t* data = copyTypeListToPoint(bytes);
  const BuffData model{static_cast<size_t>(bytes.size()), data};
  const QImage photo = QImage(benchPhotoPath("astronaut.png"))
                           .scaled(1024, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const bool onOpenCv = state.range(0) == kOpenCv;
  auto remove = [&] {
    ImgDataGuard img(uiImage2ImgDataSync(photo));
    if (onOpenCv)
      kestaBindings().RemoveBackgroundOnOpenCv(img.get(), model, 0);
    else
      kestaBindings().RemoveBackground(img.get(), model, 0);
  };
  remove();  // parse, plan and first touch
  for (auto _ : state) remove();
}
BENCHMARK(BM_CachedRemoval1024)
    ->ArgName("engine")
    ->Arg(kOneDnn)
    ->Arg(kOpenCv)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The cost of a second look: the library's removal of a photo whose bfloat16 mask is sure (the astronaut) beside one
// whose mask is not (a photo without a subject), which is made again in floats, at the network's side. The first
// unsure removal of the process plans the network in floats as well (first_unsure_ms, with first_planned when it did:
// run this benchmark alone for that); the others find both networks cached.
void BM_SecondLookCost(benchmark::State& state) {
  setThreads();
  if (kesta::DnnlNet::fastest() != kesta::DnnlNet::Precision::bf16) {
    state.SkipWithError("no bfloat16 on this machine: no second looks");
    return;
  }
  const QByteArray& bytes = modelBytes();
  static uint8_t* data = copyTypeListToPoint(bytes);
  const BuffData model{static_cast<size_t>(bytes.size()), data};
  auto atNetSide = [](const char* name) {
    return QImage(benchPhotoPath(name))
        .scaled(1024, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  };
  const QImage sure = atNetSide("astronaut.png"), unsure = atNetSide("ihc.png");
  auto timedRemoval = [&](const QImage& photo) {
    ImgDataGuard img(uiImage2ImgDataSync(photo));
    const auto start = std::chrono::steady_clock::now();
    kestaBindings().RemoveBackground(img.get(), model, 0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  timedRemoval(sure);
  const int parsedBefore = kestaBindings().RemovalNetParses();
  state.counters["first_unsure_ms"] = timedRemoval(unsure);
  state.counters["first_planned"] = kestaBindings().RemovalNetParses() - parsedBefore;
  std::vector<double> s, u;
  for (auto _ : state) {
    s.push_back(timedRemoval(sure));
    u.push_back(timedRemoval(unsure));
    state.SetIterationTime((s.back() + u.back()) / 1000.0);
  }
  std::sort(s.begin(), s.end());
  std::sort(u.begin(), u.end());
  state.counters["sure_ms"] = s[s.size() / 2];
  state.counters["unsure_ms"] = u[u.size() / 2];
  state.counters["second_look_ms"] = u[u.size() / 2] - s[s.size() / 2];
  state.counters["threads"] = cores();
}
BENCHMARK(BM_SecondLookCost)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
}  // namespace
