#pragma once
// The batch job: removes the backgrounds of many picture files, one after another, and writes each cut-out
// into the save folder in the chosen format. No widgets here. UI thread only; removal runs on the kesta
// worker, reading, decoding and encoding off the UI thread between two removals: the removal's threads wait for
// one another at each layer, so any work beside it holds all of them up. Only a result's writing to the disk, a
// wait on the disk more than work, goes on beside the next removal.
//
// Every result has its input's pixel size. A file that cannot be read, decoded (a picture of more than
// kMaxPicturePixels included), processed or written ends as a failed result with its reason; the rest of the
// batch goes on. A result never takes the name of a file on the disk, of an input of the job or of a result
// being written: a.jpg and a.png give "a.png" and "a (2).png". The job keeps itself alive while its loop
// runs, so it outlives its page.

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QImage>
#include <QSet>
#include <QString>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pictures/picture_read.h"
#include "threads/completion.h"
#include "utils/image_save_param.h"
#include "utils/notifier.h"

// processing: being cut out; writing: cut out, being encoded and written (the next ones are decoded meanwhile).
enum class ImageProcessState { pending, processing, processed, writing };

// One input file of the job, or one result.
class ImageProcessFile {
 public:
  // An input from the open dialog; `bytes` when the dialog handed the content over.
  static std::shared_ptr<ImageProcessFile> fromPlatformFile(QString path, std::optional<QByteArray> bytes = {});
  // A result written to `path`.
  static std::shared_ptr<ImageProcessFile> result(QString path, QString sourcePath);
  // A result that failed: shows its input and says why.
  static std::shared_ptr<ImageProcessFile> failedResult(QString sourcePath, QString reason);

  std::optional<QString> fpath;
  std::optional<QByteArray> fbytes;
  Notifier<ImageProcessState> state{ImageProcessState::pending};
  // The input a result was made from.
  QString sourcePath;
  // Why a result failed, in the user's language; empty for a written result.
  QString failure;
  bool failed() const { return !failure.isEmpty(); }
  // "\"a.png\" failed: <reason>" for a failed result; empty otherwise.
  QString failureText() const;

  // The last component of the path; throws std::runtime_error "unsupport fbytes" without one.
  QString fileName() const;
  // The content: the bytes handed over, or the whole file read off the UI thread (throws when unreadable).
  QCoro::Task<QByteArray> bytes() const;
};
using ImageProcessFilePtr = std::shared_ptr<ImageProcessFile>;

// The name cut at its last "." with the suffix (point included) added: IMG_1.JPG, ".webp" gives IMG_1.webp.
QString changeFileExtension(const QString& fileName, const QString& suffix);

class BatchProject : public std::enable_shared_from_this<BatchProject> {
 public:
  using Remover = std::function<QCoro::Task<QImage>(QImage image, QImage modelInput)>;
  // Decodes a file's bytes at their own size into memory of `spare` where it fits; on the decode threads.
  using Decoder = std::function<PictureRead(const QByteArray& bytes, QImage spare)>;

  static std::shared_ptr<BatchProject> create();
  // Files decoded ahead of the one being cut out, each on a thread of the job's own.
  static constexpr int kDecodedAhead = 2;

  Notifier<int> pendingCount{0};
  Notifier<int> processedCount{0};
  std::vector<ImageProcessFilePtr> pendingList;
  std::vector<ImageProcessFilePtr> processedList;
  ImageSaveParam saveParam;
  // True while the loop runs.
  Notifier<bool> runningNt{false};
  // Told when a run ends, with the number of its results that failed.
  std::function<void(int failedInRun)> onRunEnded;
  // Told when the loop stops on an error of its own, before onRunEnded; the page reports it.
  std::function<void(std::exception_ptr error)> onStopped;
  // The background removal at full size, given the picture and the same at the network's size (modelInputOf, made
  // beside its decode); the model's unless a test or benchmark sets another.
  Remover remover;
  // decodePicture unless a test sets another.
  Decoder decoder;
  // A file not read and decoded within this time fails with the reason "took too long"; its thread is left to end
  // by itself, and the decodes get another meanwhile.
  std::chrono::milliseconds decodeBound{std::chrono::seconds(60)};

  bool running() const { return runningNt.value(); }
  // Appends the files in their order and starts the loop unless it runs.
  void addImages(std::vector<ImageProcessFilePtr> files);
  // The loop ends once the files in work are written; no other file is started.
  void stopWorker() { stopRequest_ = true; }
  // Takes a waiting entry out; false for the entry in work or one not in the list.
  bool removePending(const ImageProcessFilePtr& file);
  // Empties the processed list; the written files stay.
  void clearProcessed();

  // The folder preference "BatchProjectSaveDirectory", shared by every job.
  static std::optional<QString> saveDirectory();
  static void setSaveDirectory(const QString& folder);

 private:
  BatchProject();
  QCoro::Task<void> worker();
  struct Picture {
    QImage image;
    QString failure;    // why there is no image
    QImage modelInput;  // the image at the network's size, made beside the decode
  };
  // Reads and decodes on the decode threads, within decodeBound; never throws.
  QCoro::Task<Picture> decode(ImageProcessFilePtr input, Completion<> settled);
  // The decoded picture with its background removed, or why there is none; never throws.
  QCoro::Task<Picture> cutOut(ImageProcessFilePtr input, Picture decoded);
  // Encodes and writes the cut-out off the UI thread, then finishes the input; never throws. `encoded_` is done
  // once the encoding is.
  QCoro::Task<void> save(ImageProcessFilePtr input, QImage cut);
  // Moves the input from the pending list to the processed list as `result`.
  void finish(const ImageProcessFilePtr& input, ImageProcessFilePtr result);
  // The first entry after `after` (from the start without one) that is not in work yet.
  ImageProcessFilePtr nextWaiting(const ImageProcessFilePtr& after) const;

  // Starts decoding the kDecodedAhead waiting files after the one in work, unless the loop stops.
  void decodeNext();
  // Starts reading and decoding `first` and the waiting files after it, kDecodedAhead in all, where not started.
  void decodeAhead(ImageProcessFilePtr first);
  // The decoded picture of the file: its decode started ahead, or one started now. The decodes started for files
  // taken out of the list meanwhile are awaited and dropped.
  QCoro::Task<Picture> decoded(ImageProcessFilePtr file);
  // Until no decode runs: a removal's network has every core to itself.
  QCoro::Task<void> decodesSettled();

  struct Prefetch {
    ImageProcessFilePtr file;
    QCoro::Task<Picture> picture;
    // Told (on the UI thread) once the decode has returned or been given up.
    Completion<> settled;
  };
  // The file being cut out, and the decodes of those after it, in the list's order.
  ImageProcessFilePtr inWork_;
  std::deque<Prefetch> prefetched_;
  // The result being encoded and written, and its encoding.
  std::optional<QCoro::Task<void>> saving_;
  QFuture<void> encoded_;
  // An encoded cut-out's memory, for the next decode to take.
  QImage spare_;
  bool stopRequest_ = false;
  int failedInRun_ = 0;
  QSet<QString> inputPaths_;
};
