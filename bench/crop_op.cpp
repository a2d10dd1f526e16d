// The crop and the board resize on a 12-megapixel photo: one frame of an edge drag (the move event and the
// repaint of a 1600 × 1000 canvas), and apply through the host (the cut on the worker, the new layer and its
// step; the board's step).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <exception>

#include "bench_support.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "draw_engine/layer_opt/corp/corp.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/path_utils.h"
#include "ui/operation_panels/operation_panels.h"

namespace {

constexpr QSize kCanvas{1600, 1000};

void useBenchDir() {
  static QTemporaryDir dir(QDir::current().filePath("crop_bench_XXXXXX"));
  static const bool set = [] {
    setAppSupportPath(dir.path());
    return true;
  }();
  (void)set;
}

const QImage& twelveMegapixels() {
  static const QImage image = QImage(benchPhotoPath("astronaut.png"))
                                  .scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  return image;
}

// A 4000 × 3000 board holding the photo, painted once into the canvas so that the view is fitted.
std::shared_ptr<Project> photoProject(QImage& canvas) {
  useBenchDir();
  auto p = Project::create();
  p->createBoard(QSizeF(4000, 3000));
  p->addImageLayer(twelveMegapixels());
  canvas = QImage(kCanvas, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  p->paintToWidget(&painter, QSizeF(kCanvas));
  return p;
}

void paintFrame(Project& p, QImage& canvas) {
  canvas.fill(Qt::darkGray);
  QPainter painter(&canvas);
  p.paintToWidget(&painter, QSizeF(kCanvas));
}

// Drags the right edge back and forth in view pixels; each iteration is one move event and one frame.
void dragFrames(benchmark::State& state, Project& p, QImage& canvas, QPointF grab) {
  paintFrame(p, canvas);
  p.onMoveStart(MoveEvent{{0, grab}, {}, {}});
  QPointF at = grab;
  double dx = -4;
  for (auto _ : state) {
    at.rx() += dx;
    if (at.x() < grab.x() - 400 || at.x() > grab.x()) dx = -dx;
    p.onMoveUpdate(MoveEvent{{0, at}, QPointF(dx, 0), QPointF(dx, 0)});
    paintFrame(p, canvas);
  }
  p.onMoveEnd(MoveEvent{{0, at}, {}, {}});
}

void BM_CropEdgeDragFrame(benchmark::State& state) {
  QImage canvas;
  auto p = photoProject(canvas);
  p->setCurrentLayer(1);
  p->setLayerOpt(LayerOptCorp::widgetData());
  auto op = std::dynamic_pointer_cast<LayerOptCorp>(p->layerOptNt.value());
  op->rationNt->set(corpRationList().at(1));  // free: the edge moves alone
  const QPointF rightEdge = op->boardAffine()->transform(QPointF(4000, 1500)) - QPointF(2, 0);
  dragFrames(state, *p, canvas, rightEdge);
  p->setLayerOpt(nullptr);
}
BENCHMARK(BM_CropEdgeDragFrame)->Unit(benchmark::kMillisecond);

void BM_BoardResizeEdgeDragFrame(benchmark::State& state) {
  QImage canvas;
  auto p = photoProject(canvas);
  p->setCurrentLayer(0);
  p->setLayerOpt(LayerOptBoardResize::widgetData());
  auto op = std::dynamic_pointer_cast<LayerOptBoardResize>(p->layerOptNt.value());
  const QPointF rightEdge = op->boardAffine()->transform(QPointF(4000, 1500)) - QPointF(2, 0);
  dragFrames(state, *p, canvas, rightEdge);
  p->setLayerOpt(nullptr);
}
BENCHMARK(BM_BoardResizeEdgeDragFrame)->Unit(benchmark::kMillisecond);

// Apply of a crop of most of the photo under the loading form: the cut on the worker, the new layer (thumbnail, pixel
// file started) and its step, as the user waits for it.
void BM_CropApply(benchmark::State& state) {
  QImage canvas;
  auto p = photoProject(canvas);
  p->setCurrentLayer(1);
  for (auto _ : state) {
    state.PauseTiming();
    QThreadPool::globalInstance()->waitForDone();
    p->setLayerOpt(LayerOptCorp::widgetData());
    auto op = std::dynamic_pointer_cast<LayerOptCorp>(p->layerOptNt.value());
    op->corpRect = QRectF(120.4, 80.6, 3700, 2800);
    state.ResumeTiming();
    runTask(applyLayerOptShown(*p));
    state.PauseTiming();
    if (p->isInLayerOpt()) state.SkipWithError("apply failed");
    runTask(p->undo());  // the next round crops the photo again
    state.ResumeTiming();
  }
  QThreadPool::globalInstance()->waitForDone();
}
BENCHMARK(BM_CropApply)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The operation's own apply without the host: the cut on the worker and the new layer.
void BM_CropApplyWithoutHost(benchmark::State& state) {
  QImage canvas;
  auto p = photoProject(canvas);
  p->setCurrentLayer(1);
  p->setLayerOpt(LayerOptCorp::widgetData());
  auto op = std::dynamic_pointer_cast<LayerOptCorp>(p->layerOptNt.value());
  op->corpRect = QRectF(120.4, 80.6, 3700, 2800);
  for (auto _ : state) {
    std::shared_ptr<Layer> result;
    auto job = [&]() -> QCoro::Task<void> { result = co_await op->apply(); };
    runTask(job());
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    result.reset();
    QThreadPool::globalInstance()->waitForDone();
    state.ResumeTiming();
  }
  p->setLayerOpt(nullptr);
}
BENCHMARK(BM_CropApplyWithoutHost)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixel cut alone, as the worker runs it.
void BM_CropCut(benchmark::State& state) {
  const QImage& photo = twelveMegapixels();
  for (auto _ : state) benchmark::DoNotOptimize(cutCorpImage(photo, QRect(120, 81, 3700, 2800)));
}
BENCHMARK(BM_CropCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoardResizeApply(benchmark::State& state) {
  QImage canvas;
  auto p = photoProject(canvas);
  p->setCurrentLayer(0);
  for (auto _ : state) {
    p->setLayerOpt(LayerOptBoardResize::widgetData());
    auto op = std::dynamic_pointer_cast<LayerOptBoardResize>(p->layerOptNt.value());
    op->onSizeSave(QSizeF(3000, 2000));
    runTask(applyLayerOptShown(*p));
    if (p->isInLayerOpt()) state.SkipWithError("apply failed");
    state.PauseTiming();
    runTask(p->undo());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BoardResizeApply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
