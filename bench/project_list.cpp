// The project list with 10 000 saved projects: from the list's construction to its first frame on screen, with the
// memory that took, and one project's deletion from the shown list.
#include "ui/initpage/project_list.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

#include "bench_support.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "platform/preference_store.h"
#include "project_writer.h"
#include "run_task.h"
#include "storage/path_utils.h"

namespace {

constexpr int kProjects = 10'000;

QTemporaryDir& benchDir() { return benchSupportDir("project_list_bench_XXXXXX"); }

// Hard links of one saved project's files: a real folder each, and little disk.
void linkTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (f.isDir()) {
      linkTree(f.filePath(), to + "/" + f.fileName());
    } else {
      ::link(QFile::encodeName(f.filePath()).constData(), QFile::encodeName(to + "/" + f.fileName()).constData());
    }
  }
}

void makeProjects() {
  static bool made = false;
  if (made) return;
  made = true;
  benchDir();
  QImage photo(640, 480, QImage::Format_RGBA8888_Premultiplied);
  photo.fill(QColor(30, 120, 200));
  runTask(createProjectWithImage(photo));
  runTask(openProject()->saveToProjectFile());
  const QString first = openProject()->projectInfo.path;
  setOpenProject(nullptr);
  for (int i = 1; i < kProjects; ++i)
    linkTree(first, QDir(appProjectPath()).filePath(QStringLiteral("Copy-%1").arg(i)));
}

void settle() {
  QThreadPool::globalInstance()->waitForDone();
  QApplication::processEvents();
}

void BM_ProjectList10000Shown(benchmark::State& state) {
  makeProjects();
  double peakMiB = 0;
  for (auto _ : state) {
    PeakMemory peak;
    auto window = std::make_unique<QWidget>();
    window->resize(900, 1000);
    auto* list = new ProjectList(window.get());
    list->resize(900, 1000);
    window->show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(list->cards().size());
    state.PauseTiming();
    // the thumbnails of the cards in view arrive after the first frame
    settle();
    peakMiB = std::max(peakMiB, peak.riseMiB());
    if (list->projectInfoList().size() != size_t(kProjects)) state.SkipWithError("not all projects listed");
    window.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peakMiB;
}
BENCHMARK(BM_ProjectList10000Shown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One deletion from the list shown: the folder goes and the list follows, at the top and deep in it.
void BM_ProjectList10000Delete(benchmark::State& state) {
  makeProjects();
  QWidget window;
  window.resize(900, 1000);
  auto* list = new ProjectList(&window);
  list->resize(900, 1000);
  window.show();
  settle();
  int at = 0;
  for (auto _ : state) {
    const ProjectInfo doomed = list->projectInfoList()[size_t(at)];
    runTask(doomed.remove());
    list->onProjectRemoved(doomed.fsPath());
    QApplication::processEvents();
    at = at == 0 ? int(list->projectInfoList().size()) / 2 : 0;
  }
  settle();
}
BENCHMARK(BM_ProjectList10000Delete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
