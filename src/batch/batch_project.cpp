#include "batch/batch_project.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kesta/image_background_remove.h"
#include "kesta/image_encode.h"
#include "platform/preference_store.h"
#include "platform/wake_lock.h"
#include "storage/byte_store.h"
#include "storage/file_ops.h"
#include "storage/temp_journal.h"
#include "texts/s.h"
#include "threads/detach.h"
#include "threads/pool.h"
#include "threads/thread_handover.h"
#include "utils/log.h"

namespace {

const QString kSaveDirectoryKey = QStringLiteral("BatchProjectSaveDirectory");

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Result paths being written by any job of the process: taken until their file is on the disk.
std::mutex& claimsMutex() {
  static std::mutex m;
  return m;
}
QSet<QString>& claimedPaths() {
  static QSet<QString> claimed;
  return claimed;
}

// The folder joined with the output name, or "name (2).ext", "name (3).ext"... when a file of that name is on
// the disk, an input of the job has that path or another result being written claims it. Claims it. Any thread.
QString claimOutputPath(const QString& folder, const QString& fileName, const QSet<QString>& inputs) {
  const QString base = QFileInfo(fileName).completeBaseName();
  const QString suffix = fileName.mid(base.size());
  std::lock_guard lock(claimsMutex());
  QString candidate = cleanAbsolute(QDir(folder).filePath(fileName));
  auto taken = [&](const QString& path) {
    const QFileInfo entry(path);
    return entry.exists() || entry.isSymLink() || inputs.contains(path) || claimedPaths().contains(path);
  };
  for (int n = 2; taken(candidate); ++n)
    candidate = cleanAbsolute(QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix)));
  claimedPaths().insert(candidate);
  return candidate;
}

void releaseOutputPath(const QString& path) {
  std::lock_guard lock(claimsMutex());
  claimedPaths().remove(path);
}

struct Written {
  QString path;
  QString encodeError;
  FileFault fault;
  QImage memory;  // the cut-out's, once encoded: no picture
};

// Finishes its promise when it goes, unless that was done before.
struct FinishesAtTheEnd {
  std::shared_ptr<QPromise<void>> promise;
  void finish() const {
    if (!promise->future().isFinished()) promise->finish();
  }
  ~FinishesAtTheEnd() { finish(); }
};

// Encodes the cut-out (rewriting its pixels: the encoder reads them in place), finishes `encoded`, and writes it
// under a free name of the folder. Any thread.
Written encodeAndWrite(QImage cut, ExportImageFormat format, int quality, const QString& folder,
                       const QString& fileName, const QSet<QString>& inputs, std::shared_ptr<QPromise<void>> encoded) {
  const FinishesAtTheEnd encoding{std::move(encoded)};
  Written out;
  try {
    imageEncodeConsuming(
        cut, format, quality,
        [&](QByteArrayView bytes) {
          encoding.finish();
          if (bytes.isEmpty()) {
            out.encodeError = QStringLiteral("the encoder gave no bytes");
            return;
          }
          // A name another window takes meanwhile is never replaced: the next free one is claimed then.
          auto next = [&] {
            if (!out.path.isEmpty()) releaseOutputPath(out.path);
            out.path = claimOutputPath(folder, fileName, inputs);
            return QFileInfo(out.path).fileName();
          };
          const QByteArrayView parts[] = {bytes};
          QString written;
          out.fault = writeNewFileIn(folder, next, parts, &written, noteUserTemporary);
          releaseOutputPath(out.path);
        },
        &out.memory);
  } catch (const std::exception& e) {
    out.encodeError = tenvo::exceptionText(e);
  }
  return out;
}

// The decodes' threads, as many as are decoded ahead.
QThreadPool& decodePool() {
  static QThreadPool& pool = tenvo::lastingPool(BatchProject::kDecodedAhead);
  return pool;
}

// The results' encoding and writing: a thread of its own.
QThreadPool& writePool() {
  static QThreadPool& pool = tenvo::lastingPool(1);
  return pool;
}

struct DecodedFile {
  PictureFailure entry = PictureFailure::none;  // why the file could not be read
  PictureRead read;
  QImage modelInput;  // the picture at the network's size
};

// Reads the file (unless its bytes were given), decodes it and makes the network's input. Any thread.
DecodedFile readAndDecode(const std::optional<QByteArray>& given, const QString& path,
                          const BatchProject::Decoder& decoder, QImage spare) {
  DecodedFile out;
  QByteArray bytes;
  if (given) {
    bytes = *given;
  } else {
    out.entry = pictureEntryFailure(path);
    if (out.entry != PictureFailure::none) return out;
    QFile file(path);
    // a FIFO or a device would never end
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
      out.entry = PictureFailure::readError;
      return out;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
      out.entry = PictureFailure::readError;
      return out;
    }
  }
  if (bytes.isEmpty()) {
    out.entry = PictureFailure::empty;
    return out;
  }
  out.read = decoder(bytes, std::move(spare));
  if (out.read.image) out.modelInput = modelInputOf(*out.read.image);
  return out;
}

