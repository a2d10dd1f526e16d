/*
 * Stores keyed values in one file and reads them back, with converters between typed values and
 * bytes. A record is an 8-byte big-endian key length, the UTF-8 key, an 8-byte value length and
 * the value; _mapFilePos maps a full key to the offset of its value length. A read-only store
 * needs loadFromFile() first, which holds the file in memory and scans it into that index. A
 * write-only store appends to a temporary file and reaches the target only in releaseTo(); dropped
 * without release, it leaves the target as it was.
 */
#include "storage/byte_store.h"

#include <unistd.h>

#include <QCoroFuture>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "storage/file_ops.h"
#include "storage/pixel_header.h"
#include "threads/pool.h"

namespace {

// Real keys are a few dozen bytes; a longer one means a damaged or hostile file.
constexpr qint64 kMaxKeyLength = 4096;

[[noreturn]] void throwRuntime(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

QString valueName(const QString& key) {
  // Only a null key means that no name was given; an empty one is still quoted.
  return key.isNull() ? QStringLiteral("value") : QStringLiteral("value of ") + quoted(key);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  // keys are nearly always plain ASCII, which needs no decoder
  if (std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; }))
    return QString::fromLatin1(bytes);
  // Stateless makes a character cut off at the end an error; otherwise the decoder would hold its
  // bytes back and wait for more.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

// A new temporary file beside `path`, created exclusively so that nothing already there is reused; the folder
// stays open for the commit.
std::unique_ptr<QFile> createTempBeside(const QString& path, Fd* folder, QString* tmpName, QString* error) {
  const QFileInfo info(path);
  FileFault fault;
  *folder = openFolder(info.absolutePath(), &fault);
  // A missing folder is reported as a failure to create, since the caller asked for a new file and
  // not for an existing one.
  if (!*folder) {
    *error = (fault.kind == FileFault::Kind::missing ? FileFault{FileFault::Kind::create, info.absolutePath(), ENOENT}
                                                     : fault)
                 .text();
    return nullptr;
  }
  durable::Failure failure;
  Fd fd = durable::createTemp(folder->get(), info.absolutePath(), info.fileName(), tmpName, &failure);
  if (!fd) {
    *error = FileFault{FileFault::Kind::create, info.absolutePath(), failure.err}.text();
    return nullptr;
  }
  auto file = std::make_unique<QFile>();
  if (!file->open(fd.get(), QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
    *error = FileFault{FileFault::Kind::create, info.absolutePath(), EIO}.text();
    ::unlinkat(folder->get(), QFile::encodeName(*tmpName).constData(), 0);
    return nullptr;
  }
  // The QFile closes the descriptor from here on (AutoCloseHandle), so fd has to let go of it or
  // it would be closed twice.
  fd.release();
  return file;
}

FileFault writeWholeFile(const QByteArray& buff, const QString& path) {
  const QFileInfo info(path);
  const QByteArrayView parts[] = {buff};
  return writeFileIn(info.absolutePath(), info.fileName(), parts);
}

// Why `path` can't be opened for reading as a regular file, or empty. A FIFO or a device would block or
// never end, so only regular files (or links to them) are read.
QString notRegularFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("can't read %1: no such file").arg(path);
  if (!info.isFile()) return QStringLiteral("can't read %1: not a regular file").arg(path);
  return {};
}

// Lets a pool job hand a failure back as text, to be thrown by the coroutine that awaits it. An
// empty error means success.
struct ReadResult {
  QByteArray bytes;
  QString error;
};

ReadResult readWholeFile(const QString& path) {
  if (QString error = notRegularFile(path); !error.isEmpty()) return {{}, error};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, QStringLiteral("can't read %1: %2").arg(path, file.errorString())};
  QByteArray bytes;
  try {
    bytes.resize(file.size());
  } catch (const std::bad_alloc&) {
    return {{}, QStringLiteral("can't read %1: %2 bytes don't fit in memory").arg(path).arg(file.size())};
  }
  const qint64 n = file.read(bytes.data(), bytes.size());
  if (n < 0) return {{}, QStringLiteral("can't read %1: %2").arg(path, file.errorString())};
  // The file may have shrunk since its size was taken; only the bytes really read are kept. Bytes
  // added after that moment aren't read.
  bytes.truncate(n);
  return {bytes, {}};
}

}  // namespace

