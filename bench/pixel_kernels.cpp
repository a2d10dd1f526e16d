// Speed of the pixel kernels of adjust, filters and blur on a 12-megapixel photo and its view-sized proxy.
#include <benchmark/benchmark.h>

#include <QImage>

#include "bench_support.h"
#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "draw_engine/layer_opt/blur/blur_render.h"
#include "draw_engine/layer_opt/filter/filter_info_map.h"
#include "draw_engine/layer_opt/kernels/adjust_shader.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"

namespace {

// Times adjust, filter and blur work at two sizes: the full photo, as when a change is applied,
// and a copy scaled to fit this view, as when it is previewed. Tables, shaders and parameters are
// mostly built before the timed loops, so the loops hold the pixel work; the filter tile run
// builds its table and thumbnail inside. Results go through DoNotOptimize so that the work can't
// be dropped. Real time is reported because the benchmark thread's CPU time would leave out work
// done on other threads.
const QSize kView(1920, 1080);

// The proxy is scaled on the first call and kept for the process; every caller then shares the
// same image.
const QImage& proxyPhoto() {
  static const QImage image = scaleImageToFit(benchBigPhoto(), kView);
  return image;
}

AdjustShader adjustedShader() {
  AdjustModeInfoMap modes = genAdjustModeInfoMap();
  modes[OptAdjustMode::brightness].value = 60;
  modes[OptAdjustMode::contrast].value = 65;
  modes[OptAdjustMode::saturation].value = 40;
  modes[OptAdjustMode::sepia].value = 20;
  modes[OptAdjustMode::grain].value = 40;
  AdjustShader shader;
  // The full photo is stored here for render() without an argument; the preview step passes the
  // proxy to render() instead.
  shader.setImage(benchBigPhoto());
  applyAdjustModesToShader(modes, shader);
  return shader;
}

void BM_ProxyBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scaleImageToFit(benchBigPhoto(), kView));
}
BENCHMARK(BM_ProxyBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// A slider step: the matrix is rebuilt from the table and the proxy goes through matrix and grain.
void BM_AdjustPreviewStep(benchmark::State& state) {
  AdjustShader shader = adjustedShader();
  AdjustModeInfoMap modes = genAdjustModeInfoMap();
  modes[OptAdjustMode::grain].value = 40;
  double v = 50;
  for (auto _ : state) {
    // Brightness runs 51, 52 … 100; the next step reaches 101, which resets v to 0, and it climbs
    // again. Each iteration thus differs from the one before and stays within 0 to 100.
    modes[OptAdjustMode::brightness].value = (v += 1) > 100 ? (v = 0) : v;
    applyAdjustModesToShader(modes, shader);
    benchmark::DoNotOptimize(shader.render(proxyPhoto()));
  }
  state.counters["pixels"] = double(proxyPhoto().width()) * proxyPhoto().height();
}
BENCHMARK(BM_AdjustPreviewStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AdjustApplyFull(benchmark::State& state) {
  const AdjustShader shader = adjustedShader();
  for (auto _ : state) benchmark::DoNotOptimize(shader.render());
}
BENCHMARK(BM_AdjustApplyFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preset table and all 43 tiles from one 64 × 64 thumbnail of the 12-megapixel layer.
void BM_FilterTiles(benchmark::State& state) {
  for (auto _ : state) {
    // Table and thumbnail are made anew in each iteration and so are timed; the tiles of one
    // iteration share one thumbnail.
    const FilterInfoMap map = genFilterInfoMap();
    const QImage thumb = genFilterThumbnail(benchBigPhoto(), QSize(64, 64));
    for (const auto& [mode, info] : map) benchmark::DoNotOptimize(info.apply(thumb));
  }
}
BENCHMARK(BM_FilterTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterPreviewProxy(benchmark::State& state) {
  const FilterInfoMap map = genFilterInfoMap();
  for (auto _ : state) benchmark::DoNotOptimize(map.at(OptFilterMode::kelvin).apply(proxyPhoto()));
}
BENCHMARK(BM_FilterPreviewProxy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterApplyFull(benchmark::State& state) {
  const FilterInfoMap map = genFilterInfoMap();
  for (auto _ : state) benchmark::DoNotOptimize(map.at(OptFilterMode::kelvin).apply(benchBigPhoto()));
}
BENCHMARK(BM_FilterApplyFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blur kind (1 classic, 2 motion, 3 mosaic) at power range(1) / 100, on the proxy or the full image.
void blurBench(benchmark::State& state, const QImage& image) {
  const auto mode = static_cast<OptBlurMode>(state.range(0));
  // The parameters are made for the full photo's size even when image is the proxy, and the same
  // size is handed to renderBlurKind, so one set of parameters serves both sizes.
  BlurParams params = genBlurParams(QSizeF(benchBigPhoto().size()));
  // Dividing by 100.0 keeps the fraction: 30 gives 0.3, where integer division would give 0.
  const double power = state.range(1) / 100.0;
  params[ParamsMode::classicPower] = params[ParamsMode::motionPower] = params[ParamsMode::mosaicPower] = power;
  for (auto _ : state) benchmark::DoNotOptimize(renderBlurKind(image, mode, params, QSizeF(benchBigPhoto().size())));
}

void blurArgs(benchmark::internal::Benchmark* b) {
  // Three kinds by two powers make six runs. The order within Args matters: blurBench reads the
  // kind from range(0) and the power from range(1).
  for (int mode : {1, 2, 3})
    for (int power : {30, 100}) b->Args({mode, power});
  b->ArgNames({"kind", "power%"});
}

void BM_BlurPreviewProxy(benchmark::State& state) { blurBench(state, proxyPhoto()); }
BENCHMARK(BM_BlurPreviewProxy)->Apply(blurArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlurApplyFull(benchmark::State& state) { blurBench(state, benchBigPhoto()); }
BENCHMARK(BM_BlurApplyFull)->Apply(blurArgs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Moving the focus circle or the band: a new mask and a recomposite over the cached blurred proxy.
void BM_MaskRecompositeProxy(benchmark::State& state) {
  const auto maskMode = state.range(0) == 0 ? OptBlurMaskMode::focus : OptBlurMaskMode::tiltShift;
  BlurParams params = genBlurParams(QSizeF(benchBigPhoto().size()));
  // Blurred once before the loop, so that only the mask and the composite are timed.
  const QImage blurred = renderBlurKind(proxyPhoto(), OptBlurMode::classic, params, QSizeF(benchBigPhoto().size()));
  double x = 0;
  for (auto _ : state) {
    // Both parameters move by 7 a step (7, 14, 21 …), so one loop serves either mask kind and no
    // two masks share a position.
    params[ParamsMode::focusX] = params[ParamsMode::tiltShiftY] = (x += 7);
    const QImage mask = genBlurMask(proxyPhoto().size(), maskMode, params, QSizeF(benchBigPhoto().size()));
    benchmark::DoNotOptimize(compositeThroughMask(blurred, proxyPhoto(), mask));
  }
}
BENCHMARK(BM_MaskRecompositeProxy)->Arg(0)->Arg(1)->ArgName("tiltShift")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlurApplyFullWithFocus(benchmark::State& state) {
  const BlurParams params = genBlurParams(QSizeF(benchBigPhoto().size()));
  // No blurred image is passed in, so unlike the recomposite run above, the blur itself is part of
  // each timed call.
  for (auto _ : state)
    benchmark::DoNotOptimize(renderBlur(benchBigPhoto(), OptBlurMode::classic, OptBlurMaskMode::focus, params));
}
BENCHMARK(BM_BlurApplyFullWithFocus)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
