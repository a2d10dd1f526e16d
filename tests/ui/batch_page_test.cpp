/*
 * Drives the batch page through a real Navigator with mouse clicks, then compares what the page
 * shows with its job and with the files in the output folder. The usual order is to queue an
 * answer for the scripted file dialogs, press a button, then wait for the state to change, because
 * the work goes on asynchronously. Tests replace the job's remover, and in one case its decoder,
 * to hold a run at a chosen point or to make its result predictable. The save folder, dialogs,
 * wake lock and language are reached through static calls, so the fixture sets them up before each
 * test.
 */
#include "ui/batch_page/batch_page.h"

#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "dialog_driver.h"
#include "page_env.h"
#include "project_writer.h"
#include "qt_print.h"
#include "read_only_dir.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/bubble_tips.h"
#include "ui/common/pickers.h"
#include "ui/common/round_button.h"
#include "ui/common/toast.h"
#include "ui/export_image/image_save_param_setting.h"
#include "ui/routes.h"
#include "utils/utils.h"

namespace {

// A removal that gives back its picture only once `release` is completed, so that a run can be watched half done.
BatchProject::Remover heldRemoval(const Completion<>& release) {
  // The lambda holds its own copy of release while the test completes the original, so the two
  // copies have to share one state. Captures live in the lambda object and not in the coroutine's
  // frame, so the stored remover must stay alive as long as a task is suspended here.
  return [release](QImage image, QImage) -> QCoro::Task<QImage> {
    co_await release;
    co_return image;
  };
}

class BatchPageTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    ensureTestPreferences();
    BatchProject::setSaveDirectory(QString());
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    // The raw pointer is taken before ownership moves to FileDialogs. dialogs_ only borrows the
    // object, so it must not be used once TearDown has replaced the instance.
    dialogs_ = dialogs.get();
    FileDialogs::setInstance(std::move(dialogs));
    WakeLock::setInstance(std::make_unique<CountingWakeLock>());
    registerAppRoutes();
    // Inputs and results have separate folders, so the files counted in "out" are results alone.
    QDir().mkpath(tmp_.filePath("in"));
    QDir().mkpath(tmp_.filePath("out"));
  }
  void TearDown() override {
    // The navigator and its pages go first, while the dialogs and the wake lock are still
    // installed for whatever they call on the way out.
    nav_.reset();
    FileDialogs::setInstance(nullptr);
    WakeLock::setInstance(nullptr);
    BatchProject::setSaveDirectory(QString());
    EditorEnv::TearDown();
  }

  // Puts the about page underneath so that going back has somewhere to land. A second call
  // replaces the navigator, and pointers to the earlier one's pages must not be used afterwards.
  // The result is null if the current page isn't a BatchPage, which the cast checks.
  BatchPage* openPage() {
    nav_ = std::make_unique<Navigator>(Routes::about);
    nav_->resize(700, 900);
    nav_->show();
    nav_->push(Routes::batch);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav_.get()));
    return dynamic_cast<BatchPage*>(nav_->currentPage());
  }
  // Writes 0.png to (n-1).png, each 40 × 30, and returns the paths in that order. A second call in
  // the same test writes the same paths again.
  QStringList pictures(int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) {
      const QString p = tmp_.filePath(QStringLiteral("in/%1.png").arg(i));
      solid(40, 30, Qt::blue).save(p);
      out << p;
    }
    return out;
  }
  static void press(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
  // The folder is queued before the press, because the scripted dialog needs its answer ready when
  // the button opens it. Callers still wait for the label or the message they expect.
  void chooseFolder(BatchPage* page, const QString& folder) {
    dialogs_->directories.push_back(folder);
    press(page->directoryButton());
    drainEvents();
  }

  ScriptedFileDialogs* dialogs_ = nullptr;
  std::unique_ptr<Navigator> nav_;
};

