// Figures of the native library and its bridge: background removal (parse, cached, whole operation
// at 12 MP beside the bare network forward), foreground estimation, encoding, zstd
// (inpainting has its own benchmark beside the reference fills).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <QFile>
#include <QPainter>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_support.h"
#include "kesta/image_background_remove.h"
#include "kesta/image_encode.h"
#include "kesta/kesta_utils.h"
#include "kesta/zstd_compress.h"
#include "utils/app_assets.h"

namespace {
template <typename T>
T wait(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

QImage photo(const char* name, QSize size = {}) {
  QImage img(benchPhotoPath(name));
  if (!size.isEmpty()) img = img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

const QImage& photo12MP() {
  static const QImage img = photo("coffee.png", QSize(4000, 3000));
  return img;
}

QByteArray modelBytes() {
  QFile f(assetFilePath("params/ibr.pth"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Native buffer of the model, shared by the native benchmarks (the library caches its network by digest).
BuffData sharedModel() {
  static const QByteArray bytes = modelBytes();
  static uint8_t* data = copyTypeListToPoint(bytes);
  return BuffData{static_cast<size_t>(bytes.size()), data};
}

void RemoveBackgroundFirstCall(benchmark::State& state) {
  const QImage input = photo("astronaut.png", QSize(707, 707));
  for (auto _ : state) {
    ImgDataGuard img(uiImage2ImgDataSync(input));
    kestaBindings().RemoveBackground(img.get(), sharedModel(), 0);
  }
}
BENCHMARK(RemoveBackgroundFirstCall)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void RemoveBackgroundCached(benchmark::State& state) {
  const QImage input = photo("astronaut.png", QSize(707, 707));
  ImgDataGuard warm(uiImage2ImgDataSync(input));
  kestaBindings().RemoveBackground(warm.get(), sharedModel(), 0);
  for (auto _ : state) {
    ImgDataGuard img(uiImage2ImgDataSync(input));
    kestaBindings().RemoveBackground(img.get(), sharedModel(), 0);
  }
}
BENCHMARK(RemoveBackgroundCached)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// What every removal pays besides the forward once the network is parsed: reading the model file into a native
// buffer and the digest that finds its network in the cache.
void ModelReadAndDigest(benchmark::State& state) {
  kestaBindings().PrepareRemoval(sharedModel());
  const QString path = modelAssetPath();
  for (auto _ : state) {
    BuffDataGuard model(loadFileSync(path));
    kestaBindings().PrepareRemoval(model.get());
  }
}
BENCHMARK(ModelReadAndDigest)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole bridge operation on 12 MP, cut-out at full size (model loaded from the assets each time).
void ImageBackgroundRemove12MP(benchmark::State& state) {
  wait(imageBackgroundRemove(photo12MP(), true));  // parse once, touch the memory once
  for (auto _ : state) benchmark::DoNotOptimize(wait(imageBackgroundRemove(photo12MP(), true)));
}
BENCHMARK(ImageBackgroundRemove12MP)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The bare network forward under one setting: threads (0 = OpenCV's default), layer fusion, backend
// and target (a pair this OpenCV build does not offer is reported as skipped).
void BareForward(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool fusion = state.range(1) != 0;
  const auto backend = static_cast<cv::dnn::Backend>(state.range(2));
  const auto target = static_cast<cv::dnn::Target>(state.range(3));
  const auto available = cv::dnn::getAvailableBackends();
  if (std::find(available.begin(), available.end(), std::make_pair(backend, target)) == available.end()) {
    state.SkipWithError("backend and target not available in this OpenCV build");
    return;
  }
  const int saved = cv::getNumThreads();
  if (threads > 0) cv::setNumThreads(threads);
  static const QByteArray bytes = modelBytes();
  cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), static_cast<size_t>(bytes.size()));
  net.setPreferableBackend(backend);
  net.setPreferableTarget(target);
  net.enableFusion(fusion);
  const int shape[] = {1, 3, 1024, 1024};
  cv::Mat blob(4, shape, CV_32F);
  cv::randu(blob, -0.5, 0.5);
  net.setInput(blob);
  net.forward();  // first run allocates
  for (auto _ : state) {
    net.setInput(blob);
    benchmark::DoNotOptimize(net.forward());
  }
  cv::setNumThreads(saved);
}
constexpr int kOpenCv = cv::dnn::DNN_BACKEND_OPENCV, kCpu = cv::dnn::DNN_TARGET_CPU;
BENCHMARK(BareForward)
    ->ArgNames({"threads", "fusion", "backend", "target"})
    ->Args({0, 1, kOpenCv, kCpu})
    ->Args({0, 0, kOpenCv, kCpu})
    ->Args({4, 1, kOpenCv, kCpu})
    ->Args({6, 1, kOpenCv, kCpu})
    ->Args({8, 1, kOpenCv, kCpu})
    ->Args({16, 1, kOpenCv, kCpu})
    ->Args({0, 1, kOpenCv, cv::dnn::DNN_TARGET_OPENCL})
    ->Args({0, 1, kOpenCv, cv::dnn::DNN_TARGET_OPENCL_FP16})
    ->Args({0, 1, cv::dnn::DNN_BACKEND_VKCOM, cv::dnn::DNN_TARGET_VULKAN})
    ->Args({0, 1, cv::dnn::DNN_BACKEND_INFERENCE_ENGINE, kCpu})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The network's 1×3×1024×1024 input from a model-size photo: blobFromImage after an 8-bit RGB resize
// (variant 0) or the planes of the NCHW blob filled by a split of the resized RGBA converted to float
// (variant 1, the library's way).
void InputBlob(benchmark::State& state) {
  const QImage input = photo("astronaut.png", QSize(707, 707));
  const cv::Mat rgba(input.height(), input.width(), CV_8UC4, const_cast<uchar*>(input.constBits()),
                     static_cast<size_t>(input.bytesPerLine()));
  const cv::Size side(1024, 1024);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      cv::Mat rgb, resized;
      cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
      cv::resize(rgb, resized, side, 0, 0, cv::INTER_LINEAR);
      benchmark::DoNotOptimize(
          cv::dnn::blobFromImage(resized, 1.0 / 255.0, cv::Size(), cv::Scalar(127.5, 127.5, 127.5), false, false));
    } else {
      cv::Mat resized, scaled;
      cv::resize(rgba, resized, side, 0, 0, cv::INTER_LINEAR);
      resized.convertTo(scaled, CV_32FC4, 1.0 / 255.0, -0.5);
      const int shape[] = {1, 3, side.height, side.width};
      cv::Mat blob(4, shape, CV_32F), alpha;
      std::vector<cv::Mat> planes{cv::Mat(side, CV_32F, blob.ptr<float>(0, 0)),
                                  cv::Mat(side, CV_32F, blob.ptr<float>(0, 1)),
                                  cv::Mat(side, CV_32F, blob.ptr<float>(0, 2)), alpha};
      cv::split(scaled, planes);
      benchmark::DoNotOptimize(blob);
    }
  }
}
BENCHMARK(InputBlob)->ArgName("variant")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A soft-edged mask: a disc with a blurred rim.
QImage softMask(QSize size) {
  QImage m(size, QImage::Format_RGBA8888_Premultiplied);
  m.fill(Qt::transparent);
  QPainter p(&m);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient g(QPointF(size.width() / 2.0, size.height() / 2.0), size.width() * 0.35);
  g.setColorAt(0.0, Qt::white);
  g.setColorAt(0.8, Qt::white);
  g.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRect(m.rect());
  return m;
}

void EstimateForegroundML1MP(benchmark::State& state) {
  const QImage image = photo("chelsea.png", QSize(1000, 1000));
  const QImage mask = softMask(image.size());
  ImgDataGuard alpha(uiImage2ImgDataSync(mask));
  for (auto _ : state) {
    ImgDataGuard img(uiImage2ImgDataSync(image));
    kestaBindings().EstimateForegroundML(img.get(), alpha.get(), img.get(), 0.00001f, 10, 2, 32, 1.0f);
  }
}
BENCHMARK(EstimateForegroundML1MP)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The whole bridge operation: conversion, encoding on the worker, copy of the bytes.
void ImageEncode12MP(benchmark::State& state) {
  const auto format = static_cast<ExportImageFormat>(state.range(0));
  benchmark::DoNotOptimize(wait(imageEncode(photo12MP(), format, 90)));
  for (auto _ : state) benchmark::DoNotOptimize(wait(imageEncode(photo12MP(), format, 90)));
}
BENCHMARK(ImageEncode12MP)
    ->ArgName("format")
    ->Arg(static_cast<int>(ExportImageFormat::JPEG))
    ->Arg(static_cast<int>(ExportImageFormat::PNG))
    ->Arg(static_cast<int>(ExportImageFormat::WEBP))
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A 12 MP cut-out as the batch removal leaves it (the photo, transparent outside an ellipse with a soft edge), written
// as PNG on the calling thread.
void PngEncodeCutout12MP(benchmark::State& state) {
  static const QImage cutout = [] {
    QImage img = photo12MP().copy();
    QImage mask(img.size(), QImage::Format_Alpha8);
    mask.fill(Qt::transparent);
    {
      QPainter p(&mask);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(0, 0, 0, 128), 24));
      p.setBrush(Qt::black);
      p.drawEllipse(QRectF(img.width() * 0.2, img.height() * 0.1, img.width() * 0.55, img.height() * 0.8));
    }
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    return img;
  }();
  benchmark::DoNotOptimize(imageEncodeSync(cutout, ExportImageFormat::PNG, 90));
  for (auto _ : state) benchmark::DoNotOptimize(imageEncodeSync(cutout, ExportImageFormat::PNG, 90));
}
BENCHMARK(PngEncodeCutout12MP)->Iterations(10)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// 100 MB of layer pixels, compressed once at level 3: a photo tiled (range 0, very compressible) or one
// photo upscaled to 5000×5000 (range 1, close to what a photo layer gives).
void ZstdDecompress100MB(benchmark::State& state) {
  const QImage tile = state.range(0) == 0 ? photo("astronaut.png") : photo("chelsea.png", QSize(5000, 5000));
  QByteArray raw;
  raw.reserve(100 << 20);
  while (raw.size() < (100 << 20)) raw.append(reinterpret_cast<const char*>(tile.constBits()), tile.sizeInBytes());
  raw.truncate(100 << 20);
  QByteArray frame(static_cast<qsizetype>(ZSTD_compressBound(raw.size())), '\0');
  frame.resize(static_cast<qsizetype>(ZSTD_compress(frame.data(), frame.size(), raw.constData(), raw.size(), 3)));
  // The first touch of fresh memory is slow on some virtual machines; it is not what is measured here.
  benchmark::DoNotOptimize(decompress(frame));
  // range 1 of the second argument: zstd alone into a warm buffer, for reference.
  const bool bare = state.range(1) != 0;
  QByteArray out(raw.size(), Qt::Uninitialized);
  for (auto _ : state) {
    if (bare)
      benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), frame.constData(), frame.size()));
    else
      benchmark::DoNotOptimize(decompress(frame));
  }
  state.SetBytesProcessed(state.iterations() * raw.size());
  state.counters["ratio"] = static_cast<double>(raw.size()) / frame.size();
}
BENCHMARK(ZstdDecompress100MB)
    ->ArgNames({"photo", "bare"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
}  // namespace
