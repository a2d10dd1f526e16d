#include "project_writer.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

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

qint64 statusKiB(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
  }
  return 0;
}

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

PeakMemory::PeakMemory() { reset(); }

void PeakMemory::reset() {
  // "5" sets the high-water mark back to the memory in use now.
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
  startKiB_ = statusKiB("VmRSS:");
}

double PeakMemory::riseMiB() const { return double(statusKiB("VmHWM:") - startKiB_) / 1024.0; }
