#pragma once
// The keyed project file and the codecs of its values.
//
// A file is a sequence of records: key length (8 bytes, big-endian), the full key (UTF-8), value
// length (8 bytes, big-endian), the value. Full keys are the prefixes in force joined with "." and the
// key. Integers and colours are 8 bytes big-endian, sizes two little-endian doubles, texts raw UTF-8,
// images a 12-byte header (0, width, height as little-endian 32-bit words) and premultiplied RGBA.
//
// ByteStore is used on the UI thread only. writeBuffToFile and readBuffFormFile do their file work on
// the global thread pool and may be awaited from the UI thread.

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>

#include "storage/durable_file.h"

enum class ByteStoreMode { readOnly, writeOnly };

class ByteStore {
 public:
  // readOnly opens an existing file, read whole into memory by loadFromFile; writeOnly writes into a new
  // temporary file beside `path`, which
  // replaces `path` only when release() commits it. Throws std::runtime_error when the file can't be
  // opened or created.
  ByteStore(const QString& path, ByteStoreMode mode);
  // A writeOnly store that was not released discards its temporary file: the old file stays.
  ~ByteStore();
  ByteStore(const ByteStore&) = delete;
  ByteStore& operator=(const ByteStore&) = delete;

  // Reads a readOnly file into memory (off the UI thread) and indexes its keys; throws std::runtime_error
  // on a damaged file. Await it before the first read.
  QCoro::Task<void> loadFromFile();

  QString getPathFormKey(const QString& key) const;

  // The value's bytes; throws std::runtime_error when the key is missing or its value is damaged.
  QByteArray read(const QString& key);
  QByteArray operator[](const QString& key) { return read(key); }
  // Appends a record. A key written before throws std::logic_error; a readOnly store or a failed write
  // throws std::runtime_error, and the file then holds exactly the records written before.
  void write(const QString& key, const QByteArray& value);
  bool containsKey(const QString& key) const;
  // Every full key of the file, in no particular order.
  QStringList fullKeys() const { return _mapFilePos.keys(); }

  // Decoded reads; an error names the full key.
  qint64 readInt(const QString& key);
  bool readBool(const QString& key);
  QSizeF readSize(const QString& key);
  QColor readColor(const QString& key);
  QString readString(const QString& key);
  QCoro::Task<QImage> readImage(const QString& key);

  // Closes the file. A writeOnly store first flushes its records to disk and renames its temporary
  // file over `path`; that throws std::runtime_error on failure, leaving the old file in place.
  void release();
  // The same, renaming the temporary file to `target` instead (a writeOnly store), for a caller that
  // puts it in place itself.
  void releaseTo(const QString& target);

  ByteStoreMode mode() const { return mode_; }
  const QString& path() const { return path_; }

  // Prefixes in force, outermost first: push one before handing the store on, pop it afterwards.
  QStringList keyPrefixes;

 private:
  [[noreturn]] void fail(const QString& what) const;
  void requireOpen() const;

  QHash<QString, qint64> _mapFilePos;  // full key -> position of its value-length field
  QByteArray data_;                    // a readOnly file's content
  ByteStoreMode mode_;
  std::unique_ptr<QFile> mapFile;
  QString path_;
  qint64 writePos = 0;
  // A writeOnly store's folder and temporary file.
  Fd folder_;
  QString tmpName_;
};

struct IntToBuff {
  static QByteArray toBuffer(qint64 value);
};
struct BoolToBuff {
  static QByteArray toBuffer(bool value);
};
struct SizeToBuff {
  static QByteArray toBuffer(QSizeF size);
};
struct ColorToBuff {
  static QByteArray toBuffer(const QColor& color);
};
struct StringToBuff {
  static QByteArray toBuffer(const QString& text);
};
struct ImageToBuff {
  // Any format is converted to premultiplied RGBA. Throws std::logic_error for a null image or a side
  // above the readable limit.
  static QCoro::Task<QByteArray> toBuffer(QImage image);
  static QByteArray toBufferSync(const QImage& image);
};

// Decoders; `key` only names the value in error messages. Each throws std::runtime_error on a value
// that is too short or malformed.
struct BuffToType {
  static qint64 toInt(const QByteArray& buff, const QString& key = {});
  static bool toBool(const QByteArray& buff, const QString& key = {});
  static QSizeF toSize(const QByteArray& buff, const QString& key = {});
  static QColor toColor(const QByteArray& buff, const QString& key = {});
  static QString toUtf8Str(const QByteArray& buff, const QString& key = {});
  // A premultiplied RGBA image of the stored size; width and height must be 1..maxImageSide and the
  // value exactly 12 + 4·width·height bytes.
  static QCoro::Task<QImage> toImage(QByteArray buff, QString key = {});
  static QImage toImageSync(const QByteArray& buff, const QString& key = {});

  static constexpr quint32 maxImageSide = 65535;
};

// Reads and writes on an open file at its current position; each throws std::runtime_error when the
// file ends early or a write fails.
struct BuffOpt {
  // Both read on the calling thread.
  static qint64 readIntSync(QFile& file);
  // `size` must lie within what is left of the file.
  static QByteArray readBufferSync(QFile& file, qint64 size);
  static void writeBuffSync(QFile& file, const QByteArray& buff);
  static void writeIntSync(QFile& file, qint64 value);
};

// Writes the whole file through a temporary file in the same folder, flushed to disk and renamed over
// `path` when complete; on failure the old file is untouched and std::runtime_error is thrown.
QCoro::Task<void> writeBuffToFile(QByteArray buff, QString path);
// The whole content of a regular file; throws std::runtime_error when it can't be read.
QCoro::Task<QByteArray> readBuffFormFile(QString path);