// Completes its completion when it goes.
struct SettlesAtTheEnd {
  Completion<> settled;
  ~SettlesAtTheEnd() { settled.complete(); }
};

}  // namespace

std::shared_ptr<ImageProcessFile> ImageProcessFile::fromPlatformFile(QString path, std::optional<QByteArray> bytes) {
  auto f = std::make_shared<ImageProcessFile>();
  f->fpath = std::move(path);
  f->fbytes = std::move(bytes);
  return f;
}

std::shared_ptr<ImageProcessFile> ImageProcessFile::result(QString path, QString sourcePath) {
  auto f = std::make_shared<ImageProcessFile>();
  f->fpath = std::move(path);
  f->sourcePath = std::move(sourcePath);
  return f;
}

std::shared_ptr<ImageProcessFile> ImageProcessFile::failedResult(QString sourcePath, QString reason) {
  auto f = std::make_shared<ImageProcessFile>();
  f->fpath = sourcePath;
  f->sourcePath = std::move(sourcePath);
  f->failure = std::move(reason);
  return f;
}

QString ImageProcessFile::failureText() const {
  if (!failed()) return {};
  const QString name = QFileInfo(fpath.value_or(sourcePath)).fileName();
  return S::current().batchFileFailed.arg(name, failure);
}

QString ImageProcessFile::fileName() const {
  if (!fpath) throw std::runtime_error("unsupport fbytes");
  return QFileInfo(*fpath).fileName();
}

QCoro::Task<QByteArray> ImageProcessFile::bytes() const {
  if (fbytes) co_return *fbytes;
  if (!fpath) throw std::runtime_error("unsupport fbytes");
  auto reading = readBuffFormFile(*fpath);
  co_return co_await std::move(reading);
}

QString changeFileExtension(const QString& fileName, const QString& suffix) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  return (dot >= 0 ? fileName.left(dot) : fileName) + suffix;
}

std::shared_ptr<BatchProject> BatchProject::create() { return std::shared_ptr<BatchProject>(new BatchProject); }

BatchProject::BatchProject() {
  // The job outlives every call of its remover: its loop holds it.
  remover = [this](QImage image, QImage modelInput) {
    return imageBackgroundCutOut(
        std::move(image), [this] { decodeNext(); }, std::move(modelInput));
  };
  decoder = [](const QByteArray& bytes, QImage spare) {
    return decodePicture(bytes, std::nullopt, std::nullopt, std::move(spare));
  };
}

std::optional<QString> BatchProject::saveDirectory() {
  if (!sharedPreferencesReady()) return std::nullopt;
  auto dir = sharedPreferences().getString(kSaveDirectoryKey);
  if (dir && dir->isEmpty()) return std::nullopt;
  return dir;
}

void BatchProject::setSaveDirectory(const QString& folder) {
  if (sharedPreferencesReady()) sharedPreferences().setString(kSaveDirectoryKey, folder);
}

void BatchProject::addImages(std::vector<ImageProcessFilePtr> files) {
  if (files.empty()) return;
  for (auto& f : files) {
    if (f->fpath) inputPaths_.insert(cleanAbsolute(*f->fpath));
    pendingList.push_back(std::move(f));
  }
  pendingCount.set(int(pendingList.size()));
  if (running()) return;
  // The network is parsed on the worker while the first picture is read and decoded.
  warmUpBackgroundRemoval();
  detach(worker());
}

bool BatchProject::removePending(const ImageProcessFilePtr& file) {
  auto it = std::find(pendingList.begin(), pendingList.end(), file);
  if (it == pendingList.end() || (*it)->state.value() != ImageProcessState::pending) return false;
  pendingList.erase(it);
  pendingCount.set(int(pendingList.size()));
  return true;
}

void BatchProject::clearProcessed() {
  processedList.clear();
  processedCount.set(0);
}

