// Project file store: image values of a 12-megapixel layer through the codecs, whole-file helpers and
// ByteStore, against a plain write + fdatasync of the same bytes as the disk's own speed.
#include "storage/byte_store.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "bench_support.h"

namespace {

const QImage& bigImage() {
  static const QImage image = QImage(benchPhotoPath("coffee.png"))
                                  .scaled(4000, 3000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  return image;
}

// Encoded on the first call and kept. Its size is the byte count behind every rate in these
// benchmarks, so codec, file and store figures compare directly with the plain write.
const QByteArray& bigValue() {
  static const QByteArray value = ImageToBuff::toBufferSync(bigImage());
  return value;
}

// On the project's disk (the working folder), not a memory file system.
QTemporaryDir& benchDir() {
  static QTemporaryDir dir(QDir::current().filePath("byte_store_bench_XXXXXX"));
  return dir;
}

void BM_ImageToBuff(benchmark::State& state) {
  const QImage& image = bigImage();
  for (auto _ : state) benchmark::DoNotOptimize(ImageToBuff::toBufferSync(image));
  // The loop is over by now, so if this call is the first to build the value, that encoding stays
  // out of the timing.
  state.SetBytesProcessed(state.iterations() * bigValue().size());
}
BENCHMARK(BM_ImageToBuff)->Unit(benchmark::kMillisecond);

void BM_BuffToImage(benchmark::State& state) {
  const QByteArray& value = bigValue();
  for (auto _ : state) benchmark::DoNotOptimize(BuffToType::toImageSync(value));
  state.SetBytesProcessed(state.iterations() * value.size());
}
BENCHMARK(BM_BuffToImage)->Unit(benchmark::kMillisecond);

// The baseline for the file benchmarks. It is measured in real time, since a thread waiting for
// the disk uses hardly any CPU time.
void BM_PlainWriteAndSync(benchmark::State& state) {
  const QByteArray& value = bigValue();
  const QString path = benchDir().filePath("plain");
  for (auto _ : state) {
    QFile f(path);
    // A short write counts as a failure too. SkipWithError does not leave the loop by itself,
    // hence the break.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(value) != value.size()) {
      state.SkipWithError("write failed");
      break;
    }
    // fdatasync covers only what the kernel already has, so QFile's own buffer must be emptied
    // first.
    f.flush();
    ::fdatasync(f.handle());
  }
  state.SetBytesProcessed(state.iterations() * value.size());
}
BENCHMARK(BM_PlainWriteAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBuffToFile(benchmark::State& state) {
  const QByteArray& value = bigValue();
  const QString path = benchDir().filePath("pixels");
  // Blocks until the coroutine has finished, so each iteration times one complete write.
  for (auto _ : state) QCoro::waitFor(writeBuffToFile(value, path));
  state.SetBytesProcessed(state.iterations() * value.size());
}
BENCHMARK(BM_WriteBuffToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBuffFormFile(benchmark::State& state) {
  const QString path = benchDir().filePath("pixels");
  // Written here, outside the timing, so that this benchmark also works when a filter selects it
  // alone. The reads follow a fresh write and can be served from the page cache, so they need not
  // show the disk's speed.
  QCoro::waitFor(writeBuffToFile(bigValue(), path));
  for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(readBuffFormFile(path)));
  state.SetBytesProcessed(state.iterations() * bigValue().size());
}
BENCHMARK(BM_ReadBuffFormFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A store with a few small records and one inline 12-megapixel image, written and committed.
void writeStore(const QString& path) {
  ByteStore store(path, ByteStoreMode::writeOnly);
  store.write("ver", IntToBuff::toBuffer(1));
  store.write("layerCount", IntToBuff::toBuffer(2));
  // Applies to the writes after it: "ver" and "layerCount" went in before, while "image" is later
  // read back as "layer_1.imageLayer.image".
  store.keyPrefixes = {"layer_1", "imageLayer"};
  store.write("image", bigValue());
  store.release();
}

void BM_StoreWrite(benchmark::State& state) {
  const QString path = benchDir().filePath("main");
  for (auto _ : state) writeStore(path);
  // Counts the image value alone; the two small records are left out of the rate.
  state.SetBytesProcessed(state.iterations() * bigValue().size());
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreOpenAndRead(benchmark::State& state) {
  const QString path = benchDir().filePath("main");
  writeStore(path);
  for (auto _ : state) {
    // A new store in each iteration, so every round pays for opening and loading again. The load
    // is awaited before the read, which looks the image up by its full key, prefixes joined with
    // dots.
    ByteStore store(path, ByteStoreMode::readOnly);
    QCoro::waitFor(store.loadFromFile());
    benchmark::DoNotOptimize(store.read("layer_1.imageLayer.image"));
    store.release();
  }
  state.SetBytesProcessed(state.iterations() * bigValue().size());
}
BENCHMARK(BM_StoreOpenAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
