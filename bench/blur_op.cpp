// Speed of the blur operation on a 12-megapixel layer: editor frames while the focus circle or the band moves
// and resizes, frames of a power drag, and apply at full resolution on the worker.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_support.h"
#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

const QSize kView(1600, 1000);

// A project of the photo with the blur entered, shown in a kView canvas.
struct BlurScene {
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerOptBlur> op;
  QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

  BlurScene() {
    setAppSupportPath(dir.path());
    project = runTask(createProjectWithImage(benchBigPhoto()));
    paint();
    project->setCurrentLayer(1);
    project->setLayerOpt(LayerOptBlur::widgetData());
    op = std::dynamic_pointer_cast<LayerOptBlur>(project->layerOptNt.value());
    if (!op) throw std::runtime_error("blur not entered");
    paint();
  }
  ~BlurScene() {
    op.reset();
    project->setLayerOpt(nullptr);
    project.reset();
    setOpenProject(nullptr);
  }
  void paint() {
    QPainter p(&frame);
    p.fillRect(frame.rect(), Qt::white);
    project->paintToWidget(&p, QSizeF(kView));
  }
  double& param(ParamsMode key) { return op->params->at(key); }
};

BlurScene& scene() {
  static BlurScene& s = heldForTheRun<BlurScene>();
  return s;
}

void setUp(OptBlurMode mode, OptBlurMaskMode mask) {
  BlurScene& s = scene();
  s.op->blurModeNt->set(mode);
  s.op->onBlurMaskModeChange(mask);
  s.paint();  // the blurred proxy is made once here
}

// A drag of the focus circle: a new centre, one frame.
void BM_FocusMoveFrame(benchmark::State& state) {
  setUp(OptBlurMode(state.range(0)), OptBlurMaskMode::focus);
  BlurScene& s = scene();
  int i = 0;
  for (auto _ : state) {
    s.param(ParamsMode::focusX) = 2000 + 400 * std::sin(i * 0.1);
    s.param(ParamsMode::focusY) = 1500 + 300 * std::cos(i * 0.1);
    ++i;
    s.paint();
  }
}
BENCHMARK(BM_FocusMoveFrame)
    ->Arg(int(OptBlurMode::classic))
    ->Arg(int(OptBlurMode::motion))
    ->Arg(int(OptBlurMode::mosaic))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The part of a focus-move frame that makes the picture: the mask and the composite on the proxy, no drawing.
void BM_FocusMovePreviewOnly(benchmark::State& state) {
  setUp(OptBlurMode::classic, OptBlurMaskMode::focus);
  BlurScene& s = scene();
  const QSize bounds = s.op->previewBounds(s.op->boardAffine()->toQTransform().m11());
  int i = 0;
  for (auto _ : state) {
    s.param(ParamsMode::focusX) = 2000 + 400 * std::sin(i++ * 0.1);
    benchmark::DoNotOptimize(s.op->previewImage(bounds).constBits());
  }
  state.counters["proxy_px"] = double(bounds.width()) * bounds.height();
}
BENCHMARK(BM_FocusMovePreviewOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pinch or wheel on the focus circle: new radii, one frame.
void BM_FocusResizeFrame(benchmark::State& state) {
  setUp(OptBlurMode::classic, OptBlurMaskMode::focus);
  BlurScene& s = scene();
  int i = 0;
  for (auto _ : state) {
    const double f = 1 + 0.3 * std::sin(i++ * 0.1);
    s.param(ParamsMode::focusInR) = 450 * f;
    s.param(ParamsMode::focusOutR) = 900 * f;
    s.paint();
  }
}
BENCHMARK(BM_FocusResizeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drag or pinch of the tilt-shift band, one frame each.
void BM_BandMoveAndResizeFrame(benchmark::State& state) {
  setUp(OptBlurMode::classic, OptBlurMaskMode::tiltShift);
  BlurScene& s = scene();
  int i = 0;
  for (auto _ : state) {
    const double t = i++ * 0.1;
    s.param(ParamsMode::tiltShiftY) = 1500 + 600 * std::sin(t);
    s.param(ParamsMode::tiltShiftOutR) = 1050 * (1 + 0.2 * std::cos(t));
    s.paint();
  }
}
BENCHMARK(BM_BandMoveAndResizeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A power slider drag: every frame blurs the proxy anew (and recomposites the focus mask).
void BM_PowerDragFrame(benchmark::State& state) {
  const auto mode = OptBlurMode(state.range(0));
  setUp(mode, OptBlurMaskMode::focus);
  BlurScene& s = scene();
  const ParamsMode key = mode == OptBlurMode::classic  ? ParamsMode::classicPower
                         : mode == OptBlurMode::motion ? ParamsMode::motionPower
                                                       : ParamsMode::mosaicPower;
  int i = 0;
  for (auto _ : state) {
    s.param(key) = 0.5 + 0.5 * std::sin(i++ * 0.37);  // up to full power
    s.paint();
  }
  s.param(key) = 0.3;
}
BENCHMARK(BM_PowerDragFrame)
    ->Arg(int(OptBlurMode::classic))
    ->Arg(int(OptBlurMode::motion))
    ->Arg(int(OptBlurMode::mosaic))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same with the CPU time of all threads: the work a frame costs, whatever else runs on the machine.
BENCHMARK(BM_PowerDragFrame)
    ->Name("BM_PowerDragFrameAllThreads")
    ->Arg(int(OptBlurMode::classic))
    ->Arg(int(OptBlurMode::motion))
    ->Arg(int(OptBlurMode::mosaic))
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Apply at full resolution, awaited as the host awaits it (the render runs on the kesta worker).
void BM_Apply(benchmark::State& state) {
  const auto mode = OptBlurMode(state.range(0));
  setUp(mode, OptBlurMaskMode(state.range(1)));
  BlurScene& s = scene();
  s.param(mode == OptBlurMode::classic  ? ParamsMode::classicPower
          : mode == OptBlurMode::motion ? ParamsMode::motionPower
                                        : ParamsMode::mosaicPower) = 1.0;
  for (auto _ : state) benchmark::DoNotOptimize(runTask(s.op->apply()));
}
BENCHMARK(BM_Apply)
    ->Args({int(OptBlurMode::classic), int(OptBlurMaskMode::all)})
    ->Args({int(OptBlurMode::classic), int(OptBlurMaskMode::focus)})
    ->Args({int(OptBlurMode::motion), int(OptBlurMaskMode::tiltShift)})
    ->Args({int(OptBlurMode::mosaic), int(OptBlurMaskMode::focus)})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