QCoro::Task<BatchProject::Picture> BatchProject::decode(ImageProcessFilePtr input, Completion<> settled) {
  const SettlesAtTheEnd settling{settled};
  const QString source = input->fpath.value_or(QString());
  auto given = input->fbytes;
  Completion<bool> returned;
  // reading too: the program's shared threads may be taken by work of its own
  auto decoding = tenvo::runOn(decodePool(), [given = std::move(given), source, decoder = decoder,
                                              spare = std::exchange(spare_, {}), returned]() mutable {
    DecodedFile out = readAndDecode(given, source, decoder, std::move(spare));
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              tenvo::handover::posted([returned]() mutable { returned.complete(true); }),
                              Qt::QueuedConnection);
    return out;
  });
  QTimer::singleShot(decodeBound, QCoreApplication::instance(), [returned]() mutable { returned.complete(false); });
  const bool inTime = co_await returned;
  if (!inTime && decoding.cancel()) {
    // Stuck in a reader that never returns: the file fails, and the decodes go on with a thread lent meanwhile.
    tenvo::log(QStringLiteral("batch: %1 not decoded within %2 ms").arg(source).arg(decodeBound.count()));
    co_return Picture{{}, S::current().batchDecodeTooLong, {}};
  }
  DecodedFile decoded = co_await std::move(decoding);
  if (decoded.entry != PictureFailure::none) {
    tenvo::log(QStringLiteral("batch: %1 not read: %2").arg(source, pictureFailureReason(decoded.entry)));
    co_return Picture{{}, pictureFailureReason(decoded.entry), {}};
  }
  PictureRead& read = decoded.read;
  if (!read.image) {
    const QString reason = pictureFailureReason(failureForName(source, read.failure), read.declaredSize, read.bound);
    tenvo::log(QStringLiteral("batch: %1 not decoded: %2").arg(source, reason));
    co_return Picture{{}, reason, {}};
  }
  co_return Picture{std::move(*read.image), {}, std::move(decoded.modelInput)};
}

QCoro::Task<BatchProject::Picture> BatchProject::cutOut(ImageProcessFilePtr input, Picture decoded) {
  if (decoded.image.isNull()) co_return decoded;
  QImage cut;
  try {
    auto removal = remover(std::move(decoded.image), std::move(decoded.modelInput));
    cut = co_await std::move(removal);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("batch: background of %1 not removed: %2")
                   .arg(input->fpath.value_or(QString()), tenvo::exceptionText(e)));
  }
  if (cut.isNull()) co_return Picture{{}, S::current().batchRemoveFailed, {}};
  co_return Picture{std::move(cut), {}, {}};
}

QCoro::Task<void> BatchProject::save(ImageProcessFilePtr input, QImage cut) {
  const QString source = input->fpath.value_or(QString());
  const QString name = input->fpath ? input->fileName() : QStringLiteral("image");
  // read now: a change in the settings applies from the next file on
  const ExportImageFormat format = saveParam.format;
  const int quality = static_cast<int>(std::trunc(saveParam.quality));
  const std::optional<QString> folder = saveDirectory();
  input->state.set(ImageProcessState::writing);
  QString reason;
  if (!folder) {
    reason = S::current().batchCannotWrite;
  } else {
    const QString fileName = changeFileExtension(name, getImageFormatSuffix(format));
    auto encoded = std::make_shared<QPromise<void>>();
    encoded->start();
    encoded_ = encoded->future();
    auto writing = tenvo::runOn(writePool(), [cut = std::move(cut), format, quality, dir = *folder, fileName,
                                              inputs = inputPaths_, encoded]() mutable {
      return encodeAndWrite(std::move(cut), format, quality, dir, fileName, inputs, std::move(encoded));
    });
    Written written = co_await std::move(writing);
    if (!written.memory.isNull()) spare_ = std::move(written.memory);
    if (written.encodeError.isEmpty() && !written.fault) {
      finish(input, ImageProcessFile::result(written.path, source));
      co_return;
    }
    if (written.fault) {
      // the result's own name: the cell names the input beside it
      reason = FileFault{written.fault.kind, QFileInfo(written.fault.path).fileName(), written.fault.err}.text();
      tenvo::log(QStringLiteral("batch: result of %1 not written: %2").arg(source, written.fault.text()));
    } else {
      reason = S::current().batchCannotWrite;
      tenvo::log(QStringLiteral("batch: result of %1 not encoded: %2").arg(source, written.encodeError));
    }
  }
  finish(input, ImageProcessFile::failedResult(source, reason));
}

void BatchProject::finish(const ImageProcessFilePtr& input, ImageProcessFilePtr result) {
  std::erase(pendingList, input);
  processedList.push_back(result);
  if (result->failed()) ++failedInRun_;
  pendingCount.set(int(pendingList.size()));
  processedCount.set(int(processedList.size()));
  result->state.set(ImageProcessState::processed);
}

ImageProcessFilePtr BatchProject::nextWaiting(const ImageProcessFilePtr& after) const {
  auto it = after ? std::find(pendingList.begin(), pendingList.end(), after) : pendingList.begin();
  if (after && it != pendingList.end()) ++it;
  it =
      std::find_if(it, pendingList.end(), [](const auto& f) { return f->state.value() == ImageProcessState::pending; });
  return it == pendingList.end() ? nullptr : *it;
}

