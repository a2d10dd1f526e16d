// Speed of the adjust and filter operations on a 12-megapixel layer: a slider step of the live view, the 43
// filter tiles, and apply (render on the worker and the new layer). CPU is the whole process's time, which
// stays meaningful when other work shares the machine.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include "bench_support.h"
#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/adjust/adjust.h"
#include "draw_engine/layer_opt/filter/filter.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

const QSize kCanvas(1600, 1000);

// A project in a scratch folder holding the big photo as its one image layer.
struct Document {
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerImage> layer;

  Document() {
    setAppSupportPath(dir.path());
    project = Project::create();
    layer = project->addImageLayer(benchBigPhoto());
    project->setDrawBoardDisplaySize(QSizeF(kCanvas));
    // the layer's pixel file and thumbnail are made in the background: not by the first timed step
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  ~Document() { setOpenProject(nullptr); }
};

// An operation entered on the document's layer with the project as its host, as the editor enters it: the
// host gives the canvas size the live view's copy is fitted to.
template <typename Op>
struct Hosted {
  std::shared_ptr<Op> owned = std::make_shared<Op>();
  Op& op = *owned;
  explicit Hosted(Document& doc) {
    op.init({.host = doc.project.get(),
             .layer = doc.layer,
             .undoFlags = {doc.project->undoAbleNt, doc.project->redoAbleNt},
             .repaint = [] {}});
  }
  ~Hosted() { op.leave(); }
};

// Lets the new layer's pixel file and thumbnail, which run in the background, finish outside the timing, so
// that one apply does not pay for the previous one's.
void settleBackground(benchmark::State& state) {
  state.PauseTiming();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  state.ResumeTiming();
}

// One frame of the live view: the layer fitted into the canvas through the operation.
template <typename Op>
void paintFrame(Op& op, QImage& canvasImage) {
  QPainter painter(&canvasImage);
  CanvasPlus canvas(&painter);
  AffineTransform view;
  view.fitToRect(op.boardSize(), QRectF(QPointF(0, 0), QSizeF(kCanvas)));
  op.paintThrough(canvas, view, op.boardSize());
}

void BM_AdjustSliderStep(benchmark::State& state) {
  Document doc;
  Hosted<LayerOptAdjust> hosted(doc);
  LayerOptAdjust& op = hosted.op;
  op.adjustModeInfoMap->at(OptAdjustMode::grain).value = 40;
  QImage canvasImage(kCanvas, QImage::Format_RGBA8888_Premultiplied);
  paintFrame(op, canvasImage);  // the proxy is made once, when the operation first paints
  double v = 50;
  for (auto _ : state) {
    v = v >= 90 ? 10 : v + 1;
    op.adjustModeInfoMap->at(OptAdjustMode::brightness).value = v;
    paintFrame(op, canvasImage);
  }
}
BENCHMARK(BM_AdjustSliderStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FilterTiles(benchmark::State& state) {
  const auto presets = std::make_shared<const FilterInfoMap>(genFilterInfoMap());
  for (auto _ : state) {
    FilterTiles tiles(presets, benchBigPhoto());
    tiles.makeAll(QSize(64, LayerOptFilter::kTileRowHeight - 30));
  }
}
BENCHMARK(BM_FilterTiles)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FilterChooseTile(benchmark::State& state) {
  Document doc;
  Hosted<LayerOptFilter> hosted(doc);
  LayerOptFilter& op = hosted.op;
  QImage canvasImage(kCanvas, QImage::Format_RGBA8888_Premultiplied);
  const std::vector<OptFilterMode> modes = op.adjustModeInfoMap->keys();
  size_t i = 0;
  for (auto _ : state) {
    op.filterModeNt->set(modes[++i % modes.size()]);
    paintFrame(op, canvasImage);
  }
}
BENCHMARK(BM_FilterChooseTile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AdjustApply(benchmark::State& state) {
  Document doc;
  Hosted<LayerOptAdjust> hosted(doc);
  LayerOptAdjust& op = hosted.op;
  op.adjustModeInfoMap->at(OptAdjustMode::contrast).value = 65;
  op.adjustModeInfoMap->at(OptAdjustMode::saturation).value = 40;
  op.adjustModeInfoMap->at(OptAdjustMode::grain).value = 40;
  for (auto _ : state) {
    benchmark::DoNotOptimize(runTask(op.apply()));
    settleBackground(state);
  }
}
BENCHMARK(BM_AdjustApply)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FilterApply(benchmark::State& state) {
  Document doc;
  Hosted<LayerOptFilter> hosted(doc);
  LayerOptFilter& op = hosted.op;
  op.filterModeNt->set(OptFilterMode::kelvin);
  for (auto _ : state) {
    benchmark::DoNotOptimize(runTask(op.apply()));
    settleBackground(state);
  }
}
BENCHMARK(BM_FilterApply)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

namespace {

// A slider step's re-render of the view-sized copy alone, without drawing it.
void BM_AdjustPreviewOnly(benchmark::State& state) {
  Document doc;
  Hosted<LayerOptAdjust> hosted(doc);
  LayerOptAdjust& op = hosted.op;
  op.adjustModeInfoMap->at(OptAdjustMode::grain).value = 40;
  double v = 50;
  for (auto _ : state) {
    v = v >= 90 ? 10 : v + 1;
    op.adjustModeInfoMap->at(OptAdjustMode::brightness).value = v;
    benchmark::DoNotOptimize(op.previewImage(kCanvas).constBits());
  }
}
BENCHMARK(BM_AdjustPreviewOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The full-size render alone, without the worker hand-off and the new layer.
void BM_AdjustRenderOnly(benchmark::State& state) {
  AdjustModeInfoMap modes = genAdjustModeInfoMap();
  modes.at(OptAdjustMode::contrast).value = 65;
  modes.at(OptAdjustMode::saturation).value = 40;
  modes.at(OptAdjustMode::grain).value = 40;
  for (auto _ : state) benchmark::DoNotOptimize(renderAdjustedImage(benchBigPhoto(), modes));
}
BENCHMARK(BM_AdjustRenderOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FilterRenderOnly(benchmark::State& state) {
  const FilterInfoMap presets = genFilterInfoMap();
  for (auto _ : state) benchmark::DoNotOptimize(presets.at(OptFilterMode::kelvin).apply(benchBigPhoto()));
}
BENCHMARK(BM_FilterRenderOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
