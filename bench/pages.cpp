// The pages around the editor: the project list with 200 saved projects, a batch of twenty 12-megapixel
// photos against twenty bare removals of the same photos, and the export of a 12-megapixel project in each
// format beside the bare encode of the same pixels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "batch/batch_project.h"
#include "bench_support.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "kesta/image_background_remove.h"
#include "platform/preference_store.h"
#include "run_task.h"
#include "storage/path_utils.h"
#include "ui/common/pickers.h"
#include "ui/export_image/export_image.h"
#include "ui/initpage/project_list.h"

namespace {

QTemporaryDir& benchDir() { return benchSupportDir("pages_bench_XXXXXX"); }

QImage photoAt(int w, int h) {
  return QImage(benchPhotoPath("coffee.png"))
      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

void copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (f.isDir()) {
      copyTree(f.filePath(), to + "/" + f.fileName());
    } else {
      QFile::copy(f.filePath(), to + "/" + f.fileName());
    }
  }
}

// 200 saved projects of a 1024 × 768 picture each.
void makeProjects() {
  static bool made = false;
  if (made) return;
  made = true;
  benchDir();
  runTask(createProjectWithImage(photoAt(1024, 768)));
  runTask(openProject()->saveToProjectFile());
  const QString first = openProject()->projectInfo.path;
  setOpenProject(nullptr);
  for (int i = 1; i < 200; ++i) copyTree(first, QDir(appProjectPath()).filePath(QStringLiteral("Copy-%1").arg(i)));
}