void BatchProject::decodeNext() {
  if (!stopRequest_ && inWork_) decodeAhead(nextWaiting(inWork_));
}

void BatchProject::decodeAhead(ImageProcessFilePtr first) {
  ImageProcessFilePtr file = std::move(first);
  for (int n = 0; n < kDecodedAhead && file; ++n, file = nextWaiting(file)) {
    const bool started =
        std::any_of(prefetched_.begin(), prefetched_.end(), [&](const Prefetch& p) { return p.file == file; });
    if (!started) {
      Completion<> settled;
      prefetched_.push_back({file, decode(file, settled), settled});
    }
  }
}

QCoro::Task<BatchProject::Picture> BatchProject::decoded(ImageProcessFilePtr file) {
  const auto taken = [&](const Prefetch& p) {
    return p.file != file && std::find(pendingList.begin(), pendingList.end(), p.file) == pendingList.end();
  };
  for (auto stale = std::find_if(prefetched_.begin(), prefetched_.end(), taken); stale != prefetched_.end();
       stale = std::find_if(prefetched_.begin(), prefetched_.end(), taken)) {
    QCoro::Task<Picture> dropped = std::move(stale->picture);
    prefetched_.erase(stale);
    co_await std::move(dropped);
  }
  const auto mine =
      std::find_if(prefetched_.begin(), prefetched_.end(), [&](const Prefetch& p) { return p.file == file; });
  if (mine != prefetched_.end()) {
    QCoro::Task<Picture> picture = std::move(mine->picture);
    prefetched_.erase(mine);
    co_return co_await std::move(picture);
  }
  auto decoding = decode(std::move(file), Completion<>());
  co_return co_await std::move(decoding);
}

QCoro::Task<void> BatchProject::decodesSettled() {
  std::vector<Completion<>> going;
  for (const Prefetch& p : prefetched_) going.push_back(p.settled);
  for (const Completion<>& settled : going) co_await settled;
}

// The removal's network has every core to itself: its threads wait for one another at each layer, so one held up
// by other work holds up all of them. Once the network is done with a file, the next two are read and decoded
// while this one is cut out and encoded; the next removal starts when its picture is decoded and this encoding is
// done, and the decodes still going wait while it runs. Only the result's writing goes on beside it. Results in
// the list's order.
QCoro::Task<void> BatchProject::worker() {
  // the job lives until its loop ends, whoever else lets it go
  const std::shared_ptr<BatchProject> self = shared_from_this();
  stopRequest_ = false;
  failedInRun_ = 0;
  runningNt.set(true);
  WakeLock::instance().enable(true, QStringLiteral("Removing backgrounds"));
  std::exception_ptr stopped;
  try {
    while (!stopRequest_) {
      const ImageProcessFilePtr head = nextWaiting(nullptr);
      if (!head) break;
      head->state.set(ImageProcessState::processing);
      // the first file and the one after it are decoded side by side before the first removal
      decodeAhead(head);
      auto decoding = decoded(head);
      Picture picture = co_await std::move(decoding);
      if (!encoded_.isFinished()) co_await encoded_;
      // the network has every core to itself: the decodes started beside this one end first
      co_await decodesSettled();
      inWork_ = head;
      auto cutting = cutOut(head, std::move(picture));
      Picture cut = co_await std::move(cutting);
      // a remover that does not say when its network is done: the next decodes start now
      decodeNext();
      inWork_.reset();
      // the result before this one is written first (it has had the whole removal for that)
      if (saving_) {
        QCoro::Task<void> previous = std::move(*saving_);
        saving_.reset();
        co_await std::move(previous);
      }
      if (cut.image.isNull()) {
        finish(head, ImageProcessFile::failedResult(head->fpath.value_or(QString()), cut.failure));
      } else {
        saving_.emplace(save(head, std::move(cut.image)));
      }
    }
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("batch: stopped: %1").arg(tenvo::exceptionText(e)));
    stopped = std::current_exception();
  }
  inWork_.reset();
  if (saving_) {
    QCoro::Task<void> last = std::move(*saving_);
    saving_.reset();
    co_await std::move(last);
  }
  // the decodes started for files that are not cut out now still finish before the loop ends
  while (!prefetched_.empty()) {
    QCoro::Task<Picture> dropped = std::move(prefetched_.front().picture);
    prefetched_.pop_front();
    co_await std::move(dropped);
  }
  spare_ = QImage();
  stopRequest_ = false;
  runningNt.set(false);
  WakeLock::instance().enable(false, {});
  if (stopped && onStopped) onStopped(stopped);
  if (onRunEnded) onRunEnded(failedInRun_);
}