ByteStore::ByteStore(const QString& path, ByteStoreMode mode) : mode_(mode), path_(path) {
  if (mode == ByteStoreMode::readOnly) {
    if (QString error = notRegularFile(path); !error.isEmpty()) throwRuntime(error);
    mapFile = std::make_unique<QFile>(path);
    if (!mapFile->open(QIODevice::ReadOnly))
      throwRuntime(QStringLiteral("can't open %1: %2").arg(path, mapFile->errorString()));
  } else {
    QString error;
    // The target itself isn't opened, so an existing file there stays complete while the new one
    // is being written.
    mapFile = createTempBeside(path, &folder_, &tmpName_, &error);
    if (!mapFile) throwRuntime(error);
  }
}

ByteStore::~ByteStore() {
  // releaseTo() takes mapFile away, so a store that still has one was never released. For a
  // write-only store that means giving up: the temporary file is deleted and the target stays
  // untouched.
  if (!mapFile) return;
  if (mode_ == ByteStoreMode::writeOnly) {
    mapFile->close();
    ::unlinkat(folder_.get(), QFile::encodeName(tmpName_).constData(), 0);
  } else {
    mapFile->close();
  }
}

void ByteStore::fail(const QString& what) const { throwRuntime(QStringLiteral("%1 in %2").arg(what, path_)); }

void ByteStore::requireOpen() const {
  if (!mapFile) throw std::logic_error("ByteStore used after release");
}

QCoro::Task<void> ByteStore::loadFromFile() {
  requireOpen();
  if (mode_ != ByteStoreMode::readOnly) co_return;
  // The job works on this raw pointer, so the store must not be released or destroyed before the
  // await is over.
  QFile* file = mapFile.get();
  tenvo::PoolFuture<ReadResult> job = tenvo::runOnPool([file] {
    ReadResult result;
    try {
      result.bytes.resize(file->size());
    } catch (const std::bad_alloc&) {
      result.error = QStringLiteral("%1 bytes don't fit in memory").arg(file->size());
      return result;
    }
    // A short read is an error here, unlike in readWholeFile, because the scan below needs every
    // record whole.
    if (!file->seek(0) || file->read(result.bytes.data(), result.bytes.size()) != result.bytes.size())
      result.error = QStringLiteral("can't read: ") + file->errorString();
    return result;
  });
  ReadResult read = co_await job;
  if (!read.error.isEmpty()) fail(read.error);
  const QByteArray& data = read.bytes;
  const char* bytes = data.constData();
  const qint64 length = data.size();
  qint64 pos = 0;
  QHash<QString, qint64> index;
  // A 4800-byte file reserves 100 entries. The cap of 2097152 keeps a file that is large because
  // of its values from claiming a huge table up front.
  index.reserve(qsizetype(std::min<qint64>(length / 48, 1 << 21)));  // a record is about 48 bytes
  while (pos < length) {
    // Lengths are checked against the bytes left, never as pos plus length, because a damaged
    // length near the top of the 64-bit range would overflow that sum.
    if (length - pos < 8) fail(QStringLiteral("file ends inside a key length at offset %1").arg(pos));
    const qint64 keyLength = qFromBigEndian<qint64>(bytes + pos);
    pos += 8;
    if (keyLength < 0 || keyLength > kMaxKeyLength || keyLength > length - pos)
      fail(QStringLiteral("bad key length %1 at offset %2").arg(keyLength).arg(pos - 8));
    // fromRawData makes no copy; that is fine because the decoded key has its own memory and the
    // bytes outlive the call.
    const std::optional<QString> key = decodeUtf8(QByteArray::fromRawData(bytes + pos, keyLength));
    if (!key) fail(QStringLiteral("key at offset %1 is not valid UTF-8").arg(pos));
    pos += keyLength;
    if (length - pos < 8) fail(QStringLiteral("file ends inside the value length of ") + quoted(*key));
    // The offset is that of the value length, not of the value. A first record with the key "a.b"
    // and an 8-byte value has its key at 8, its value length at 11 and its value at 19, and the
    // next record starts at 27.
    index.insert(*key, pos);  // a repeated key keeps its last record
    const qint64 valueLength = qFromBigEndian<qint64>(bytes + pos);
    pos += 8;
    if (valueLength < 0 || valueLength > length - pos)
      fail(QStringLiteral("%1 has length %2 but %3 bytes are left")
               .arg(valueName(*key))
               .arg(valueLength)
               .arg(length - pos));
    pos += valueLength;
  }
  // Index and data are replaced together and only after the whole scan has passed, so a damaged
  // file leaves neither half filled.
  _mapFilePos = std::move(index);
  data_ = std::move(read.bytes);
}

