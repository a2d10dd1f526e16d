// The transform and the perspective correction on a 12-megapixel layer: one frame of a corner or line drag
// (the model's update and the canvas painting) and apply (render, valid-area detection and crop).

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <exception>

#include "bench_support.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/correction/correction.h"
#include "draw_engine/layer_opt/transform/transform.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "kesta/kesta_utils.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

constexpr QSize kCanvas(1600, 1000);

// A project whose board and only layer are a photo upscaled to 4000 x 3000, painted once on a large canvas.
struct Scene {
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<LayerImage> layer;
  QImage frame{kCanvas, QImage::Format_ARGB32_Premultiplied};

  Scene() {
    // the application has loaded the native library on its worker by the time a photo is open
    kestaBindings();
    setAppSupportPath(dir.path());
    project = Project::create();
    QImage photo(benchPhotoPath("astronaut.png"));
    if (photo.isNull()) throw std::runtime_error("missing test photo astronaut.png");
    photo = photo.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    layer = project->addImageLayer(photo);
    project->setCurrentLayer(1);
    paint();
  }
  ~Scene() {
    if (project->isInLayerOpt()) project->setLayerOpt(nullptr);
    setOpenProject(nullptr);
  }
  void paint() {
    frame.fill(Qt::white);
    QPainter p(&frame);
    project->paintToWidget(&p, QSizeF(kCanvas));
  }
  template <typename Op>
  Op& enter() {
    project->setLayerOpt(Op::widgetData());
    paint();
    return *dynamic_cast<Op*>(project->layerOptNt.value().get());
  }
  QPointF viewOf(QPointF board) const { return project->board()->affine().transform(board); }
};

MoveEvent moveAt(QPointF pos, QPointF delta = {}) { return MoveEvent{{0, pos}, delta, delta}; }

// One frame of dragging the bottom-right corner of the frame: the update and the repaint.
void BM_TransformCornerDragFrame(benchmark::State& state) {
  Scene scene;
  auto& op = scene.enter<LayerOptTransform>();
  QPointF at = scene.viewOf(QPointF(4000, 3000)) - QPointF(4, 4);
  op.onMoveStart(moveAt(at));
  int i = 0;
  for (auto _ : state) {
    const QPointF d(((i++ / 20) % 2) ? -3 : 3, -2);
    at += d;
    op.onMoveUpdate(moveAt(at, d));
    scene.paint();
    benchmark::DoNotOptimize(scene.frame.constBits());
  }
  op.onMoveEnd(moveAt(at));
}
BENCHMARK(BM_TransformCornerDragFrame)->Unit(benchmark::kMillisecond);

// One frame of dragging the end of a correction line over an already turned layer, magnifier included.
void BM_CorrectionLineDragFrame(benchmark::State& state) {
  Scene scene;
  auto& op = scene.enter<LayerOptCorrection>();
  const QPointF s = scene.viewOf(QPointF(800, 1500));
  QPointF e = scene.viewOf(QPointF(3200, 1800));
  op.onMoveStart(moveAt(s));
  op.onMoveUpdate(moveAt(e, e - s));
  op.onMoveEnd(moveAt(e));
  op.onCorrection();
  e = op.sourceToView(op.optPoints[LayerOptCorrection::OptPoint::angleEnd]);
  op.onMoveStart(moveAt(e));
  int i = 0;
  for (auto _ : state) {
    const QPointF d(0, ((i++ / 20) % 2) ? -2 : 2);
    e += d;
    op.onMoveUpdate(moveAt(e, d));
    scene.paint();
    benchmark::DoNotOptimize(scene.frame.constBits());
  }
  op.onMoveEnd(moveAt(e));
}
BENCHMARK(BM_CorrectionLineDragFrame)->Unit(benchmark::kMillisecond);

// Apply of a four-corner distort: render at board resolution, detection on the worker, crop.
void BM_TransformApply(benchmark::State& state) {
  Scene scene;
  auto& op = scene.enter<LayerOptTransform>();
  const QPointF corner = scene.viewOf(QPointF(4000, 0));
  op.onMoveStart(moveAt(corner));
  op.onMoveUpdate(moveAt(corner + QPointF(-60, 50), QPointF(-60, 50)));
  op.onMoveEnd(moveAt(corner + QPointF(-60, 50)));
  for (auto _ : state) {
    std::shared_ptr<Layer> result = runTask(op.apply());
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_TransformApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Apply of a rectangle correction (a perspective mapping) at the layer's resolution.
void BM_CorrectionApply(benchmark::State& state) {
  Scene scene;
  auto& op = scene.enter<LayerOptCorrection>();
  op.onModeChange(CorrectionMode::rect);
  const QPointF a = scene.viewOf(QPointF(1000, 800)), b = scene.viewOf(QPointF(3000, 2200));
  op.onMoveStart(moveAt(a));
  op.onMoveUpdate(moveAt(b, b - a));
  op.onMoveEnd(moveAt(b));
  const QPointF tl = a;
  op.onMoveStart(moveAt(tl));
  op.onMoveUpdate(moveAt(tl + QPointF(30, 0), QPointF(30, 0)));
  op.onMoveEnd(moveAt(tl + QPointF(30, 0)));
  if (op.onCorrection() != CorrectionResult::corrected) state.SkipWithError("the correction was not made");
  for (auto _ : state) {
    std::shared_ptr<Layer> result = runTask(op.apply());
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_CorrectionApply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
