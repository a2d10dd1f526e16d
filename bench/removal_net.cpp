// The removal network on its two engines beside the peer runtime, with the same thread count (the cores the process
// may run on): the five largest convolutions of the graph as single oneDNN primitives and by our Winograd kernel
// against the same layers in OpenCV dnn, the whole 1×3×1024×1024 forward on oneDNN, on OpenCV dnn and on onnxruntime's
// CPU provider (run through node when onnxruntime-node is installed under ~/.cache/tenvo/bench-peer; skipped
// otherwise), and the library's removal of a 1024 × 1024 photo with its network cached, on either engine.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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
enum Engine { kOneDnn, kOpenCv, kPeer, kWinograd, kOneDnnWinograd };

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
  if (state.range(1) == kOneDnn || state.range(1) == kOneDnnWinograd) {
    using namespace dnnl;
    using tag = memory::format_tag;
    const memory::data_type f32 = memory::data_type::f32;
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
    const algorithm alg = state.range(1) == kOneDnn ? algorithm::convolution_direct : algorithm::convolution_winograd;
    convolution_forward::primitive_desc pd;
    try {
      pd = convolution_forward::primitive_desc(
          convolution_forward::desc(prop_kind::forward_inference, alg, {src, f32, blocked}, {wd, f32, tag::any},
                                    {{c.out}, f32, tag::x}, {dst, f32, blocked}, {1, 1}, {0, 0}, pad, pad),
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
  } else if (state.range(1) == kWinograd) {
    // The block of the planner's layout: 16 channels where oneDNN runs its AVX-512 kernels.
    const int block = dnnl::get_effective_cpu_isa() >= dnnl::cpu_isa::avx512_core ? 16 : 8;
    if (!kesta::Winograd3x3::available(block)) {
      state.SkipWithError("no Winograd kernel for this machine");
      return;
    }
    // The blocked layout's values need not be the same pixels as the others': the same work on random data.
    const kesta::Winograd3x3 conv(c.in, c.out, c.side, c.side, w.ptr<float>(), b.ptr<float>(), true, 1, block);
    std::vector<float> out(static_cast<size_t>(c.out) * c.side * c.side);
    conv.run(x.ptr<float>(), out.data(), nullptr);
    for (auto _ : state) conv.run(x.ptr<float>(), out.data(), nullptr);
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
    ->ArgsProduct({{0, 1, 2, 3, 4}, {kOneDnn, kWinograd, kOneDnnWinograd, kOpenCv}})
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
}  // namespace