QString ByteStore::getPathFormKey(const QString& key) const {
  if (keyPrefixes.isEmpty()) return key;
  // With the prefixes "doc" and "page" the key "size" becomes "doc.page.size". The file holds this
  // full form, so a value must be read under the same prefixes it was written with.
  return keyPrefixes.join(QLatin1Char('.')) + QLatin1Char('.') + key;
}

bool ByteStore::containsKey(const QString& key) const { return _mapFilePos.contains(getPathFormKey(key)); }

QByteArray ByteStore::read(const QString& key) {
  requireOpen();
  const QString fullKey = getPathFormKey(key);
  const auto it = _mapFilePos.constFind(fullKey);
  // A read-only store gives this answer for every key until loadFromFile() has filled the index.
  if (it == _mapFilePos.cend()) fail(QStringLiteral("no key ") + quoted(fullKey));
  const qint64 pos = it.value();
  if (mode_ == ByteStoreMode::readOnly) {
    // Checked by the scan.
    const qint64 valueLength = qFromBigEndian<qint64>(data_.constData() + pos);
    return data_.mid(pos + 8, valueLength);
  }
  QFile& f = *mapFile;
  const qint64 length = f.size();
  // A write-only store can read back what it has written. The seek moves the position that
  // appending also uses, which is why write() goes back to writePos first.
  if (pos > length - 8 || !f.seek(pos)) fail(QStringLiteral("can't read the value length of ") + quoted(fullKey));
  const qint64 valueLength = BuffOpt::readIntSync(f);
  if (valueLength < 0 || valueLength > length - pos - 8)
    fail(QStringLiteral("%1 has length %2 but the file is shorter").arg(valueName(fullKey)).arg(valueLength));
  QByteArray value = BuffOpt::readBufferSync(f, valueLength);
  if (value.size() != valueLength) fail(valueName(fullKey) + QStringLiteral(" is truncated"));
  return value;
}

void ByteStore::write(const QString& key, const QByteArray& value) {
  requireOpen();
  const QString fullKey = getPathFormKey(key);
  // Records are only ever appended, so a key can be written once; a second value would leave the
  // first as dead bytes in the file.
  if (_mapFilePos.contains(fullKey)) throw std::logic_error("Can't change val in map file Mode");
  if (mode_ != ByteStoreMode::writeOnly) fail(QStringLiteral("can't write ") + quoted(fullKey) + " (read only)");
  QFile& f = *mapFile;
  const QByteArray keyBytes = fullKey.toUtf8();
  try {
    // A read() in between may have moved the position; writing there would overwrite finished
    // records.
    if (f.pos() != writePos && !f.seek(writePos)) fail(QStringLiteral("can't seek: ") + f.errorString());
    BuffOpt::writeIntSync(f, keyBytes.size());
    BuffOpt::writeBuffSync(f, keyBytes);
    BuffOpt::writeIntSync(f, value.size());
    BuffOpt::writeBuffSync(f, value);
  } catch (const std::runtime_error& e) {
    // Drop the partial record so the file keeps exactly the complete ones.
    f.resize(writePos);
    fail(QStringLiteral("can't write ") + quoted(fullKey) + QStringLiteral(": ") + QString::fromStdString(e.what()));
  }
  // Reached only when all four parts are written, so a failed write changes neither the index nor
  // writePos and the key can be tried again. The offset is the one the scan in loadFromFile finds:
  // 0 + 8 + 3 = 11 for a first key of three bytes.
  _mapFilePos.insert(fullKey, writePos + 8 + keyBytes.size());
  writePos = f.pos();
}

