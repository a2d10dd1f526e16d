#include "batch/batch_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>

#include "child_process.h"
#include "kesta/image_background_remove.h"
#include "kesta/image_encode.h"
#include "page_env.h"
#include "pictures/picture_read.h"
#include "qt_print.h"
#include "read_only_dir.h"
#include "texts/s.h"
#include "threads/pool.h"

namespace {

QCoro::Task<QImage> keepAsIs(QImage image, QImage) { co_return image; }

class BatchProjectTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    ensureTestPreferences();
    auto lock = std::make_unique<CountingWakeLock>();
    wake_ = lock.get();
    WakeLock::setInstance(std::move(lock));
    ASSERT_TRUE(QDir().mkpath(in()));
    ASSERT_TRUE(QDir().mkpath(out()));
    BatchProject::setSaveDirectory(out());
  }
  void TearDown() override {
    WakeLock::setInstance(nullptr);
    EditorEnv::TearDown();
  }
  QString in(const QString& name = {}) const { return tmp_.filePath("in/" + name); }
  QString out(const QString& name = {}) const { return tmp_.filePath("out/" + name); }

  // A picture file of the given size in the input folder.
  QString picture(const QString& name, QSize size = {64, 48}, const char* format = nullptr) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    const QString path = in(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
  }

  static std::vector<ImageProcessFilePtr> inputs(const QStringList& paths) {
    std::vector<ImageProcessFilePtr> v;
    for (const QString& p : paths) v.push_back(ImageProcessFile::fromPlatformFile(p));
    return v;
  }
  static void waitIdle(BatchProject& job, int timeoutMs = 60000) {
    ASSERT_TRUE(waitUntil([&] { return !job.running(); }, timeoutMs));
  }
  QStringList written() const {
    return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  static void expectConsistent(const BatchProject& job) {
    EXPECT_EQ(job.pendingCount.value(), int(job.pendingList.size()));
    EXPECT_EQ(job.processedCount.value(), int(job.processedList.size()));
  }

  CountingWakeLock* wake_ = nullptr;
};

TEST(ChangeFileExtensionTest, CutsAtTheLastPoint) {
  const std::tuple<QString, QString, QString> cases[] = {
      {"photo.final.jpg", ".png", "photo.final.png"},
      {"IMG_1.JPG", ".webp", "IMG_1.webp"},
      {"noext", ".jpeg", "noext.jpeg"},
      {".hidden", ".png", ".png"},
  };
  for (const auto& [name, suffix, expected] : cases)
    EXPECT_EQ(changeFileExtension(name, suffix), expected) << name.toStdString();
  EXPECT_THROW(ImageProcessFile().fileName(), std::runtime_error);
}

