// Speed of the cut-out on a 12-megapixel photo: a tap on Auto until the mask is on screen (the network's forward
// included), as the first tap of the program at once after entering and after the warm-up that entering starts,
// frames of a brush stroke at the fitted view and zoomed in, and apply at full resolution; the peak memory of open,
// Auto, apply and export, alone in its process (--benchmark_filter=BM_PeakOfOpenAutoApplyExport).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "bench_support.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "kesta/image_background_remove.h"
#include "run_task.h"
#include "storage/path_utils.h"
#include "ui/common/gesture_x_detector.h"
#include "ui/export_image/export_image.h"

namespace {

const QSize kView(1600, 1000);

struct CutoutScene {
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerOptCutout> op;
  QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

  CutoutScene() {
    setAppSupportPath(dir.path());
    setRemovalWarmUp([] { return prepareBackgroundRemoval(); });
    project = runTask(createProjectWithImage(benchBigPhoto()));
    paint();
    project->setCurrentLayer(1);
    enter();
  }
  ~CutoutScene() {
    op.reset();
    project->setLayerOpt(nullptr);
    project.reset();
    setOpenProject(nullptr);
  }
  void enter() {
    project->setLayerOpt(LayerOptCutout::widgetData());
    op = std::dynamic_pointer_cast<LayerOptCutout>(project->layerOptNt.value());
    if (!op) throw std::runtime_error("cut-out not entered");
    paint();
  }
  void paint() {
    QPainter p(&frame);
    p.fillRect(frame.rect(), Qt::white);
    project->paintToWidget(&p, QSizeF(kView));
  }
  QPointF toView(QPointF layerPoint) const {
    return layerPointToWidget(layerPoint, *op->boardAffine(), *op->layerAffine());
  }
  // An auto step and a dozen committed strokes.
  void prepareMask() {
    runTask(op->onAutoCutout());
    op->setPatintMode(PaintMode::erase);
    for (int i = 0; i < 12; ++i) {
      MoveEvent e;
      e.localPos = toView({300.0 + 250 * i, 400});
      op->onMoveStart(e);
      for (int k = 1; k <= 20; ++k) {
        e.localPos = toView({300.0 + 250 * i + 10 * k, 400.0 + 100 * k});
        op->onMoveUpdate(e);
      }
      op->onMoveEnd(e);
    }
  }
};

CutoutScene& scene() {
  static CutoutScene& s = heldForTheRun<CutoutScene>();
  return s;
}

// The first tap of the program, at once after entering: it waits on the worker for the warm-up's parse. Runs first,
// while no network is parsed in the process; one iteration, since only the first tap is cold.
void BM_AutoTapColdAtOnceAfterEntering(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CutoutScene& s = scene();  // entered, the warm-up sent
    state.ResumeTiming();
    runTask(s.op->onAutoCutout());
    s.paint();
  }
}
BENCHMARK(BM_AutoTapColdAtOnceAfterEntering)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// From the tap on Auto to the first frame that shows the mask, on a fresh operation whose warm-up has ended (as it
// does while the user moves to the button): the model's read and digest and the network's forward.
void BM_AutoTapToMaskOnScreen(benchmark::State& state) {
  CutoutScene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.project->setLayerOpt(nullptr);
    s.enter();
    // Queues behind the warm-up that entering started and ends after it.
    if (!runTask(prepareBackgroundRemoval())) throw std::runtime_error("the removal network cannot be prepared");
    state.ResumeTiming();
    runTask(s.op->onAutoCutout());
    s.paint();
  }
}
BENCHMARK(BM_AutoTapToMaskOnScreen)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// One pointer event of a stroke in progress and the frame it asks for (canvas and preview box), at the fitted view
// (argument 1) and zoomed in four and sixteen times about the middle.
void BM_BrushStrokeFrame(benchmark::State& state) {
  CutoutScene& s = scene();
  s.project->setLayerOpt(nullptr);
  s.enter();
  s.prepareMask();
  const double zoom = double(state.range(0));
  s.op->boardAffine()->scale(zoom, zoom, {.center = QPointF(kView.width() / 2.0, kView.height() / 2.0)});
  s.paint();
  MoveEvent e;
  e.localPos = QPointF(300, 300);
  s.op->onMoveStart(e);
  int i = 0;
  for (auto _ : state) {
    ++i;
    e.localPos = QPointF(300 + (i * 7) % 1000, 300 + 200 * std::sin(i * 0.05));
    s.op->onMoveUpdate(e);
    s.paint();
  }
  s.op->onMoveEnd(e);
  state.counters["points"] = i;
}
BENCHMARK(BM_BrushStrokeFrame)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// Apply at 4000 × 3000: the render through the mask, the search of the kept area and the trim.
void BM_Apply(benchmark::State& state) {
  CutoutScene& s = scene();
  s.project->setLayerOpt(nullptr);
  s.enter();
  s.prepareMask();
  for (auto _ : state) {
    auto layer = runTask(s.op->apply());
    benchmark::DoNotOptimize(layer);
  }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// The process's peak resident memory, in MiB.
double peakMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

// Open the 12-megapixel photo, tap Auto, apply the cut-out and export the project as PNG, as one user would.
void BM_PeakOfOpenAutoApplyExport(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir dir;
    setAppSupportPath(dir.path());
    setRemovalWarmUp([] { return prepareBackgroundRemoval(); });
    auto project = runTask(createProjectWithImage(benchBigPhoto()));
    project->setCurrentLayer(1);
    project->setLayerOpt(LayerOptCutout::widgetData());
    auto op = std::dynamic_pointer_cast<LayerOptCutout>(project->layerOptNt.value());
    if (!op) throw std::runtime_error("cut-out not entered");
    runTask(op->onAutoCutout());
    op.reset();
    runTask(project->applyLayerOpt());
    ImageSaveParam param;
    param.format = ExportImageFormat::PNG;
    param.size = QSizeF(4000, 3000);
    runTask(exportProjectImage(project, param, dir.filePath(QStringLiteral("out.png"))));
    project.reset();
    setOpenProject(nullptr);
  }
  state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_PeakOfOpenAutoApplyExport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
