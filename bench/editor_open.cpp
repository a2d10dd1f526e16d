// Opening a project of many colour layers as a user does: the project read, the editor page shown and
// painted, its canvas painted again at rest, and the layers panel opened over it. The argument is the number of layers
// above the board, up to the most a project may hold. And opening a project of pictures that take a share of what a
// project may hold, with the time and the peak of memory it took beside its pixels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "bench_support.h"
#include "draw_engine/layer/layer_load.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "project_writer.h"
#include "run_task.h"
#include "storage/byte_store.h"
#include "storage/path_utils.h"
#include "ui/layer_images/canvas_bottom.h"
#include "ui/layer_images/editor_main_area.h"
#include "ui/layer_images/layer_images.h"
#include "ui/layer_images/layers_panel.h"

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

// The layers of the picture projects: as many as the project that showed what grows faster than the pixels.
constexpr int kPictureLayers = 268;

// A saved project of kPictureLayers translucent pictures that together take 1/`fraction` of the budget, each on the
// board where it was put, written once per fraction.
ProjectInfo pictureLayers(int fraction) {
  static std::map<int, ProjectInfo> made;
  if (auto it = made.find(fraction); it != made.end()) return it->second;
  benchDir();
  const qint64 perLayer = LayerLoad::budgetPixels() / fraction / kPictureLayers;
  const int side = int(std::sqrt(double(perLayer)));
  const QString dir = QDir(appProjectPath()).filePath(QString("Pictures%1").arg(fraction));
  QDir().mkpath(dir + "/LayerImage");
  const QSizeF board(side * 2, side * 2);
  MainWriter main(board);
  QImage picture(side, side, QImage::Format_RGBA8888_Premultiplied);
  for (int i = 0; i < kPictureLayers; ++i) {
    for (int y = 0; y < side; ++y) {
      uchar* line = picture.scanLine(y);
      for (int x = 0; x < side; ++x) {
        // translucent, premultiplied: every layer shows, none is left out of a frame
        line[4 * x] = uchar((x + i) % 200);
        line[4 * x + 1] = uchar((y * 3 + i) % 200);
        line[4 * x + 2] = uchar(((x ^ y) + 7 * i) % 200);
        line[4 * x + 3] = 200;
      }
    }
    const QString name = uuidText();
    QFile f(dir + "/LayerImage/" + name);
    f.open(QIODevice::WriteOnly);
    f.write(ImageToBuff::toBufferSync(picture));
    main.imageFile(name, QSizeF(side, side));
  }
  QFile f(dir + "/main");
  f.open(QIODevice::WriteOnly);
  f.write(main.bytes());
  f.close();
  return made.emplace(fraction, ProjectInfo(dir)).first->second;
}

// From the saved files to the editor page painted in full at rest, a project of 1/`fraction` of the budget.
// Prints the time, and the peak of memory against the pixels' own bytes.
void BM_OpenEditorOfPictures(benchmark::State& state) {
  const int fraction = int(state.range(0));
  const ProjectInfo info = pictureLayers(fraction);
  const qint64 perLayer = LayerLoad::budgetPixels() / fraction / kPictureLayers;
  const qint64 side = qint64(std::sqrt(double(perLayer)));
  const double rawMiB = double(side * side * 4 * kPictureLayers) / (1 << 20);
  double peakMiB = 0;
  for (auto _ : state) {
    PeakMemory peak;
    QElapsedTimer clock;
    clock.start();
    runTask(createProjectWithFile(info));
    state.counters["read_s"] = double(clock.elapsed()) / 1000;
    {
      Editor editor;
      editor.page->mainArea()->canvas()->repaint();
      state.counters["open_s"] = double(clock.elapsed()) / 1000;
      peakMiB = peak.riseMiB();
      state.PauseTiming();
    }
    closeProject();
    state.ResumeTiming();
  }
  state.counters["layers"] = kPictureLayers;
  state.counters["raw_MiB"] = rawMiB;
  state.counters["peak_MiB"] = peakMiB;
  state.counters["peak_per_raw"] = peakMiB / rawMiB;
}
BENCHMARK(BM_OpenEditorOfPictures)->Arg(8)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