// read() adds the prefixes itself; the full key passed beside the bytes serves only to name the
// value in an error.
qint64 ByteStore::readInt(const QString& key) { return BuffToType::toInt(read(key), getPathFormKey(key)); }
bool ByteStore::readBool(const QString& key) { return BuffToType::toBool(read(key), getPathFormKey(key)); }
QSizeF ByteStore::readSize(const QString& key) { return BuffToType::toSize(read(key), getPathFormKey(key)); }
QColor ByteStore::readColor(const QString& key) { return BuffToType::toColor(read(key), getPathFormKey(key)); }
QString ByteStore::readString(const QString& key) { return BuffToType::toUtf8Str(read(key), getPathFormKey(key)); }
QCoro::Task<QImage> ByteStore::readImage(const QString& key) {
  QByteArray buff = read(key);
  co_return co_await BuffToType::toImage(std::move(buff), getPathFormKey(key));
}

void ByteStore::release() { releaseTo(path_); }

void ByteStore::releaseTo(const QString& target) {
  if (!mapFile) return;
  // Taken out before anything can fail: the store counts as released even if the commit throws, a
  // second release does nothing, and the destructor leaves the files alone.
  std::unique_ptr<QFile> file = std::move(mapFile);
  if (mode_ == ByteStoreMode::readOnly) {
    // Nothing was written, so the target plays no part. The index stays, so containsKey() still
    // answers while read() throws.
    file->close();
    data_.clear();
    return;
  }
  // the one durable commit: synced, renamed into place, the folder synced
  const QFileInfo to(target);
  durable::Failure failure;
  // Cleared so that an old errno from elsewhere isn't reported; if flush() fails without setting
  // it, EIO stands in.
  errno = 0;
  // Moves the QFile's own buffer into the descriptor. The commit works on the descriptor, so bytes
  // still buffered would be missing from the file it syncs.
  bool ok = file->flush();
  if (!ok) failure = {durable::Step::write, errno ? errno : EIO};
  FileFault folderFault;
  const Fd targetFolder = ok ? openFolder(to.absolutePath(), &folderFault) : Fd();
  // a target in another folder is reached by its own descriptor; the rename stays within one file system
  if (ok && !targetFolder) failure = {durable::Step::replace, ENOENT};
  ok = ok && targetFolder &&
       durable::commitTempAcross(folder_.get(), file->handle(), tmpName_, targetFolder.get(), to.fileName(), &failure);
  // Closed only after the commit, which needs the open handle.
  file->close();
  // After a successful rename the temporary name is gone, so only a failure has something to
  // unlink.
  if (!ok) {
    ::unlinkat(folder_.get(), QFile::encodeName(tmpName_).constData(), 0);
    faultOfWrite(failure, target).raise();
  }
}

QByteArray IntToBuff::toBuffer(qint64 value) {
  QByteArray buff(8, Qt::Uninitialized);
  // Big-endian with a fixed width of 8 bytes: 258 is stored as six zero bytes, then 1 and 2.
  // Record lengths use the same form.
  qToBigEndian<qint64>(value, buff.data());
  return buff;
}

QByteArray BoolToBuff::toBuffer(bool value) {
  static const QByteArray _byteTrue(1, '\1');
  static const QByteArray _byteFalse(1, '\0');
  return value ? _byteTrue : _byteFalse;
}

