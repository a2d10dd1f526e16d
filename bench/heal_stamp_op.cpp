// Speed of heal and the clone stamp on a 12-megapixel layer: editor frames while a stroke runs over a committed
// selection (one pointer move and one painted frame of the whole canvas, preview box included), the removal of
// a brushed blemish, and the baking of a finished stamp stroke.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <QTemporaryDir>

#include "bench_support.h"
#include "draw_engine/layer_opt/heal/layer_opt_heal.h"
#include "draw_engine/layer_opt/stamp/layer_opt_stamp.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

const QSize kView(1600, 1000);

template <class Op>
struct Scene {
  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  std::shared_ptr<Op> op;
  QImage frame{kView, QImage::Format_ARGB32_Premultiplied};

  Scene() {
    setAppSupportPath(dir.path());
    project = runTask(createProjectWithImage(benchBigPhoto()));
    paint();
    project->setCurrentLayer(1);
    project->setLayerOpt(Op::widgetData());
    op = std::dynamic_pointer_cast<Op>(project->layerOptNt.value());
    if (!op) throw std::runtime_error("operation not entered");
    paint();
  }
  ~Scene() {
    if (project) project->setLayerOpt(nullptr);
  }
  void paint() {
    QPainter p(&frame);
    project->paintToWidget(&p, QSizeF(kView));
  }
  void move(MoveEvent& e, QPointF step) {
    e.localDelta = step;
    e.localPos += step;
    project->onMoveUpdate(e);
  }
  // One stroke of `steps` moves to the right from `from`.
  void stroke(QPointF from, int steps) {
    MoveEvent e{{0, from}, {}, {}};
    project->onMoveStart(e);
    for (int i = 0; i < steps; ++i) move(e, {4, 1});
    project->onMoveEnd(e);
  }
};

void BM_HealStrokeFrame(benchmark::State& state) {
  Scene<LayerOptHeal> scene;
  // a committed selection of a few strokes
  for (int i = 0; i < 6; ++i) scene.stroke(QPointF(300, 200 + 80 * i), 60);
  MoveEvent e{{0, {400, 500}}, {}, {}};
  scene.project->onMoveStart(e);
  int i = 0;
  for (auto _ : state) {
    scene.move(e, QPointF(i++ % 200 < 100 ? 3 : -3, 1));
    scene.paint();
    benchmark::DoNotOptimize(scene.frame.constBits());
  }
  scene.project->onMoveEnd(e);
}
BENCHMARK(BM_HealStrokeFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_HealRemoveBlemish(benchmark::State& state) {
  Scene<LayerOptHeal> scene;
  const QImage start = scene.op->dstImg;
  for (auto _ : state) {
    state.PauseTiming();
    scene.op->dstImg = start;
    scene.stroke(QPointF(780, 480), 10);
    state.ResumeTiming();
    runTask(scene.op->runRemove());
  }
}
BENCHMARK(BM_HealRemoveBlemish)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_StampStrokeFrame(benchmark::State& state) {
  Scene<LayerOptStamp> scene;
  MoveEvent e{{0, {1100, 500}}, {}, {}};
  scene.project->onMoveStart(e);
  int i = 0;
  for (auto _ : state) {
    scene.move(e, QPointF(i++ % 200 < 100 ? 3 : -3, 1));
    scene.paint();
    benchmark::DoNotOptimize(scene.frame.constBits());
  }
  scene.project->onMoveEnd(e);
}
BENCHMARK(BM_StampStrokeFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_StampBakeStroke(benchmark::State& state) {
  Scene<LayerOptStamp> scene;
  for (auto _ : state) scene.stroke(QPointF(1100, 500), 30);
}
BENCHMARK(BM_StampBakeStroke)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
