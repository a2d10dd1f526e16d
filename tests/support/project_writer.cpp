#include "project_writer.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TENVO_HEAP_PEAK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TENVO_HEAP_PEAK 1
#endif
#endif
#ifdef TENVO_HEAP_PEAK
// The sanitizers' allocator interface; GCC ships the functions without their header.
extern "C" {
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace {

QByteArray doubles(std::initializer_list<double> values) {
  QByteArray out(qsizetype(values.size() * 8), 0);
  char* at = out.data();
  for (const double v : values) {
    qToLittleEndian<double>(v, at);
    at += 8;
  }
  return out;
}

const QByteArray& identityMatrix() {
  static const QByteArray m = doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  return m;
}

}  // namespace

QByteArray be64(qint64 v) {
  QByteArray b(8, 0);
  qToBigEndian<qint64>(v, b.data());
  return b;
}

QByteArray storeRecord(const QByteArray& key, const QByteArray& value) {
  return be64(key.size()) + key + be64(value.size()) + value;
}

MainWriter::MainWriter(QSizeF board) { records_ += layer("board", board); }

QByteArray MainWriter::layer(const QByteArray& type, QSizeF size) {
  const QByteArray p = "layer_" + QByteArray::number(count_++);
  return storeRecord(p + ".affine", identityMatrix()) + storeRecord(p + ".visibility", QByteArray(1, 1)) +
         storeRecord(p + ".lockNf", QByteArray(1, 0)) + storeRecord(p + ".type", type) +
         storeRecord(p + ".size", doubles({size.width(), size.height()}));
}

MainWriter& MainWriter::imageFile(const QString& name, QSizeF size) {
  const QByteArray p = "layer_" + QByteArray::number(count_);
  records_ += layer("image", size) + storeRecord(p + ".imageLayer.filePath", name.toUtf8());
  return *this;
}

MainWriter& MainWriter::imageValue(const QByteArray& key, const QByteArray& value, QSizeF size) {
  const QByteArray p = "layer_" + QByteArray::number(count_);
  records_ += layer("image", size) + storeRecord(p + ".imageLayer." + key, value);
  return *this;
}

MainWriter& MainWriter::color(QColor color, QSizeF size) {
  const QByteArray p = "layer_" + QByteArray::number(count_);
  records_ += layer("color", size) + storeRecord(p + ".colorLayer.color", be64(qint64(color.rgba())));
  return *this;
}

QByteArray MainWriter::bytes() const {
  return storeRecord("ver", be64(1)) + storeRecord("layerCount", be64(count_)) + records_;
}

QByteArray imageHeader(quint32 width, quint32 height) {
  QByteArray header(12, 0);
  qToLittleEndian<quint32>(width, header.data() + 4);
  qToLittleEndian<quint32>(height, header.data() + 8);
  return header;
}

namespace {

// A zstd frame: magic, a single-segment header with an 8-byte content size, `prefix` as one raw block,
// then `zeros` bytes of zeros in run-length blocks of 128 KiB.
QByteArray frameOf(const QByteArray& prefix, quint64 zeros) {
  QByteArray frame = QByteArray::fromHex("28B52FFDE0");
  QByteArray size(8, 0);
  qToLittleEndian<quint64>(quint64(prefix.size()) + zeros, size.data());
  frame += size;
  auto blockHeader = [&](bool last, quint32 type, quint64 n) {
    const quint32 h = (last ? 1u : 0u) | (type << 1) | quint32(n << 3);
    frame += char(h & 0xFF);
    frame += char((h >> 8) & 0xFF);
    frame += char((h >> 16) & 0xFF);
  };
  if (!prefix.isEmpty()) {
    blockHeader(zeros == 0, 0, quint64(prefix.size()));
    frame += prefix;
  }
  constexpr quint64 kBlock = 128 * 1024;
  for (quint64 done = 0; done < zeros;) {
    const quint64 n = std::min(kBlock, zeros - done);
    done += n;
    blockHeader(done == zeros, 1, n);
    frame += '\0';
  }
  return frame;
}

#ifndef TENVO_HEAP_PEAK
qint64 statusKiB(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}
#endif

}  // namespace

QByteArray transparentImageFrame(quint32 width, quint32 height) {
  return frameOf(imageHeader(width, height), 4ULL * width * height);
}

QByteArray zeroFrame(quint64 size) { return frameOf({}, size); }

bool writeSparsePixelFile(const QString& path, quint32 width, quint32 height) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(imageHeader(width, height)) == 12 && f.resize(12 + 4LL * width * height);
}

#ifdef TENVO_HEAP_PEAK
namespace {

// Under a sanitizer the resident memory also holds its shadow of every byte touched (two to four times as
// much again under the thread checker) and its own records of threads and blocks, so the peak is that of the
// heap instead: the bytes held in blocks, counted through the allocator's hooks. Blocks taken before the hooks
// were installed make the count start below zero, which a rise does not see.
std::atomic<qint64> gHeapHeld{0};
std::atomic<qint64> gHeapPeak{0};

void onAlloc(const volatile void*, size_t size) {
  const qint64 held = gHeapHeld.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
  qint64 peak = gHeapPeak.load(std::memory_order_relaxed);
  while (held > peak && !gHeapPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

void onFree(const volatile void* block) {
  if (block && __sanitizer_get_ownership(block))
    gHeapHeld.fetch_sub(qint64(__sanitizer_get_allocated_size(block)), std::memory_order_relaxed);
}

}  // namespace

PeakMemory::PeakMemory() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(onAlloc, onFree) != 0;
  if (!installed) qFatal("PeakMemory: the sanitizer took no allocator hooks");
  reset();
}

void PeakMemory::reset() {
  startKiB_ = gHeapHeld.load() / 1024;
  gHeapPeak.store(gHeapHeld.load());
}

double PeakMemory::riseMiB() const { return double(gHeapPeak.load() / 1024 - startKiB_) / 1024.0; }
#else
PeakMemory::PeakMemory() { reset(); }

void PeakMemory::reset() {
  // "5" sets the high-water mark back to the memory in use now.
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
  startKiB_ = statusKiB("VmRSS:");
}

double PeakMemory::riseMiB() const { return double(statusKiB("VmHWM:") - startKiB_) / 1024.0; }
#endif
