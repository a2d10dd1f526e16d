// Opening a project of many colour layers as a user does: the project read, the editor page shown and
// painted, its canvas painted again at rest, and the layers panel opened over it. The argument is the number of layers
// above the board, up to the most a project may hold.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <map>

#include "bench_support.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "project_writer.h"
#include "run_task.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_images.h"
#include "ui/layer_images/layers_panel.h"
#include "utils/path_utils.h"

namespace {

// On the project's disk (the working folder), not a memory file system.
QTemporaryDir& benchDir() {
  static QTemporaryDir dir(QDir::current().filePath("editor_open_bench_XXXXXX"));
  static bool set = [] {
    setAppSupportPath(dir.path());
    return true;
  }();
  (void)set;
  return dir;
}

// A saved project of `layers` colour layers over a 1920 × 1080 board, written once per count.
ProjectInfo colourLayers(int layers) {
  static std::map<int, ProjectInfo> made;
  if (auto it = made.find(layers); it != made.end()) return it->second;
  benchDir();
  const QString dir = QDir(appProjectPath()).filePath(QString("Colours%1").arg(layers));
  QDir().mkpath(dir);
  const QSizeF board(1920, 1080);
  MainWriter main(board);
  for (int i = 0; i < layers; ++i) main.color(QColor::fromHsv(i % 360, 200, 200), board);
  QFile f(dir + "/main");
  f.open(QIODevice::WriteOnly);
  f.write(main.bytes());
  f.close();
  return made.emplace(layers, ProjectInfo(dir)).first->second;
}

// Runs the events until `done` holds.
template <typename F>
void runUntil(F done) {
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Editor {
  Editor() {
    window.resize(1280, 720);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    page = new LayerImages(openProject());
    l->addWidget(page);
    window.show();
    EditorPainter* canvas = page->mainArea()->canvas();
    runUntil([&] { return canvas->paintCount() > 0; });
  }
  QWidget window;
  LayerImages* page;
};

void closeProject() {
  setOpenProject(nullptr);
  QApplication::processEvents();
}

// The layer counts, up to the most a project may hold, in milliseconds of real time.
void layerCounts(benchmark::internal::Benchmark* b) {
  b->Arg(2000)->Arg(20000)->Arg(Project::kMaxLayerCount - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Opens the project in an editor once per iteration; `timed` says whether opening counts, `whileOpen` runs
// (timed) with the editor open.
template <typename F>
void eachOpening(benchmark::State& state, bool timed, F whileOpen) {
  const ProjectInfo info = colourLayers(int(state.range(0)));
  for (auto _ : state) {
    if (!timed) state.PauseTiming();
    runTask(createProjectWithFile(info));
    {
      Editor editor;
      if (!timed) state.ResumeTiming();
      whileOpen(editor);
      state.PauseTiming();
    }
    closeProject();
    state.ResumeTiming();
  }
}

// From the saved files to the first painting of the editor page.
void BM_OpenEditorOfColourLayers(benchmark::State& state) {
  eachOpening(state, true, [](Editor& editor) { benchmark::DoNotOptimize(editor.page); });
}
BENCHMARK(BM_OpenEditorOfColourLayers)->Apply(layerCounts)->Iterations(2);

// The canvas painted once more at rest, after the first frame: the stack in full, nothing left out.
void BM_SecondFrameOfColourLayers(benchmark::State& state) {
  eachOpening(state, false, [](Editor& editor) { editor.page->mainArea()->canvas()->repaint(); });
}
BENCHMARK(BM_SecondFrameOfColourLayers)->Apply(layerCounts)->Iterations(2);

// The toggle pressed in an open editor whose canvas is at rest, until the panel has painted.
void BM_OpenLayersPanelOfColourLayers(benchmark::State& state) {
  const ProjectInfo info = colourLayers(int(state.range(0)));
  runTask(createProjectWithFile(info));
  {
    Editor editor;
    editor.page->mainArea()->canvas()->repaint();
    LayersCtrlWidget* ctrl = editor.page->mainArea()->strip()->layersCtrl();
    for (auto _ : state) {
      ctrl->setShown(true);
      QApplication::processEvents();
      ctrl->panel()->repaint();
      state.PauseTiming();
      ctrl->setShown(false);
      runUntil([&] { return !ctrl->panel()->isVisible(); });
      state.ResumeTiming();
    }
  }
  closeProject();
}
BENCHMARK(BM_OpenLayersPanelOfColourLayers)->Apply(layerCounts)->Iterations(3);

}  // namespace