QByteArray SizeToBuff::toBuffer(QSizeF size) {
  QByteArray buff(16, Qt::Uninitialized);
  // Doubles are little-endian, unlike the integers of the same file; toSize reads them the same
  // way, width at byte 0 and height at byte 8.
  qToLittleEndian<double>(size.width(), buff.data());
  qToLittleEndian<double>(size.height(), buff.data() + 8);
  return buff;
}

// QRgb is unsigned, so the stored integer is never negative: opaque red, 0xFFFF0000, is stored as
// 4294901760.
QByteArray ColorToBuff::toBuffer(const QColor& color) { return IntToBuff::toBuffer(static_cast<qint64>(color.rgba())); }

QByteArray StringToBuff::toBuffer(const QString& text) { return text.toUtf8(); }

QByteArray ImageToBuff::toBufferSync(const QImage& image) {
  if (image.isNull()) throw std::logic_error("ImageToBuff: null image");
  // The same limit toImageSync applies, so an image that couldn't be read back is refused before
  // it is stored.
  if (static_cast<quint32>(image.width()) > BuffToType::maxImageSide ||
      static_cast<quint32>(image.height()) > BuffToType::maxImageSide)
    throw std::logic_error("ImageToBuff: image too large to store");
  const QImage rgba = image.format() == QImage::Format_RGBA8888_Premultiplied
                          ? image
                          : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  // Held as qsizetype so that row * h is computed in 64 bits on 64-bit platforms; as int it would
  // overflow from 2 GiB of pixels on.
  const qsizetype w = rgba.width(), h = rgba.height(), row = w * 4;
  QByteArray buff(kPixelHeaderSize + row * h, Qt::Uninitialized);
  char* out = buff.data();
  PixelHeader{static_cast<quint32>(w), static_cast<quint32>(h)}.write(out);
  out += kPixelHeaderSize;
  if (rgba.bytesPerLine() == row) {
    std::memcpy(out, rgba.constBits(), static_cast<size_t>(row * h));
  } else {
    // An image may have padding at the end of its lines, for instance when it wraps foreign
    // memory. Copying row by row drops it, so stored rows are exactly w * 4 bytes.
    for (qsizetype y = 0; y < h; ++y) std::memcpy(out + y * row, rgba.constScanLine(int(y)), static_cast<size_t>(row));
  }
  return buff;
}

// There is no await inside, so the conversion runs on whichever thread runs the task and not on
// the pool.
QCoro::Task<QByteArray> ImageToBuff::toBuffer(QImage image) { co_return toBufferSync(image); }

qint64 BuffToType::toInt(const QByteArray& buff, const QString& key) {
  // Extra bytes are accepted and ignored; only a value that is too short is an error. toSize and
  // toColor do the same.
  if (buff.size() < 8)
    throwRuntime(QStringLiteral("%1 is %2 bytes, an integer needs 8").arg(valueName(key)).arg(buff.size()));
  return qFromBigEndian<qint64>(buff.constData());
}

bool BuffToType::toBool(const QByteArray& buff, const QString& key) {
  if (buff.isEmpty()) throwRuntime(valueName(key) + QStringLiteral(" is empty, a flag needs 1 byte"));
  // Only the byte 1 is true; any other value reads as false, not as an error.
  return buff.at(0) == 1;
}

QSizeF BuffToType::toSize(const QByteArray& buff, const QString& key) {
  if (buff.size() < 16)
    throwRuntime(QStringLiteral("%1 is %2 bytes, a size needs 16").arg(valueName(key)).arg(buff.size()));
  return {qFromLittleEndian<double>(buff.constData()), qFromLittleEndian<double>(buff.constData() + 8)};
}

QColor BuffToType::toColor(const QByteArray& buff, const QString& key) {
  if (buff.size() < 8)
    throwRuntime(QStringLiteral("%1 is %2 bytes, a colour needs 8").arg(valueName(key)).arg(buff.size()));
  // The mask keeps the low 32 bits, so an integer stored with its sign extended works too: -65536
  // gives the same opaque red as 4294901760.
  return QColor::fromRgba(static_cast<QRgb>(static_cast<quint64>(toInt(buff, key)) & 0xFFFFFFFFu));
}