TEST_F(BatchPageTest, FolderComesFirstAndMustBeWritable) {
  BatchPage* page = openPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->directoryLabel()->text(), "Please select save directory");
  // No pictures are queued for the dialogs here: without a folder the press must end in the
  // message, and the job must stay empty.
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, "Please set save directory first");
  answerDialog(true);
  EXPECT_TRUE(page->job()->pendingList.empty());

  chooseFolder(page, tmp_.filePath("out"));
  ASSERT_TRUE(waitUntil([&] { return page->directoryLabel()->text() == "Save to:" + tmp_.filePath("out"); }));
  EXPECT_EQ(BatchProject::saveDirectory(), tmp_.filePath("out"));

  ReadOnlyDir locked(tmp_.filePath("locked"));
  if (!locked.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  chooseFolder(page, locked.path());
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().noReadWritePermission);
  answerDialog(true);
  // A refused folder leaves the earlier choice in force, both in the stored path and on the label.
  EXPECT_EQ(BatchProject::saveDirectory(), tmp_.filePath("out"));
  EXPECT_EQ(page->directoryLabel()->text(), "Save to:" + tmp_.filePath("out"));
}

TEST_F(BatchPageTest, TwelvePicturesGoFromPendingToProcessed) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  BatchPage* page = openPage();
  Completion<> release;
  page->job()->remover = heldRemoval(release);
  dialogs_->imageFiles.push_back(pictures(12));
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 12; }));
  EXPECT_EQ(page->tabBubble(BatchListType::pending)->bubble()->text(), "12");
  // isHidden() reads the widget's own hidden flag, so the answer doesn't depend on whether its
  // parents are on screen, as isVisible() would.
  EXPECT_TRUE(page->tabBubble(BatchListType::pending)->bubble()->isHidden() == false);
  EXPECT_FALSE(page->tabBubble(BatchListType::processed)->bubble()->isHidden() == false);
  auto cells = page->cells();
  // Cell 0 is in work, held by the remover, so it spins and can't be removed. Cell 1 is still
  // waiting and offers its remove button. The picture in work counts as pending, which is why the
  // bubble says 12.
  EXPECT_TRUE(!cells[0]->spinner()->isHidden());
  EXPECT_FALSE(!cells[0]->removeButton()->isHidden());
  EXPECT_TRUE(!cells[1]->removeButton()->isHidden());
  // removing a waiting one
  press(cells[5]->removeButton());
  // cells was filled before the removal and may now hold a pointer to a deleted cell, so the page
  // is asked for a new list.
  ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 11; }));
  EXPECT_EQ(page->job()->pendingCount.value(), 11);
  EXPECT_EQ(page->tabBubble(BatchListType::pending)->bubble()->text(), "11");

  // One completion serves the whole run: the picture in work resumes, and the later ones await a
  // release that is already complete. Of the 12 chosen, 11 are left to be written.
  release.complete();
  ASSERT_TRUE(waitUntil([&] { return !page->job()->running(); }, 20000));
  EXPECT_TRUE(page->cells().empty());
  EXPECT_FALSE(page->tabBubble(BatchListType::pending)->bubble()->isHidden() == false);
  press(page->tabButton(BatchListType::processed));
  ASSERT_TRUE(waitUntil([&] { return page->tab() == BatchListType::processed; }));
  EXPECT_EQ(page->cells().size(), 11u);
  EXPECT_EQ(page->tabBubble(BatchListType::processed)->bubble()->text(), "11");
  EXPECT_EQ(QDir(tmp_.filePath("out")).entryList(QDir::Files).size(), 11);

  // Clear Result List: the grid empties, the files stay
  EXPECT_EQ(page->actionButton()->data().text, "Clear Result List");
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return page->cells().empty(); }));
  EXPECT_FALSE(page->tabBubble(BatchListType::processed)->bubble()->isHidden() == false);
  EXPECT_EQ(QDir(tmp_.filePath("out")).entryList(QDir::Files).size(), 11);
}