// The real model over test photos, with bad files among them: each good one is cut out at its own size, each
// bad one fails with its reason, and no output takes an input's or another output's place.
TEST_F(BatchProjectTest, PhotosAndBadFilesWithTheModel) {
  const QString coffee = in("coffee.png"), chelsea = in("chelsea.png");
  ASSERT_TRUE(QFile::copy(photoPath("coffee.png"), coffee));
  ASSERT_TRUE(QFile::copy(photoPath("chelsea.png"), chelsea));
  QFile source(photoPath("astronaut.png"));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray head = source.read(120);
  ASSERT_TRUE(writeBytes(in("damaged.png"), head + QByteArray(4000, char(0xAB))));
  ASSERT_TRUE(writeBytes(in("notes.jpg"), "shopping list: milk, eggs\n"));
  const QString aJpg = picture("a.jpg", {90, 60}, "JPEG");
  const QString aPng = picture("a.png", {60, 90});
  // an input in the save folder under the name its result would take
  QImage(50, 40, QImage::Format_RGB32).save(out("x.png"));
  const QByteArray xBefore = [&] {
    QFile f(out("x.png"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();

  auto job = BatchProject::create();
  job->addImages(inputs({coffee, in("damaged.png"), chelsea, in("notes.jpg"), aJpg, aPng, out("x.png")}));
  EXPECT_TRUE(job->running());
  EXPECT_TRUE(wake_->enabled());
  waitIdle(*job, 240000);
  expectConsistent(*job);
  ASSERT_EQ(job->processedList.size(), 7u);
  EXPECT_TRUE(job->pendingList.empty());
  EXPECT_FALSE(wake_->enabled());
  EXPECT_EQ(wake_->ons, 1);
  EXPECT_EQ(wake_->offs, 1);

  const auto& r = job->processedList;
  // both are named as pictures, so neither is "not a picture format"
  EXPECT_EQ(r[1]->failure, S::current().pictureDamaged);
  EXPECT_EQ(r[3]->failure, S::current().pictureDamaged);
  EXPECT_EQ(r[1]->failureText(), "\"damaged.png\" failed: " + S::current().pictureDamaged);
  for (int i : {0, 2, 4, 5, 6}) EXPECT_FALSE(r[size_t(i)]->failed()) << i << r[size_t(i)]->failure.toStdString();
  for (const auto& f : r) EXPECT_EQ(f->state.value(), ImageProcessState::processed);
  EXPECT_EQ(*r[4]->fpath, out("a.png"));
  EXPECT_EQ(*r[5]->fpath, out("a (2).png"));
  EXPECT_EQ(*r[6]->fpath, out("x (2).png"));
  const QStringList expected{"a (2).png", "a.png", "chelsea.png", "coffee.png", "x (2).png", "x.png"};
  EXPECT_EQ(written(), expected);
  QFile x(out("x.png"));
  ASSERT_TRUE(x.open(QIODevice::ReadOnly));
  EXPECT_EQ(x.readAll(), xBefore);

  // each result is the input at its own size with its background made transparent
  const std::pair<QString, QString> pairs[] = {
      {coffee, out("coffee.png")}, {chelsea, out("chelsea.png")}, {aJpg, out("a.png")}, {aPng, out("a (2).png")}};
  for (const auto& [input, output] : pairs) {
    const QImage result = decodeIndependently(output);
    ASSERT_FALSE(result.isNull()) << output.toStdString();
    EXPECT_EQ(result.size(), QImage(input).size()) << output.toStdString();
  }
  // the very cut-out the editor's removal gives of the same picture, the network's input made beside the decode
  QFile photo(chelsea);
  ASSERT_TRUE(photo.open(QIODevice::ReadOnly));
  const QImage removed =
      runTask(imageBackgroundRemove(decodeFitting(photo.readAll(), std::nullopt, std::nullopt), true));
  QFile result(out("chelsea.png"));
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(result.readAll(), imageEncodeSync(removed, ExportImageFormat::PNG, 0));
  const QImage cat = decodeIndependently(out("chelsea.png"));
  int clear = 0, solid = 0;
  for (int y = 0; y < cat.height(); y += 4) {
    const uchar* row = cat.constScanLine(y);
    for (int px = 0; px < cat.width(); px += 4) {
      const uchar a = row[px * 4 + 3];
      clear += a < 16;
      solid += a > 240;
    }
  }
  EXPECT_GT(clear, 0);
  EXPECT_GT(solid, 0);
}

TEST_F(BatchProjectTest, FilesGoInOrderAndCountsFollowTheLists) {
  const QStringList files{picture("1.png"), picture("2.png"), picture("3.png")};
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  std::vector<int> pending, processed;
  auto l1 = job->pendingCount.addListener([&] {
    pending.push_back(job->pendingCount.value());
    EXPECT_EQ(job->pendingCount.value(), int(job->pendingList.size()));
  });
  auto l2 = job->processedCount.addListener([&] {
    processed.push_back(job->processedCount.value());
    EXPECT_EQ(job->processedCount.value(), int(job->processedList.size()));
  });
  job->addImages(inputs(files));
  // the first is in work at once (its decode may already be done, so it can be at its writing); the rest wait
  const ImageProcessState first = job->pendingList.front()->state.value();
  EXPECT_TRUE(first == ImageProcessState::processing || first == ImageProcessState::writing) << int(first);
  EXPECT_EQ(job->pendingList.back()->state.value(), ImageProcessState::pending);
  waitIdle(*job);
  EXPECT_EQ(pending, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(processed, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(job->processedList.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*job->processedList[size_t(i)]->fpath, out(QString::number(i + 1) + ".png"));
}

TEST_F(BatchProjectTest, StartingABatchWarmsTheRemovalUpOnceBeforeTheFirstPicture) {
  QStringList order;
  setRemovalWarmUp([&]() -> QCoro::Task<bool> {
    order << "warm-up";
    co_return true;
  });
  auto job = BatchProject::create();
  job->remover = [&order](QImage image, QImage) -> QCoro::Task<QImage> {
    order << "removal";
    co_return image;
  };
  job->addImages(inputs({picture("1.png"), picture("2.png")}));
  waitIdle(*job);
  job->addImages(inputs({picture("3.png")}));
  waitIdle(*job);
  setRemovalWarmUp({});
  EXPECT_EQ(order, (QStringList{"warm-up", "removal", "removal", "removal"}));
}

TEST_F(BatchProjectTest, StopEndsAfterTheFileInWork) {
  QStringList files;
  for (int i = 1; i <= 5; ++i) files << picture(QString::number(i) + ".png");
  auto job = BatchProject::create();
  int calls = 0;
  std::weak_ptr<BatchProject> weak = job;
  job->remover = [&calls, weak](QImage image, QImage) -> QCoro::Task<QImage> {
    if (++calls == 2) weak.lock()->stopWorker();
    co_return image;
  };
  job->addImages(inputs(files));
  waitIdle(*job);
  EXPECT_EQ(job->processedList.size(), 2u);
  ASSERT_EQ(job->pendingList.size(), 3u);
  for (const auto& f : job->pendingList) EXPECT_EQ(f->state.value(), ImageProcessState::pending);
  expectConsistent(*job);
  EXPECT_FALSE(wake_->enabled());
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png"}));
  // a later add runs the rest
  job->addImages(inputs({picture("6.png")}));
  waitIdle(*job);
  EXPECT_EQ(job->processedList.size(), 6u);
  EXPECT_TRUE(job->pendingList.empty());
}

// The save folder goes bad in the middle of a run: the files after it fail, nothing half-written is left,
// and the loop ends with everything accounted for.
TEST_F(BatchProjectTest, FolderMadeReadOnlyOrRemovedWhileRunning) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "read-only");
    const QString folder = tmp_.filePath(remove ? "gone" : "locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    BatchProject::setSaveDirectory(folder);
    ReadOnlyDir guard(folder, false);
    QStringList files;
    for (int i = 1; i <= 4; ++i) files << picture(QString::number(i) + ".png");
    auto job = BatchProject::create();
    job->remover = keepAsIs;
    // as soon as the first result is written; the next files are cut out meanwhile
    auto spoil = job->processedCount.addListener([&] {
      if (job->processedCount.value() != 1) return;
      if (remove) {
        QDir(folder).removeRecursively();
      } else {
        guard.lock();
      }
    });
    job->addImages(inputs(files));
    waitIdle(*job);
    if (!remove && !guard.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
    ASSERT_EQ(job->processedList.size(), 4u);
    EXPECT_FALSE(job->processedList[0]->failed());
    // the reason the system gave, with the result's name
    // a folder locked against root refuses with EPERM, one locked by its mode with EACCES
    const QStringList why = remove ? QStringList{QString::fromLocal8Bit(std::strerror(ENOENT))}
                                   : QStringList{QString::fromLocal8Bit(std::strerror(EACCES)),
                                                 QString::fromLocal8Bit(std::strerror(EPERM))};
    for (size_t i = 1; i < 4; ++i) {
      const QString failure = job->processedList[i]->failure;
      EXPECT_TRUE(std::any_of(why.begin(), why.end(), [&](const QString& w) { return failure.contains(w); }))
          << failure.toStdString();
      EXPECT_TRUE(job->processedList[i]->failureText().startsWith(QStringLiteral("\"%1.png\" failed: ").arg(i + 1)));
    }
    expectConsistent(*job);
    EXPECT_FALSE(job->running());
    EXPECT_FALSE(wake_->enabled());
    guard.unlock();
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, remove ? QStringList() : QStringList{"1.png"});
  }
}

TEST_F(BatchProjectTest, JpegQualityIsTruncatedAndResultsKeepTheInputSize) {
  const QString photo = picture("p.png", {300, 200});
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->saveParam.format = ExportImageFormat::JPEG;
  job->saveParam.quality = 50.9;
  job->addImages(inputs({photo}));
  waitIdle(*job);
  QFile f(out("p.jpeg"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QImage decoded = QImage(photo).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(f.readAll(), runTask(imageEncode(decoded, ExportImageFormat::JPEG, 50)));

  // larger than what the editor takes in (4096 on the long side): written whole all the same
  const QString wide = picture("wide.png", {6000, 50});
  job->saveParam.format = ExportImageFormat::PNG;
  job->addImages(inputs({wide}));
  waitIdle(*job);
  EXPECT_EQ(decodeIndependently(out("wide.png")).size(), QSize(6000, 50));
}

// A picture above the memory bound, a missing file and an empty one fail alone, each with its reason; the
// files around them are written.
TEST_F(BatchProjectTest, TooLargeMissingAndEmptyFilesFailAlone) {
  const QString huge = in("huge.png");
  ASSERT_TRUE(writeBlankPng(huge, 30000, 30000, 1, 0));
  ASSERT_TRUE(writeBytes(in("empty.jpg"), ""));
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->addImages(inputs({picture("1.png"), huge, in("gone.png"), in("empty.jpg"), picture("2.webp", {30, 20})}));
  waitIdle(*job);
  ASSERT_EQ(job->processedList.size(), 5u);
  const auto& r = job->processedList;
  const S& s = S::current();
  EXPECT_FALSE(r[0]->failed());
  EXPECT_EQ(r[1]->failure, pictureFailureReason(PictureFailure::tooLarge, QSize(30000, 30000)));
  EXPECT_EQ(r[1]->failureText(),
            "\"huge.png\" failed: the picture is too large (30000 × 30000 pixels; Tenvo opens pictures of up to 200 "
            "million pixels)");
  EXPECT_EQ(r[2]->failure, s.pictureMissing);
  EXPECT_EQ(r[3]->failure, s.pictureEmpty);
  EXPECT_FALSE(r[4]->failed()) << r[4]->failure.toStdString();
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png"}));
  EXPECT_EQ(decodeIndependently(out("2.png")).size(), QSize(30, 20));
}

// While a removal runs, no decode runs beside it; the result before it may still be written beside it, the ones
// before that are on the disk, and the results keep the list's order.
TEST_F(BatchProjectTest, ARemovalRunsWithNoDecodeBesideItAndOnlyTheResultBeforeItBeingWritten) {
  auto job = BatchProject::create();
  std::atomic<int> decoding = 0;
  job->decoder = [&](const QByteArray& bytes, QImage spare) {
    ++decoding;
    PictureRead read = decodePicture(bytes, std::nullopt, std::nullopt, std::move(spare));
    // in flight until the UI thread, where removals start, has taken two turns: one started beside it is seen
    for (int turn = 0; turn < 2; ++turn) {
      std::promise<void> turned;
      QMetaObject::invokeMethod(
          qApp, [&] { turned.set_value(); }, Qt::QueuedConnection);
      turned.get_future().wait();
    }
    --decoding;
    return read;
  };
  std::vector<int> decodesAtRemoval;
  std::vector<QStringList> writtenAtRemoval;
  job->remover = [&](QImage image, QImage) -> QCoro::Task<QImage> {
    decodesAtRemoval.push_back(decoding.load());
    // the results on the disk, not the hidden file of the one being written
    writtenAtRemoval.push_back(QDir(out()).entryList(QDir::Files, QDir::Name));
    co_return image;
  };
  QStringList files, names;
  for (int i = 1; i <= 5; ++i) {
    files << picture(QString::number(i) + ".png");
    names << QString::number(i) + ".png";
  }
  job->addImages(inputs(files));
  waitIdle(*job);
  EXPECT_EQ(decodesAtRemoval, std::vector<int>(5, 0));
  ASSERT_EQ(writtenAtRemoval.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const QStringList& at = writtenAtRemoval[size_t(i)];
    EXPECT_TRUE(at == names.mid(0, std::max(0, i - 1)) || at == names.mid(0, i))
        << i << ": " << at.join(' ').toStdString();
  }
  EXPECT_EQ(written(), names);
  ASSERT_EQ(job->processedList.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*job->processedList[size_t(i)]->fpath, out(names[i]));
}

// A decode that never returns (a reader stuck on a damaged file) fails its file with a reason once its time is up;
// the other files go on, on threads of the job's own, and the run ends.
TEST_F(BatchProjectTest, ADecodeThatNeverReturnsFailsAloneAndTheRunEnds) {
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->decodeBound = std::chrono::milliseconds(500);
  // The stuck decode outlives the run: what it waits on is its own, and the test sees it leave before ending.
  struct Stuck {
    std::mutex m;
    std::condition_variable letGo;
    bool stuck = true;
    std::atomic<bool> left = false;
  };
  auto state = std::make_shared<Stuck>();
  job->decoder = [state](const QByteArray& bytes, QImage spare) {
    if (bytes.startsWith("RIFF")) {
      {
        std::unique_lock lock(state->m);
        state->letGo.wait(lock, [&] { return !state->stuck; });
      }
      state->left = true;
    }
    return decodePicture(bytes, std::nullopt, std::nullopt, std::move(spare));
  };
  QFile damaged(in("damaged.webp"));
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("RIFF\x10\0\0\0WEBPVP8 ");
  damaged.close();
  job->addImages(inputs({picture("1.png"), in("damaged.webp"), picture("2.png"), picture("3.png")}));
  waitIdle(*job);
  {
    std::lock_guard lock(state->m);
    state->stuck = false;
  }
  state->letGo.notify_all();
  EXPECT_TRUE(waitUntil([&] { return state->left.load(); }));
  ASSERT_EQ(job->processedList.size(), 4u);
  EXPECT_FALSE(job->processedList[0]->failed());
  EXPECT_EQ(job->processedList[1]->failure, S::current().batchDecodeTooLong);
  EXPECT_FALSE(job->processedList[2]->failed());
  EXPECT_FALSE(job->processedList[3]->failed());
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png", "3.png"}));
}

// The job's reading, decoding and writing never wait for the program's shared threads: with every one of them taken,
// a run still ends.
TEST_F(BatchProjectTest, ARunEndsWhileTheSharedThreadsAreAllTaken) {
  QThreadPool& shared = *QThreadPool::globalInstance();
  std::mutex m;
  std::condition_variable letGo;
  bool taken = true;
  std::atomic<int> waiting = 0;
  std::vector<tenvo::PoolFuture<void>> blockers;
  for (int i = 0; i < shared.maxThreadCount(); ++i) {
    blockers.push_back(tenvo::runOnPool([&] {
      ++waiting;
      std::unique_lock lock(m);
      letGo.wait(lock, [&] { return !taken; });
    }));
  }
  ASSERT_TRUE(waitUntil([&] { return waiting.load() == shared.maxThreadCount(); }));
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->addImages(inputs({picture("1.png"), picture("2.png")}));
  const bool ended = waitUntil([&] { return !job->running(); }, 30000);
  {
    std::lock_guard lock(m);
    taken = false;
  }
  letGo.notify_all();
  for (auto& b : blockers) runTask([](tenvo::PoolFuture<void> f) -> QCoro::Task<void> { co_await f; }(b));
  EXPECT_TRUE(ended);
  waitIdle(*job);
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png"}));
}

// The memory of an encoded result is decoded into again: each result still has its own input's pixels, whether the
// picture before it had its size or not.
TEST_F(BatchProjectTest, EachResultHasItsOwnPixelsWhenMemoryIsReused) {
  const QSize sizes[] = {{1024, 600}, {1024, 600}, {1024, 600}, {1000, 600}, {1024, 600}, {1024, 600}};
  QStringList files;
  std::vector<QImage> expected;
  for (int i = 0; i < 6; ++i) {
    QImage image(sizes[i], QImage::Format_RGB32);
    image.fill(QColor(30 * i, 255 - 30 * i, 100));
    for (int y = 0; y < image.height(); y += 7) image.setPixel(i * 50, y, qRgb(255, 255, 255));
    files << in(QString::number(i) + ".png");
    ASSERT_TRUE(image.save(files.back()));
    expected.push_back(image.convertToFormat(QImage::Format_RGBA8888));
  }
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->addImages(inputs(files));
  waitIdle(*job);
  ASSERT_EQ(job->processedList.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(job->processedList[size_t(i)]->failed());
    EXPECT_EQ(decodeIndependently(out(QString::number(i) + ".png")).convertToFormat(QImage::Format_RGBA8888),
              expected[size_t(i)]);
  }
}

// While a picture is cut out, no other is in work: only the one cut out is processing.
TEST_F(BatchProjectTest, OnlyThePictureBeingCutOutIsProcessing) {
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  auto files = inputs({picture("1.png"), picture("2.png"), picture("3.png")});
  int most = 0;
  std::vector<ListenerHandle> listeners;
  for (const auto& f : files) {
    listeners.push_back(f->state.addListener([&] {
      int n = 0;
      for (const auto& e : job->pendingList) n += e->state.value() == ImageProcessState::processing;
      most = std::max(most, n);
    }));
  }
  job->addImages(files);
  waitIdle(*job);
  EXPECT_EQ(most, 1);
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png", "3.png"}));
}

// " (2)" goes to a name a file on the disk has, or an input of the job; a name whose file has gone since an
// earlier run is free again.
TEST_F(BatchProjectTest, OutputNamesAvoidWhatIsOnTheDisk) {
  ASSERT_TRUE(writeBytes(out("b.png"), "not ours"));
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  const QString a = picture("a.png");
  job->addImages(inputs({a, picture("b.jpg", {64, 48}, "JPEG")}));
  waitIdle(*job);
  ASSERT_EQ(job->processedList.size(), 2u);
  EXPECT_EQ(*job->processedList[0]->fpath, out("a.png"));
  EXPECT_EQ(*job->processedList[1]->fpath, out("b (2).png"));
  QFile kept(out("b.png"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "not ours");

  // the user deletes the result and runs the picture again: its name is free
  ASSERT_TRUE(QFile::remove(out("a.png")));
  job->addImages(inputs({a}));
  waitIdle(*job);
  EXPECT_EQ(*job->processedList[2]->fpath, out("a.png"));
  // and with the result still there, the next run takes the next name
  job->addImages(inputs({a}));
  waitIdle(*job);
  EXPECT_EQ(*job->processedList[3]->fpath, out("a (2).png"));
}

// The child of the next test: another window's batch of one picture into the folder TENVO_BATCH_OUT.
TENVO_CHILD_PROCESS(BatchOfOneIntoASharedFolder) {
  QTemporaryDir support;
  setAppSupportPath(support.path());
  S::load(QStringLiteral("en"));
  ensureTestPreferences();
  WakeLock::setInstance(std::make_unique<CountingWakeLock>());
  BatchProject::setSaveDirectory(qEnvironmentVariable("TENVO_BATCH_OUT"));
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->addImages({ImageProcessFile::fromPlatformFile(qEnvironmentVariable("TENVO_BATCH_IN"))});
  EXPECT_TRUE(waitUntil([&] { return !job->running(); }, 60000));
  ASSERT_EQ(job->processedList.size(), 1u);
  const auto& result = *job->processedList[0];
  std::fprintf(stdout, "%s\n", qPrintable(result.failed() ? "failed: " + result.failure : *result.fpath));
  std::fflush(stdout);
  job.reset();
  WakeLock::setInstance(nullptr);
}

TEST_F(BatchProjectTest, AResultNeverReplacesWhatAnotherWindowWroteMeanwhile) {
  // Another window's IMG_0001.png lands while this one's result is being synced, after its free-name check.
  const QString input = picture("IMG_0001.png");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LD_PRELOAD", TENVO_FAULT_PRELOAD);
  env.insert("TENVO_FAULT_AT_SYNC", out("IMG_0001.png"));
  env.insert("TENVO_BATCH_OUT", out());
  env.insert("TENVO_BATCH_IN", input);
  test_child::start(child, "BatchOfOneIntoASharedFolder", env);
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray said = child.readAllStandardOutput().trimmed();
  ASSERT_EQ(child.exitCode(), 0) << said.toStdString() << child.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(said), out("IMG_0001 (2).png"));
  QFile theirs(out("IMG_0001.png"));
  ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
  EXPECT_EQ(theirs.readAll(), "the other window's");
  EXPECT_EQ(QImage(out("IMG_0001 (2).png")).size(), QSize(64, 48));
  EXPECT_EQ(written(), (QStringList{"IMG_0001 (2).png", "IMG_0001.png"}));
}

TEST_F(BatchProjectTest, RemovingWaitingEntriesAndClearingResults) {
  const QStringList files{picture("1.png"), picture("2.png"), picture("3.png")};
  auto job = BatchProject::create();
  job->remover = keepAsIs;
  job->addImages(inputs(files));
  // the head is in work and stays
  EXPECT_FALSE(job->removePending(job->pendingList.front()));
  EXPECT_TRUE(job->removePending(job->pendingList.back()));
  EXPECT_EQ(job->pendingCount.value(), 2);
  waitIdle(*job);
  EXPECT_EQ(job->processedList.size(), 2u);
  job->clearProcessed();
  EXPECT_EQ(job->processedCount.value(), 0);
  EXPECT_EQ(written(), (QStringList{"1.png", "2.png"}));
}

}  // namespace