QString BuffToType::toUtf8Str(const QByteArray& buff, const QString& key) {
  std::optional<QString> text = decodeUtf8(buff);
  if (!text) throwRuntime(valueName(key) + QStringLiteral(" is not valid UTF-8"));
  return *text;
}

QImage BuffToType::toImageSync(const QByteArray& buff, const QString& key) {
  // The copies below read row * h bytes relying on this check, so it has to stay ahead of them.
  const CheckedPixelHeader checked = checkPixelHeader(buff.constData(), buff.size(), maxImageSide, valueName(key));
  if (!checked.error.isEmpty()) throwRuntime(checked.error);
  const quint32 w = checked.header.width, h = checked.header.height;
  const qint64 row = checked.header.rowBytes();
  QImage image(int(w), int(h), QImage::Format_RGBA8888_Premultiplied);
  // QImage reports a failed allocation by being null, not by an exception.
  if (image.isNull()) throwRuntime(valueName(key) + QStringLiteral(": image doesn't fit in memory"));
  const char* src = buff.constData() + kPixelHeaderSize;
  if (image.bytesPerLine() == row) {
    std::memcpy(image.bits(), src, static_cast<size_t>(row * h));
  } else {
    // The stored rows are packed, while the image may use longer lines, so each row is placed at
    // the start of its own line.
    for (quint32 y = 0; y < h; ++y) std::memcpy(image.scanLine(int(y)), src + y * row, static_cast<size_t>(row));
  }
  return image;
}

QCoro::Task<QImage> BuffToType::toImage(QByteArray buff, QString key) { co_return toImageSync(buff, key); }

qint64 BuffOpt::readIntSync(QFile& file) {
  char bytes[8];
  if (file.read(bytes, 8) != 8) throwRuntime(QStringLiteral("%1 ends inside an integer").arg(file.fileName()));
  return qFromBigEndian<qint64>(bytes);
}

QByteArray BuffOpt::readBufferSync(QFile& file, qint64 size) {
  // Checked before the buffer is allocated, so that a damaged length can't ask for more memory
  // than the file has bytes left.
  if (size < 0 || size > file.size() - file.pos())
    throwRuntime(QStringLiteral("%1: can't read %2 bytes at offset %3").arg(file.fileName()).arg(size).arg(file.pos()));
  QByteArray buff(size, Qt::Uninitialized);
  if (file.read(buff.data(), size) != size) throwRuntime(QStringLiteral("%1 ends early").arg(file.fileName()));
  return buff;
}

void BuffOpt::writeBuffSync(QFile& file, const QByteArray& buff) {
  // Cleared first, so a value found after a failed write belongs to this write; if it's still 0,
  // the QFile's own text is used.
  errno = 0;
  if (file.write(buff) != buff.size())
    throwRuntime(errno ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString());
}

void BuffOpt::writeIntSync(QFile& file, qint64 value) { writeBuffSync(file, IntToBuff::toBuffer(value)); }

// The futures are named before they are awaited: GCC 12 mishandles temporaries in a co_await expression.
QCoro::Task<void> writeBuffToFile(QByteArray buff, QString path) {
  // The job owns its bytes and path, so it doesn't depend on the coroutine's parameters.
  tenvo::PoolFuture<FileFault> written =
      tenvo::runOnPool([buff = std::move(buff), path] { return writeWholeFile(buff, path); });
  const FileFault fault = co_await written;
  fault.raise();
}

QCoro::Task<QByteArray> readBuffFormFile(QString path) {
  tenvo::PoolFuture<ReadResult> read = tenvo::runOnPool(readWholeFile, path);
  ReadResult result = co_await read;
  // The job returns its error as text, and it becomes an exception only here, in the awaiting
  // coroutine.
  if (!result.error.isEmpty()) throwRuntime(result.error);
  co_return std::move(result.bytes);
}
