#pragma once
// Builds project files by hand, for tests that need damaged or hostile ones: "main" records, pixel files,
// compressed image values that inflate far beyond their size, and the process's peak memory to check
// what reading them cost.

#include <QByteArray>
#include <QColor>
#include <QSizeF>
#include <QString>

QByteArray be64(qint64 v);
// One record of "main": key length, key, value length, value (lengths big-endian).
QByteArray storeRecord(const QByteArray& key, const QByteArray& value);

// A "main" in the making: layer 0 is the board, the others follow in the order they are added.
class MainWriter {
 public:
  explicit MainWriter(QSizeF board);
  // An image layer naming the pixel file `name`.
  MainWriter& imageFile(const QString& name, QSizeF size = QSizeF(2, 1));
  // An image layer holding `value` under `key` ("image" or "imageCompress").
  MainWriter& imageValue(const QByteArray& key, const QByteArray& value, QSizeF size = QSizeF(2, 1));
  MainWriter& color(QColor color, QSizeF size = QSizeF(2, 1));
  QByteArray bytes() const;

 private:
  QByteArray layer(const QByteArray& type, QSizeF size);
  QByteArray records_;
  qint64 count_ = 0;
};

// The 12-byte header of an image value or pixel file.
QByteArray imageHeader(quint32 width, quint32 height);
// A zstd frame of a transparent width × height image value, in run-length blocks: about 30 bytes for each
// megabyte it inflates to, and nothing of that size is ever held while it is made.
QByteArray transparentImageFrame(quint32 width, quint32 height);
// A zstd frame declaring `size` zero bytes (no image header), the same way.
QByteArray zeroFrame(quint64 size);
// Writes a pixel file of width × height whose pixels are a hole: a few bytes on disk. False on failure.
bool writeSparsePixelFile(const QString& path, quint32 width, quint32 height);

// Peak resident memory of this process since the last reset (the kernel's high-water mark); under a sanitizer,
// whose shadow memory would swamp it, the peak of the bytes held on the heap.
class PeakMemory {
 public:
  // Starts measuring from the memory in use now.
  PeakMemory();
  void reset();
  // How far the peak rose above the memory in use at the reset, in MiB.
  double riseMiB() const;

 private:
  qint64 startKiB_ = 0;
};
