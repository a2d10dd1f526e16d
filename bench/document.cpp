// The document: saving and reopening a project of ten 12-megapixel layers, and one frame of ten
// 2048 × 2048 layers painted into a 1920 × 1080 canvas (through the view-sized proxies).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <exception>
#include <optional>

#include "bench_support.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "run_task.h"
#include "storage/byte_store.h"
#include "storage/path_utils.h"

namespace {

// On the project's disk (the working folder), not a memory file system.
QTemporaryDir& benchDir() {
  static QTemporaryDir dir(QDir::current().filePath("document_bench_XXXXXX"));
  static bool set = [] {
    setAppSupportPath(dir.path());
    return true;
  }();
  (void)set;
  return dir;
}

QImage photoAt(int w, int h) {
  return QImage(benchPhotoPath("coffee.png"))
      .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

const QImage& twelveMegapixels() {
  static const QImage image = photoAt(4000, 3000);
  return image;
}

constexpr int kLayers = 10;
constexpr qint64 kLayerBytes = 12 + 4000LL * 3000 * 4;

std::shared_ptr<Project> tenBigLayers() {
  benchDir();
  auto p = Project::create();
  for (int i = 0; i < kLayers; ++i) p->addImageLayer(twelveMegapixels());
  return p;
}

// Ten pixel files written from the moment the images are set, then "main" and "thumb": what a user
// waits for when an edited project is saved.
void BM_SaveTenLayersWithTheirPixelFiles(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    setOpenProject(nullptr);
    QThreadPool::globalInstance()->waitForDone();
    ::sync();
    state.ResumeTiming();
    auto p = tenBigLayers();
    runTask(p->saveToProjectFile());
    state.PauseTiming();
    setOpenProject(p);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_SaveTenLayersWithTheirPixelFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The save alone once the pixel files are on disk: thumbnail, "main" and the clean-up.
void BM_SaveTenLayersFilesWritten(benchmark::State& state) {
  auto p = tenBigLayers();
  runTask(p->saveToProjectFile());
  for (auto _ : state) runTask(p->saveToProjectFile());
}
BENCHMARK(BM_SaveTenLayersFilesWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReopenTenLayers(benchmark::State& state) {
  auto p = tenBigLayers();
  runTask(p->saveToProjectFile());
  const ProjectInfo info(p->projectInfo.path);
  for (auto _ : state) {
    auto reopened = runTask(ProjectSave::loadFromProjectFile(info));
    benchmark::DoNotOptimize(reopened->layers().size());
    setOpenProject(p);
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_ReopenTenLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

// The disk's own speed for the same amount: plain writes of the ten files, each flushed to disk.
void BM_PlainWriteOfTenFiles(benchmark::State& state) {
  benchDir();
  const QImage& image = twelveMegapixels();
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i) {
      QFile f(benchDir().filePath(QString("plain-%1").arg(i)));
      f.open(QIODevice::WriteOnly | QIODevice::Truncate);
      f.write(QByteArray(12, 0));
      f.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
      f.flush();
      ::fdatasync(f.handle());
    }
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_PlainWriteOfTenFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same ten files read back plainly, for comparison with the reopen.
void BM_PlainReadOfTenFiles(benchmark::State& state) {
  auto p = tenBigLayers();
  runTask(p->saveToProjectFile());
  QStringList paths;
  for (const auto& l : p->layers())
    if (auto image = std::dynamic_pointer_cast<LayerImage>(l)) paths << image->fileFullPath();
  for (auto _ : state) {
    for (const QString& path : paths) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      benchmark::DoNotOptimize(f.readAll().size());
    }
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_PlainReadOfTenFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<Project> tenLayersOf2048() {
  benchDir();
  auto p = Project::create();
  const QImage image = photoAt(2048, 2048);
  for (int i = 0; i < kLayers; ++i) p->addImageLayer(image);
  return p;
}

void BM_FrameTenLayers1920x1080(benchmark::State& state) {
  auto p = tenLayersOf2048();
  QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  auto frame = [&] {
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    p->paintToWidget(&painter, QSizeF(1920, 1080));
  };
  frame();  // the first frame fits the board and makes the proxies
  for (auto _ : state) frame();
}
BENCHMARK(BM_FrameTenLayers1920x1080)->Unit(benchmark::kMillisecond);

// A frame after a zoom change that crosses a power of two: every layer's proxy is made again (three
// levels in turn, so the two kept per layer never hold the one needed). Time per iteration is 3 frames.
void BM_ThreeFramesRebuildingProxies(benchmark::State& state) {
  auto p = tenLayersOf2048();
  QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (const double z : {0.5, 0.5, 4.0}) {
      p->board()->scale(z, z, {.center = QPointF(960, 540)});
      canvas.fill(Qt::white);
      QPainter painter(&canvas);
      p->paintToWidget(&painter, QSizeF(1920, 1080));
    }
  }
}
BENCHMARK(BM_ThreeFramesRebuildingProxies)->Unit(benchmark::kMillisecond);

QByteArray be64(qint64 v) {
  QByteArray b(8, 0);
  qToBigEndian<qint64>(v, b.data());
  return b;
}

void appendRecord(QByteArray& out, const QByteArray& key, const QByteArray& value) {
  out += be64(key.size()) + key + be64(value.size()) + value;
}

// A project of the most layers a file may declare: the board and colour layers, each an opaque colour
// over the whole board, written as the save writes them.
ProjectInfo hundredThousandLayers() {
  static const ProjectInfo info = [] {
    benchDir();
    const QString dir = QDir(appProjectPath()).filePath("Many");
    QDir().mkpath(dir);
    QByteArray main;
    const qint64 count = Project::kMaxLayerCount;
    appendRecord(main, "ver", be64(1));
    appendRecord(main, "layerCount", be64(count));
    const QByteArray affine = AffineTransform().toBuffer();
    const QByteArray size = SizeToBuff::toBuffer(QSizeF(1920, 1080));
    for (qint64 i = 0; i < count; ++i) {
      const QByteArray p = "layer_" + QByteArray::number(i);
      appendRecord(main, p + ".affine", affine);
      appendRecord(main, p + ".visibility", BoolToBuff::toBuffer(true));
      appendRecord(main, p + ".lockNf", BoolToBuff::toBuffer(false));
      appendRecord(main, p + ".type", i == 0 ? "board" : "color");
      appendRecord(main, p + ".size", size);
      if (i > 0)
        appendRecord(main, p + ".colorLayer.color", ColorToBuff::toBuffer(QColor::fromHsv(int(i % 360), 200, 200)));
    }
    QFile f(dir + "/main");
    f.open(QIODevice::WriteOnly);
    f.write(main);
    QFile t(dir + "/thumb");
    t.open(QIODevice::WriteOnly);
    t.write(ImageToBuff::toBufferSync(QImage(200, 112, QImage::Format_RGBA8888_Premultiplied)));
    return ProjectInfo(dir);
  }();
  return info;
}

void BM_LoadHundredThousandLayers(benchmark::State& state) {
  const ProjectInfo info = hundredThousandLayers();
  for (auto _ : state) {
    auto p = runTask(ProjectSave::loadFromProjectFile(info));
    benchmark::DoNotOptimize(p->layers().size());
    state.PauseTiming();
    setOpenProject(nullptr);
    p.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadHundredThousandLayers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FirstFrameOfHundredThousandLayers(benchmark::State& state) {
  const ProjectInfo info = hundredThousandLayers();
  auto p = runTask(ProjectSave::loadFromProjectFile(info));
  QImage canvas(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    p->onChangeWindowSize();
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    p->paintToWidget(&painter, QSizeF(1920, 1080));
  }
  setOpenProject(nullptr);
}
BENCHMARK(BM_FirstFrameOfHundredThousandLayers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
