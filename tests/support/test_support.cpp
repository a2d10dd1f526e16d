/*
 * Helpers the tests share: paths of photos and fixtures, a way to deliver pending events without
 * waiting, and a writer of blank PNG files. The writer feeds one zero row again and again through
 * zlib and puts the compressed bytes out in chunks, so memory use doesn't grow with the height.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

QString photoPath(const QString& name) {
  const QString path = QStringLiteral(TENVO_PHOTO_DIR "/") + name;
  if (!QFileInfo::exists(path)) ADD_FAILURE() << "missing test photo " << path.toStdString() << " (run scripts/setup)";
  return path;
}

QString fixturePath(const QString& name) { return QStringLiteral(TENVO_FIXTURE_DIR "/") + name; }

void drainEvents() {
  // a few rounds: a delivered event may post the next step, as a coroutine's continuation does
  for (int i = 0; i < 4; ++i) {
    // Sent by hand because processEvents leaves deferred deletions alone when no event loop is
    // running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

namespace {

void writeChunk(QFile& file, const char type[4], const QByteArray& data) {
  char head[8];
  qToBigEndian<quint32>(quint32(data.size()), head);
  std::memcpy(head + 4, type, 4);
  file.write(head, 8);
  file.write(data);
  // The checksum covers the type and the data but not the length, so it is started on the type and
  // carried on over the data.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
  char tail[4];
  qToBigEndian<quint32>(quint32(crc), tail);
  file.write(tail, 4);
}

}  // namespace

bool writeBlankPng(const QString& path, int width, int height, int bitDepth, int colourType) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(quint32(width), ihdr.data());
  qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
  ihdr[8] = char(bitDepth);
  ihdr[9] = char(colourType);
  writeChunk(file, "IHDR", ihdr);
  // Samples are packed into whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes at depth 1,
  // and (240 + 7) / 8 = 30 in RGB at depth 8, each plus the filter byte.
  const int channels = colourType == 2 ? 3 : 1;
  // a filter byte, then the samples
  const QByteArray row(1 + (qint64(width) * channels * bitDepth + 7) / 8, '\0');
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  QByteArray out(1 << 16, Qt::Uninitialized);
  QByteArray idat;
  auto drain = [&](int flush) {
    // A full output buffer means deflate may hold more, so it is called again until room is left
    // over; by then it has also taken all the input.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
    } while (z.avail_out == 0);
    // Consecutive IDAT chunks form one compressed stream, so it may be cut at any byte.
    if (idat.size() >= (1 << 20)) {
      writeChunk(file, "IDAT", idat);
      idat.clear();
    }
  };
  for (int y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
    z.avail_in = uInt(row.size());
    drain(Z_NO_FLUSH);
  }
  z.avail_in = 0;
  drain(Z_FINISH);
  deflateEnd(&z);
  if (!idat.isEmpty()) writeChunk(file, "IDAT", idat);
  writeChunk(file, "IEND", {});
  return file.error() == QFileDevice::NoError;
}