// The page's own run, started with its buttons, whose first decode hangs (a reader stuck on a damaged file): every
// waiting cell still gets its thumbnail meanwhile, and the run goes on once the decode comes back.
TEST_F(BatchPageTest, ThumbnailsLoadWhileTheRunsDecodeHangs) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  BatchPage* page = openPage();
  std::mutex m;
  std::condition_variable letGo;
  bool hung = true;
  std::atomic<int> decodesIn{0}, decodesOut{0};
  page->job()->remover = [](QImage image, QImage) -> QCoro::Task<QImage> { co_return image; };
  // The lambda uses the test's locals by reference, so no decode may still be going when they are
  // destroyed.
  page->job()->decoder = [&](const QByteArray& bytes, QImage spare) {
    ++decodesIn;
    {
      std::unique_lock lock(m);
      // This blocks its thread, so the job has to call the decoder away from the UI thread.
      // Blocked there, the event loop would stop, and neither the thumbnails nor the test could go
      // on.
      letGo.wait(lock, [&] { return !hung; });
    }
    PictureRead read = decodePicture(bytes, std::nullopt, std::nullopt, std::move(spare));
    ++decodesOut;
    return read;
  };
  // thumbnails read afresh: no cell of another test has them
  QStringList files;
  for (int i = 0; i < 6; ++i) {
    const QString path = tmp_.filePath(QStringLiteral("in/hang-%1.png").arg(i));
    solid(40 + i, 30, Qt::green).save(path);
    files << path;
  }
  dialogs_->imageFiles.push_back(files);
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 6u; }));
  // The outcome is kept and checked later. Leaving the test here on a failure would leave the
  // decoder waiting on letGo.
  const bool allShown = waitUntil(
      [&] {
        const auto cells = page->cells();
        return std::all_of(cells.begin(), cells.end(), [](ImageItem* c) { return c->hasThumbnail(); });
      },
      20000);
  // Both counters are read before hung is cleared. Read afterwards, decodesOut could already have
  // risen and would no longer show that the thumbnails came during the hang.
  const int in = decodesIn.load(), out = decodesOut.load();
  {
    std::lock_guard lock(m);
    hung = false;
  }
  letGo.notify_all();
  EXPECT_TRUE(allShown);
  EXPECT_GE(in, 1);  // the decode had started and hung while the thumbnails came
  EXPECT_EQ(out, 0);
  ASSERT_TRUE(waitUntil([&] { return !page->job()->running(); }, 30000));
  EXPECT_EQ(QDir(tmp_.filePath("out")).entryList(QDir::Files).size(), 6);
}

// A result cut out to nothing shows the checkerboard in its cell, not a blank white card.
TEST_F(BatchPageTest, ResultsShowTheirTransparency) {
  _initTranstiledShader();
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  BatchPage* page = openPage();
  page->job()->remover = [](QImage image, QImage) -> QCoro::Task<QImage> {
    QImage clear(image.size(), QImage::Format_RGBA8888_Premultiplied);
    clear.fill(Qt::transparent);
    co_return clear;
  };
  dialogs_->imageFiles.push_back(pictures(1));
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return !page->job()->running(); }, 20000));
  press(page->tabButton(BatchListType::processed));
  ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 1u && page->cells()[0]->hasThumbnail(); }));
  const QImage cell = page->cells()[0]->grab().toImage();
  QSet<QRgb> colours;
  // Samples the middle third in each direction, away from the cell's edges. Alpha is forced to
  // opaque so that only the colour tells pixels apart: a flat card gives one entry, a checkerboard
  // at least two.
  for (int y = cell.height() / 3; y < cell.height() * 2 / 3; ++y)
    for (int x = cell.width() / 3; x < cell.width() * 2 / 3; ++x) colours.insert(cell.pixel(x, y) | 0xFF000000);
  EXPECT_GE(colours.size(), 2) << "the middle of the cell is one flat colour";
}

