// The editor canvas: a drag of a 12-megapixel image layer and wheel zoom over it, the events sent to the canvas widget
// of the editor page (offscreen, 1280 × 800 window) and every frame painted at once; the time per iteration is one
// event plus the paint of its frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "bench_support.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/path_utils.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_images.h"

namespace {

// The editor page over a project made from a photo scaled to 4000 × 3000.
struct Editor {
  Editor() {
    setAppSupportPath(dir.path());
    QImage photo(benchPhotoPath("astronaut.png"));
    photo = photo.scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    project = runTask(createProjectWithImage(photo));
    project->setCurrentLayer(1);
    window.resize(1280, 800);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    page = new LayerImages(openProject());
    l->addWidget(page);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) throw std::runtime_error("editor window not exposed");
    canvas()->repaint();
  }
  ~Editor() {
    window.hide();
    setOpenProject(nullptr);
  }
  EditorPainter* canvas() const { return page->mainArea()->canvas(); }

  QTemporaryDir dir;
  std::shared_ptr<Project> project;
  QWidget window;
  LayerImages* page = nullptr;
};

void BM_WheelZoom12MP(benchmark::State& state) {
  Editor editor;
  EditorPainter* canvas = editor.canvas();
  const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
  const auto before = editor.project->layers()[1]->affine().matrix();
  int step = 0;
  for (auto _ : state) {
    // in and out again, so the zoom stays in range
    const int delta = (step++ / 10) % 2 == 0 ? 120 : -120;
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    canvas->repaint();
  }
  if (editor.project->layers()[1]->affine().matrix() == before) state.SkipWithError("the wheel did not zoom");
}
BENCHMARK(BM_WheelZoom12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pointer move of a layer drag and the paint of its frame; the pointer goes back and forth so the layer
// stays on the board.
void BM_LayerDrag12MP(benchmark::State& state) {
  Editor editor;
  EditorPainter* canvas = editor.canvas();
  const QPoint from = canvas->rect().center();
  const auto before = editor.project->layers()[1]->affine().matrix();
  QTest::mousePress(canvas, Qt::LeftButton, {}, from);
  QPoint at = from;
  int step = 0;
  for (auto _ : state) {
    const int dx = (step / 20) % 2 == 0 ? 3 : -3, dy = (step / 7) % 2 == 0 ? 2 : -2;
    ++step;
    at += QPoint(dx, dy);
    QTest::mouseMove(canvas, at);
    canvas->repaint();
  }
  // a last move away from the start, so the check below sees the drag whatever the count of iterations
  QTest::mouseMove(canvas, from + QPoint(40, 30));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(40, 30));
  QCoreApplication::processEvents();
  if (editor.project->layers()[1]->affine().matrix() == before) state.SkipWithError("the drag did not move the layer");
}
BENCHMARK(BM_LayerDrag12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