// From the list's construction to its first frame on screen; thumbnails arrive after.
void BM_ProjectList200(benchmark::State& state) {
  makeProjects();
  for (auto _ : state) {
    QWidget window;
    window.resize(900, 1000);
    auto* list = new ProjectList(&window);
    list->resize(900, 1000);
    window.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(list->cards().size());
    state.PauseTiming();
    if (list->projectInfoList().size() != 200) state.SkipWithError("not 200 projects");
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProjectList200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Twenty 4000 × 3000 JPEG photos on disk.
QStringList twentyPhotos() {
  static QStringList paths;
  if (!paths.isEmpty()) return paths;
  benchDir();
  const QImage photo = photoAt(4000, 3000);
  QDir().mkpath(benchDir().filePath("photos"));
  for (int i = 0; i < 20; ++i) {
    const QString p = benchDir().filePath(QStringLiteral("photos/p%1.jpg").arg(i));
    photo.save(p, "JPEG", 92);
    paths << p;
  }
  return paths;
}

// Twenty removals at full size of the decoded photos, twenty removals of a photo at the network's side (the bare
// forward and little else), then the batch over the same files, then the twenty bare forwards again, in one run. The
// batch is set against the mean of the forwards before and after it: this machine's speed drifts over a minute.
void BM_BatchAgainstBareRemovals(benchmark::State& state) {
  const QStringList files = twentyPhotos();
  const QString out = benchDir().filePath("out");
  QDir().mkpath(out);
  BatchProject::setSaveDirectory(out);
  std::vector<QImage> decoded;
  for (const QString& f : files)
    decoded.push_back(decodeFitting(
        [&] {
          QFile file(f);
          file.open(QIODevice::ReadOnly);
          return file.readAll();
        }(),
        std::nullopt, std::nullopt));
  const QImage netSide = decoded.front().scaled(1024, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // the model is parsed once before any is timed
  runTask(imageBackgroundRemove(decoded.front(), true));
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    for (const QImage& image : decoded) benchmark::DoNotOptimize(runTask(imageBackgroundRemove(image, true)));
    const double bare = t.elapsed() / 1000.0;
    const auto twentyForwards = [&] {
      QElapsedTimer f;
      f.start();
      for (int i = 0; i < 20; ++i) benchmark::DoNotOptimize(runTask(imageBackgroundRemove(netSide, false)));
      return f.elapsed() / 1000.0;
    };
    const double forwardsBefore = twentyForwards();
    t.restart();
    auto job = BatchProject::create();
    std::vector<ImageProcessFilePtr> inputs;
    for (const QString& f : files) inputs.push_back(ImageProcessFile::fromPlatformFile(f));
    // an event loop, as the program's: it wakes at each of the batch's hand-overs instead of polling
    QEventLoop loop;
    const ListenerHandle ended = job->runningNt.addListener([&] {
      if (!job->running()) loop.quit();
    });
    job->addImages(std::move(inputs));
    if (job->running()) loop.exec();
    const double batch = t.elapsed() / 1000.0;
    const double forwardsAfter = twentyForwards();
    const double forwards = (forwardsBefore + forwardsAfter) / 2;
    int failed = 0;
    for (const auto& r : job->processedList) failed += r->failed();
    if (failed) state.SkipWithError("a file of the batch failed");
    state.counters["bare_s"] = bare;
    state.counters["batch_s"] = batch;
    state.counters["ratio"] = batch / bare;
    state.counters["forwards_before_s"] = forwardsBefore;
    state.counters["forwards_after_s"] = forwardsAfter;
    state.counters["ratio_forwards"] = batch / forwards;
  }
}
BENCHMARK(BM_BatchAgainstBareRemovals)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

std::shared_ptr<Project> exportProject() {
  static std::shared_ptr<Project>& project = []() -> std::shared_ptr<Project>& {
    runTask(createProjectWithImage(photoAt(4000, 3000)));
    return heldForTheRun<std::shared_ptr<Project>>(openProject());
  }();
  return project;
}

// Render, encode and write a project of one 12-megapixel photo on a 4000 × 3000 board.
void BM_Export12MP(benchmark::State& state) {
  benchDir();
  const auto format = static_cast<ExportImageFormat>(state.range(0));
  const std::shared_ptr<Project> project = exportProject();
  ImageSaveParam param;
  param.format = format;
  param.size = QSizeF(4000, 3000);
  const QString path = benchDir().filePath("export" + getImageFormatSuffix(format));
  for (auto _ : state) runTask(exportProjectImage(project, param, path));
  state.SetLabel(enumName(format).toStdString());
}

// The encoder alone on the pixels of that export, already in the layout it reads (BGR for JPEG, BGRA for the
// others), with the parameters the export gives it.
void BM_BareEncode12MP(benchmark::State& state) {
  benchDir();
  const auto format = static_cast<ExportImageFormat>(state.range(0));
  const bool jpeg = format == ExportImageFormat::JPEG;
  const QImage painted = exportProject()->genImageSync(QSizeF(4000, 3000), jpeg);
  const cv::Mat rgba(painted.height(), painted.width(), CV_8UC4, const_cast<uchar*>(painted.constBits()),
                     size_t(painted.bytesPerLine()));
  cv::Mat pixels;
  cv::cvtColor(rgba, pixels, jpeg ? cv::COLOR_RGBA2BGR : cv::COLOR_RGBA2BGRA);  // the photo is opaque
  const int quality = kExportQuality.whole(kExportQuality.defaultValue);
  const std::string ext = jpeg ? ".jpg" : format == ExportImageFormat::PNG ? ".png" : ".webp";
  std::vector<int> params;
  if (jpeg) params = {cv::IMWRITE_JPEG_QUALITY, quality};
  if (format == ExportImageFormat::WEBP) params = {cv::IMWRITE_WEBP_QUALITY, quality};
  std::vector<uchar> out;
  for (auto _ : state) {
    cv::imencode(ext, pixels, out, params);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(enumName(format).toStdString());
}

// The export and its bare encode, each in the three formats, so that the two are read side by side.
void inEachFormat(benchmark::internal::Benchmark* b) {
  b->Arg(int(ExportImageFormat::PNG))
      ->Arg(int(ExportImageFormat::WEBP))
      ->Arg(int(ExportImageFormat::JPEG))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(3);
}
BENCHMARK(BM_Export12MP)->Apply(inEachFormat);
BENCHMARK(BM_BareEncode12MP)->Apply(inEachFormat);

}  // namespace