TEST_F(BatchPageTest, FormatSheetStaysInsideTheWindowWhateverItsRows) {
  BatchPage* page = openPage();
  QWidget* host = page->window();
  // the window's part of the screen: a window taller than the screen keeps the sheet on the screen
  const QRect area = QRect(host->mapToGlobal(QPoint(0, 0)), host->size()) & host->screen()->availableGeometry();
  press(page->settingButton());
  ASSERT_TRUE(waitUntil([&] { return page->settingSheet() && page->settingSheet()->isVisible(); }));
  QWidget* sheet = page->settingSheet();
  auto* settings = findTyped<ImageSaveParamSetting>(sheet);
  ASSERT_NE(settings, nullptr);
  // PNG, then WEBP and JPEG with their quality row, then PNG again
  for (const int format : {0, 1, 2, 0}) {
    SCOPED_TRACE(format);
    clickSegment(settings->formatBar()->segments(), format);
    drainEvents();
    const QRect placed = sheet->frameGeometry();
    EXPECT_TRUE(area.contains(placed));
    // QRect::bottom() is top + height - 1 on both sides, so equality means the sheet sits flush
    // with the lower edge of the area.
    EXPECT_EQ(placed.bottom(), area.bottom());
    // When the quality row appears the sheet has to grow, not squeeze its rows below the height
    // they need.
    EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height());
    if (QWidget* quality = settings->qualityBar()) {
      const QRect bar(quality->mapToGlobal(QPoint(0, 0)), quality->size());
      EXPECT_TRUE(area.contains(bar));
    }
  }
  // The loop ends on PNG, so the row added for the formats before it must be gone again.
  EXPECT_EQ(settings->qualityBar(), nullptr);
  press(sheet->findChild<QToolButton*>("BatchSettingClose"));
  ASSERT_TRUE(waitUntil([&] { return !page->settingSheet(); }));
}

TEST_F(BatchPageTest, FormatSheetChangesTheRow) {
  BatchPage* page = openPage();
  EXPECT_EQ(page->formatLabel()->text(), "Image Format:PNG");
  press(page->settingButton());
  ASSERT_TRUE(waitUntil([&] { return page->settingSheet() && page->settingSheet()->isVisible(); }));
  auto* settings = findTyped<ImageSaveParamSetting>(page->settingSheet());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->sizeBar(), nullptr);
  clickSegment(settings->formatBar()->segments(), 2);  // JPEG
  press(page->settingSheet()->findChild<QToolButton*>("BatchSettingClose"));
  ASSERT_TRUE(waitUntil([&] { return !page->settingSheet(); }));
  // The job and the label are read once the sheet has closed, so the test holds whether the choice
  // is passed on at the click or on closing.
  EXPECT_EQ(page->job()->saveParam.format, ExportImageFormat::JPEG);
  EXPECT_EQ(page->formatLabel()->text(), "Image Format:JPEG, Quality:95");
}

TEST_F(BatchPageTest, LeavingWhileRunningAsksAndTheJobOutlivesThePage) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  BatchPage* page = openPage();
  // idle: back leaves at once
  press(page->backButton());
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::about; }));

  nav_->push(Routes::batch);
  // The first page was left, so the pointer is fetched afresh from the navigator.
  page = dynamic_cast<BatchPage*>(nav_->currentPage());
  ASSERT_NE(page, nullptr);
  Completion<> release;
  page->job()->remover = heldRemoval(release);
  dialogs_->imageFiles.push_back(pictures(3));
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return page->job()->running(); }));
  // Held weakly so that the test doesn't keep the job alive itself: expired() turns true once the
  // last real owner lets go.
  std::weak_ptr<BatchProject> job = page->job();

  press(page->backButton());
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().exitBatchConfirm);
  answerDialog(false);
  EXPECT_EQ(nav_->currentRoute(), Routes::batch);
  EXPECT_TRUE(page->job()->running());

  press(page->backButton());
  answerDialog(true);
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::about; }));
  drainEvents();
  // the page is gone; the file in work is still written, the rest stays undone
  ASSERT_FALSE(job.expired());
  release.complete();
  ASSERT_TRUE(waitUntil([&] { return job.expired(); }, 30000));
  // Only the first picture had reached the remover when the page was left, so of the three chosen
  // just 0.png is written.
  EXPECT_EQ(QDir(tmp_.filePath("out")).entryList(QDir::Files), QStringList{"0.png"});
}

