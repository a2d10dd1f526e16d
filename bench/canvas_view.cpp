// Frames of the editor canvas: ten 2048 × 2048 photo layers painted into a device canvas of 1920 × 1080,
// 3840 × 2160 or 5120 × 2880 pixels at a scale factor of 1 or 2 (the view is the device size over the
// factor). A still frame, a frame per pointer move of the top layer (the others unchanged), a frame per
// wheel turn over the whole board, and the frame that paints the zoomed board in full once it holds
// still. Arguments: device width, device height, scale factor.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "bench_support.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "storage/path_utils.h"
#include "utils/gesture_events.h"

namespace {

const QColor kBackground(0xE8, 0xE6, 0xF0);

struct View {
  explicit View(const benchmark::State& state)
      : device(int(state.range(0)), int(state.range(1)), QImage::Format_ARGB32_Premultiplied),
        size(double(state.range(0)) / double(state.range(2)), double(state.range(1)) / double(state.range(2))) {
    setAppSupportPath(dir.path());
    device.setDevicePixelRatio(double(state.range(2)));
    project = Project::create();
    const QImage photo = QImage(benchPhotoPath("coffee.png"))
                             .scaled(2048, 2048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (int i = 0; i < 10; ++i) project->addImageLayer(photo);
    // fit the board, make the layers' copies and the cached images, the first touch of their memory included
    frame();
    frame();
  }
  ~View() { setOpenProject(nullptr); }

  // One frame as the editor canvas paints it.
  void frame() {
    QPainter painter(&device);
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    project->paintToWidget(&painter, size, kBackground);
  }

  QTemporaryDir dir;
  QImage device;
  QSizeF size;
  std::shared_ptr<Project> project;
};

void sizes(benchmark::internal::Benchmark* b) {
  for (const int scale : {1, 2})
    for (const auto& [w, h] : {std::pair{1920, 1080}, {3840, 2160}, {5120, 2880}}) b->Args({w, h, scale});
  b->ArgNames({"w", "h", "dpr"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_StillFrame(benchmark::State& state) {
  View view(state);
  for (auto _ : state) view.frame();
}
BENCHMARK(BM_StillFrame)->Apply(sizes);

// The top layer follows the pointer back and forth, so it stays on the board.
void BM_LayerDragFrame(benchmark::State& state) {
  View view(state);
  Project& p = *view.project;
  const QPointF centre(view.size.width() / 2, view.size.height() / 2);
  p.onMoveStart(MoveEvent{{0, centre}, {}, {}});
  QPointF at = centre;
  int step = 0;
  bool moved = false;  // back and forth, the layer may end where it began
  for (auto _ : state) {
    const auto before = p.layers().back()->affine().matrix();
    const QPointF d((step / 20) % 2 == 0 ? 3 : -3, (step / 7) % 2 == 0 ? 2 : -2);
    ++step;
    at += d;
    p.onMoveUpdate(MoveEvent{{0, at}, d, d});
    moved = moved || p.layers().back()->affine().matrix() != before;
    view.frame();
  }
  p.onMoveEnd(MoveEvent{{0, at}, {}, {}});
  if (step > 1 && !moved) state.SkipWithError("the drag did not move the layer");
}
BENCHMARK(BM_LayerDragFrame)->Apply(sizes);

// The board with no layer chosen, zoomed by wheel turns at the view's centre: six in, then six out.
struct WheelZoom {
  explicit WheelZoom(const benchmark::State& state) : view(state) { view.project->setCurrentLayer(0); }
  void turn() {
    Project& p = *view.project;
    const auto before = p.board()->affine().matrix();
    const double delta = (step++ / 6) % 2 == 0 ? -120 : 120;
    p.onWheelScrollEvent(PointerScrollEvent{QPointF(0, delta), QPointF(view.size.width() / 2, view.size.height() / 2)});
    zoomed = zoomed || p.board()->affine().matrix() != before;
  }
  View view;
  int step = 0;
  bool zoomed = false;
};

// A frame per wheel turn: the whole board zooms, in and out again.
void BM_WheelZoomFrame(benchmark::State& state) {
  WheelZoom zoom(state);
  for (auto _ : state) {
    zoom.turn();
    zoom.view.frame();
  }
  if (!zoom.zoomed) state.SkipWithError("the wheel did not zoom");
}
BENCHMARK(BM_WheelZoomFrame)->Apply(sizes);

// The frame after a wheel turn once the canvas settles: the changed stack painted in full.
void BM_SettledZoomFrame(benchmark::State& state) {
  WheelZoom zoom(state);
  for (auto _ : state) {
    state.PauseTiming();
    zoom.turn();
    zoom.view.frame();
    state.ResumeTiming();
    zoom.view.frame();
  }
  if (!zoom.zoomed) state.SkipWithError("the wheel did not zoom");
  if (zoom.view.project->lastFrameRough()) state.SkipWithError("the settled frame was rough");
}
BENCHMARK(BM_SettledZoomFrame)->Apply(sizes);

}  // namespace