// The toast at the end of a run counts the pictures that failed, one in the singular, in the user's language.
TEST_F(BatchPageTest, TheToastCountsTheFailedPictures) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  QStringList bad;
  for (int i = 0; i < 2; ++i) {
    bad << tmp_.filePath(QStringLiteral("in/bad%1.jpg").arg(i));
    // The name ends in .jpg but the content is plain text, so the file can be read and fails at
    // decoding.
    ASSERT_TRUE(writeBytes(bad.back(), QByteArray("not a picture")));
  }
  struct Case {
    const char* lang;
    int failed;
    const char* toast;
  };
  for (const Case& c : {Case{"en", 1, "1 picture failed"}, Case{"en", 2, "2 pictures failed"},
                        Case{"zh_CN", 1, "1 张图片处理失败"}, Case{"zh_CN", 2, "2 张图片处理失败"}}) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.failed));
    S::load(QString::fromLatin1(c.lang));
    // A toast left from the round before would satisfy the wait below with the wrong text.
    Toast::dismissAll();
    BatchPage* page = openPage();
    dialogs_->imageFiles.push_back(bad.mid(0, c.failed));
    press(page->actionButton());
    // Failed pictures are moved to processedList too, so its size reaches the number of bad files
    // even though nothing is written.
    ASSERT_TRUE(waitUntil(
        [&] { return page->job()->processedList.size() == size_t(c.failed) && !page->job()->running(); }, 20000));
    ASSERT_TRUE(waitUntil([] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
    nav_.reset();
  }
  Toast::dismissAll();
  // Puts English back, since the language would otherwise stay Chinese for whatever runs next in
  // this process.
  S::load("en");
}

// Each failed picture's cell names the file and the reason, in the user's language; a picture too large to
// preview still has its cell, which names it.
TEST_F(BatchPageTest, FailedPicturesNameThemselvesAndTheirReason) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  const QString huge = tmp_.filePath("in/huge.png");
  // 30000 × 30000 is 900 million pixels, about 3.6 GB at four bytes each, so the picture is
  // refused for its size and not for damage.
  ASSERT_TRUE(writeBlankPng(huge, 30000, 30000, 1, 0));
  const QString cut = tmp_.filePath("in/cut.png");
  // The signature is a valid PNG one and the 300 bytes after it are not PNG chunks, so the file is
  // taken for a PNG and then fails as damaged.
  ASSERT_TRUE(writeBytes(cut, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x')));
  for (const char* lang : {"en", "zh_CN"}) {
    SCOPED_TRACE(lang);
    S::load(QString::fromLatin1(lang));
    BatchPage* page = openPage();
    Completion<> release;
    page->job()->remover = heldRemoval(release);
    dialogs_->imageFiles.push_back(pictures(1) + QStringList{huge, cut});
    press(page->actionButton());
    // Waits for thumbnailLooked() as well, because hasThumbnail() is also false while the search
    // is still going on.
    ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 3 && page->cells()[1]->thumbnailLooked(); }));
    // waiting: the one too large to preview is named instead
    EXPECT_FALSE(page->cells()[1]->hasThumbnail());
    EXPECT_EQ(page->cells()[1]->toolTip(), "huge.png");
    release.complete();
    ASSERT_TRUE(waitUntil([&] { return !page->job()->running(); }, 20000));
    press(page->tabButton(BatchListType::processed));
    ASSERT_TRUE(waitUntil([&] { return page->tab() == BatchListType::processed && page->cells().size() == 3; }));
    // The processed cells follow the order in which the pictures were chosen: the good one, the
    // one too large, the damaged one.
    const auto cells = page->cells();
    EXPECT_FALSE(cells[0]->showsFailure());
    const S& s = S::current();
    const QString tooLarge =
        s.batchFileFailed.arg("huge.png", pictureFailureReason(PictureFailure::tooLarge, {30000, 30000}));
    const QString damaged = s.batchFileFailed.arg("cut.png", s.pictureDamaged);
    EXPECT_TRUE(cells[1]->showsFailure());
    EXPECT_EQ(cells[1]->toolTip(), tooLarge);
    EXPECT_TRUE(cells[2]->showsFailure());
    EXPECT_EQ(cells[2]->toolTip(), damaged);
    EXPECT_TRUE(tooLarge.contains("30000 × 30000"));
    // a reason longer than the cell shows whole words only, the last line ending in an ellipsis
    const QStringList lines = cells[1]->failureLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
    // Word by word checking works only for English, as the Chinese text isn't divided by spaces.
    if (std::string(lang) == "en") {
      const QStringList words = pictureFailureReason(PictureFailure::tooLarge, {30000, 30000}).split(' ');
      QString shown = lines.join(' ');
      // Drops the ellipsis. What is left must be the first words of the reason and fewer than all
      // of them: for a reason "a b c d", the lines "a b…" would pass and "a b c…" too, but "a b
      // cc…" would not.
      shown.chop(1);
      const QStringList shownWords = shown.split(' ', Qt::SkipEmptyParts);
      ASSERT_LT(shownWords.size(), words.size());
      EXPECT_EQ(shownWords, words.mid(0, shownWords.size()));
    }
    // the cell shows more than a bare mark: its name and reason are painted over it
    const QImage failed = cells[1]->grab().toImage();
    int dark = 0;
    // Counts dark pixels in the lower half of the cell, where the text is expected. More than 20
    // are required, so a stray pixel or two isn't taken for text.
    for (int y = failed.height() / 2; y < failed.height(); ++y)
      for (int x = 0; x < failed.width(); ++x) dark += qGray(failed.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
    nav_.reset();
  }
  S::load("en");
}

// A GIF's reader answers its first frame's size; the canvas it decodes into is what the header declares, and a
// preview of one too large to decode at a scale is skipped from that header.
TEST_F(BatchPageTest, AGifWhoseCanvasIsTooLargeGetsNoPreviewAndIsNeverDecoded) {
  BatchProject::setSaveDirectory(tmp_.filePath("out"));
  // Writes a 16-bit number low byte first, as GIF stores its sizes: 16000 is 0x3E80 and becomes 80
  // 3E.
  auto le = [](quint16 v) { return QByteArray(1, char(v & 0xff)) + QByteArray(1, char(v >> 8)); };
  // The header declares a canvas of 16000 × 12500, while the single frame is 1 × 1 at (0, 0). A
  // check of the frame's size alone would let this picture through.
  const QByteArray gif = "GIF89a" + le(16000) + le(12500) + QByteArray::fromHex("800000ffffff000000") + "," + le(0) +
                         le(0) + le(1) + le(1) + QByteArray(1, '\0') + QByteArray::fromHex("02024401003b");
  const QString path = tmp_.filePath("in/huge.gif");
  ASSERT_TRUE(writeBytes(path, gif));
  BatchPage* page = openPage();
  Completion<> release;
  page->job()->remover = heldRemoval(release);
  // Created before the picture is chosen, so that the work done for the preview falls within the
  // measurement.
  PeakMemory peak;
  dialogs_->imageFiles.push_back({path});
  press(page->actionButton());
  ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 1 && page->cells()[0]->thumbnailLooked(); }, 60000));
  EXPECT_FALSE(page->cells()[0]->hasThumbnail());
  // The full canvas at four bytes a pixel is 800,000,000 bytes, about 763 MiB, so decoding it
  // would go well over this limit.
  EXPECT_LT(peak.riseMiB(), 200.0);
  release.complete();
  ASSERT_TRUE(waitUntil([&] { return !page->job()->running(); }, 20000));
  nav_.reset();
}

}  // namespace
