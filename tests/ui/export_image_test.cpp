/*
 * Drives the export page through real clicks and key presses, then reads the written files back
 * and checks their size and pixels. The page, the export call and these tests share run-wide
 * state: the open project, the export parameters, the language and the file dialog instance. The
 * fixture sets all of these before each of its tests. A save takes its answer from the scripted
 * dialog, so a test queues a path first, then presses Save and waits for the outcome. A press with
 * no queued path stands for a cancelled dialog.
 */
#include "ui/export_image/export_image.h"

#include <QApplication>
#include <QLabel>
#include <cerrno>
#include <cstring>
#include <set>

#include "draw_engine/project/project.h"
#include "page_env.h"
#include "qt_print.h"
#include "small_tmpfs.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/material_slider.h"
#include "ui/common/round_button.h"
#include "ui/export_image/image_save_param_setting.h"

namespace {

class ExportImageTest : public EditorEnv {
 protected:
  void SetUp() override {
    // The base class comes first here and last in TearDown, so the project, dialogs and parameters
    // are set only while its environment is up.
    EditorEnv::SetUp();
    S::load(QStringLiteral("en"));
    exportImageParam() = ImageSaveParam{};
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    // Ownership moves to FileDialogs on the next line. This raw pointer stays behind so that tests
    // can queue paths and read what was asked, and it must not be used after TearDown replaces the
    // instance.
    dialogs_ = dialogs.get();
    FileDialogs::setInstance(std::move(dialogs));
    // a 400 × 300 board with a 100 × 150 red picture at its top left, transparent elsewhere
    setOpenProject(Project::create());
    openProject()->createBoard(QSizeF(400, 300));
    openProject()->addImageLayer(solid(100, 150, Qt::red));
    settle(*openProject());
  }
  void TearDown() override {
    FileDialogs::setInstance(nullptr);
    exportImageParam() = ImageSaveParam{};
    EditorEnv::TearDown();
  }

  // The page takes the project that is open at this moment, so a test that wants another board
  // must set it before calling this.
  std::unique_ptr<ExportImagePage> openPage() {
    auto page = std::make_unique<ExportImagePage>(openProject());
    page->resize(600, 900);
    page->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    return page;
  }

  // Presses Save and waits until the saving has ended.
  void save(ExportImagePage& page) {
    QTest::mouseClick(page.saveButton(), Qt::LeftButton);
    // Right after the click no dialog is open yet, and the wait below would pass at once. Seeing
    // the save dialog called first rules that out. The count is never reset here, so a test that
    // saves twice must set saveCalls to 0 in between.
    ASSERT_TRUE(waitUntil([&] { return dialogs_->saveCalls > 0; }));
    // Saving has ended when no dialog is left, or when the one shown has a confirm button, as a
    // failure message has. A loading dialog has none and keeps the wait going.
    ASSERT_TRUE(waitUntil([] { return !EZDialog::isOpen() || EZDialog::currentParams()->showConfirm; }, 30000));
  }

  static void chooseFormat(ExportImagePage& page, ExportImageFormat format) {
    const auto formats = offeredImageFormats();
    // The segment index is the format's place in the offered list, so the bar must show the
    // formats in that order. A format that is not offered would give an index one past the last
    // segment.
    const int index = int(std::find(formats.begin(), formats.end(), format) - formats.begin());
    clickSegment(page.settings()->formatBar()->segments(), index);
    // A new format lays the settings out anew, so fetch row pointers after this call, not before.
    drainEvents();
  }

  ScriptedFileDialogs* dialogs_ = nullptr;
};

TEST_F(ExportImageTest, EachFormatIsWrittenAndDecodesIndependently) {
  struct Case {
    ExportImageFormat format;
    QString typed;  // what the user typed in the save dialog
    QString written;
    bool alpha;
  };
  const Case cases[] = {
      {ExportImageFormat::PNG, "out", "out.png", true},
      {ExportImageFormat::WEBP, "out.webp", "out.webp", true},
      {ExportImageFormat::JPEG, "photo", "photo.jpeg", false},
      // a suffix of the chosen format is kept as typed, in any case
      {ExportImageFormat::JPEG, "short.jpg", "short.jpg", false},
      {ExportImageFormat::JPEG, "LOUD.JPG", "LOUD.JPG", false},
      {ExportImageFormat::JPEG, "mixed.JpEg", "mixed.JpEg", false},
      {ExportImageFormat::PNG, "shot.PNG", "shot.PNG", true},
      {ExportImageFormat::WEBP, "web.WebP", "web.WebP", true},
      // one of another format is part of the name
      {ExportImageFormat::PNG, "named.jpg", "named.jpg.png", true},
      {ExportImageFormat::JPEG, "named.webp", "named.webp.jpeg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(enumName(c.format).toStdString());
    auto page = openPage();
    chooseFormat(*page, c.format);
    ASSERT_EQ(exportImageParam().format, c.format);
    dialogs_->savePaths.push_back(tmp_.filePath(c.typed));
    // Without this reset the count from the previous turn would satisfy the first wait in save().
    dialogs_->saveCalls = 0;
    save(*page);
    // The proposed name carries the suffix with its dot, while the dialog's extension goes without
    // it: ".png" becomes "png".
    EXPECT_EQ(dialogs_->lastProposedName, QStringLiteral("tenvo_image") + getImageFormatSuffix(c.format));
    EXPECT_EQ(dialogs_->lastExtension, getImageFormatSuffix(c.format).mid(1));
    EXPECT_FALSE(EZDialog::isOpen());
    const QImage image = decodeIndependently(tmp_.filePath(c.written));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(400, 300));
    // The picture covers x below 100 and y below 150, so (300, 200) lies on the empty board and
    // (50, 75) is the picture's middle.
    const QColor corner = image.pixelColor(300, 200);
    const QColor centre = image.pixelColor(50, 75);
    // JPEG has no alpha channel, so the empty part must come out as white. The bounds of 250, 240
    // and 20 leave room for lossy coding.
    if (c.alpha) {
      EXPECT_EQ(corner.alpha(), 0);
    } else {
      EXPECT_EQ(corner.alpha(), 255);
      EXPECT_GE(corner.red(), 250);
      EXPECT_GE(corner.green(), 250);
      EXPECT_GE(corner.blue(), 250);
    }
    EXPECT_GE(centre.red(), 240);
    EXPECT_LE(centre.green(), 20);
    EXPECT_EQ(centre.alpha(), 255);
    // no temporary file is left beside it
    EXPECT_EQ(QDir(tmp_.path()).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
  }
}

// The file shows the document as it was when the export started, whatever is edited while it is written.
TEST_F(ExportImageTest, EditsDuringAnExportDoNotReachTheFile) {
  const std::shared_ptr<Project> project = openProject();
  // an opaque ground under the picture, so that the file holds the very pixels painted
  project->addColorLayer(QColor(250, 250, 250));
  // The new colour layer sits at index 2, over the picture. Moving it to 1 puts the picture at 2,
  // and the cover added next lands at 3.
  ASSERT_TRUE(project->moveLayer(2, 1));
  auto cover = project->addColorLayer(QColor(0, 0, 255));
  cover->setSize(QSizeF(200, 100));
  ImageSaveParam param;
  param.format = ExportImageFormat::PNG;
  param.size = QSizeF(1600, 1200);
  // Both sides are brought to one pixel format, because images of different formats never compare
  // equal.
  const QImage before = project->genImageSync(param.size).convertToFormat(QImage::Format_ARGB32);

  const QString path = tmp_.filePath("during.png");
  // From here to runTask the export is pending, and the edits between change a colour, a position,
  // a visibility and the layer order. A renderer that read the live project would show at least
  // one of them.
  auto pending = exportProjectImage(project, param, path);
  cover->setColor(Qt::green);
  cover->leftTranslate(QPointF(150, 120));
  ASSERT_TRUE(project->setLayerVisibility(2, false));
  ASSERT_TRUE(project->moveLayer(2, 3));
  runTask(std::move(pending));

  const QImage written = decodeIndependently(path).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(written.size(), before.size());
  EXPECT_EQ(written, before);
  // Proves that the edits do change the rendering; otherwise the equality above would say nothing.
  EXPECT_NE(project->genImageSync(param.size).convertToFormat(QImage::Format_ARGB32), before);
}

TEST_F(ExportImageTest, ChosenSizeIsRendered) {
  auto page = openPage();
  clickSegment(page->settings()->sizeBar()->segments(), 2);  // 5MP
  drainEvents();
  EXPECT_EQ(exportImageParam().sizeFormat, ImageSizeFormat::n_5MP);
  // The board is 4:3. Five million pixels in that shape measure 2581.99 × 1936.49, which rounds to
  // 2582 × 1936.
  EXPECT_EQ(getSizeString(exportImageParam().size), "2582 × 1936");
  dialogs_->savePaths.push_back(tmp_.filePath("big.png"));
  save(*page);
  EXPECT_EQ(decodeIndependently(tmp_.filePath("big.png")).size(), QSize(2582, 1936));
}

TEST_F(ExportImageTest, CancelledDialogIsSilentAndFailedWriteKeepsThePage) {
  auto page = openPage();
  // No path is queued, so the dialog returns as if cancelled. Neither a message nor a file may
  // follow.
  save(*page);
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(Toast::current(), nullptr);
  EXPECT_TRUE(QDir(tmp_.path()).entryList({"*.png"}, QDir::Files).isEmpty());

  // a folder that isn't there, said in the interface's language
  dialogs_->savePaths.push_back(tmp_.filePath("missing/out.png"));
  dialogs_->saveCalls = 0;
  // The page was opened in English, so the message must take its text from the language in force
  // when the write fails.
  S::load(QStringLiteral("zh_CN"));
  save(*page);
  ASSERT_TRUE(EZDialog::isOpen());
  // The reason comes from the system in the local 8-bit encoding and is not one of the app's own
  // translated texts, so the expected text is built from strerror.
  EXPECT_EQ(EZDialog::currentParams()->message,
            QStringLiteral("保存图片失败\n无法写入 %1：%2")
                .arg(tmp_.filePath("missing/out.png"), QString::fromLocal8Bit(std::strerror(ENOENT))));
  EXPECT_TRUE(page->isVisible());
  // The message has to be gone before the next save, since save() would take its confirm button
  // for the end of the new one.
  runTask(EZDialog::dismiss());
  S::load(QStringLiteral("en"));

  // the page still saves afterwards
  dialogs_->savePaths.push_back(tmp_.filePath("again.png"));
  dialogs_->saveCalls = 0;
  save(*page);
  EXPECT_TRUE(QFile::exists(tmp_.filePath("again.png")));
}

TEST_F(ExportImageTest, AnExportOntoAFullDiskSaysTheSystemsReason) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "a small file system can't be mounted here (needs root)";
  auto page = openPage();
  const QString target = disk.path() + "/out.png";
  for (const char* locale : {"en", "zh_CN"}) {
    SCOPED_TRACE(locale);
    S::load(QString(locale));
    // a picture of noise does not compress into the 64 KiB
    QImage noise(400, 300, QImage::Format_RGBA8888_Premultiplied);
    quint32 seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
      // The fixed seed gives the same noise in each run, and the unsigned product simply wraps.
      // The OR makes every pixel opaque. Three noisy bytes for each of 120,000 pixels come to
      // about 351 KiB, far more than the disk holds.
      for (int x = 0; x < noise.width(); ++x) row[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    openProject()->addImageLayer(noise);
    settle(*openProject());
    dialogs_->savePaths.push_back(target);
    dialogs_->saveCalls = 0;
    save(*page);
    ASSERT_TRUE(EZDialog::isOpen());
    const QString message = EZDialog::currentParams()->message;
    EXPECT_TRUE(message.startsWith(S::current().saveImageFailed + "\n")) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << message.toStdString();
    runTask(EZDialog::dismiss());
    EXPECT_FALSE(QFileInfo::exists(target));
    // Hidden entries are listed too, so a partial temporary file would be found. An empty disk
    // also gives the second language the same starting space.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  }
  S::load(QStringLiteral("en"));
}

TEST_F(ExportImageTest, QualityRowFollowsFormatAndKeepsItsValue) {
  auto page = openPage();
  EXPECT_EQ(page->settings()->qualityBar(), nullptr);
  chooseFormat(*page, ExportImageFormat::JPEG);
  // This pointer is good only until the next change of format, which takes the row away.
  SlidingBar* quality = page->settings()->qualityBar();
  ASSERT_NE(quality, nullptr);
  EXPECT_EQ(quality->valueLabel()->text(), "95");
  // a press at the slider's middle gives step 50: 1 + 0.99 × 50 = 50.5
  MaterialSlider* slider = quality->slider();
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
  // One slider step is 99 / 100 = 0.99, so the tolerance allows for the middle pixel falling a
  // step to either side.
  EXPECT_NEAR(exportImageParam().quality, 50.5, 0.99);
  chooseFormat(*page, ExportImageFormat::PNG);
  EXPECT_EQ(page->settings()->qualityBar(), nullptr);
  const double kept = exportImageParam().quality;
  chooseFormat(*page, ExportImageFormat::JPEG);
  ASSERT_NE(page->settings()->qualityBar(), nullptr);
  // Exact equality holds because the value is kept in the parameters while the row is gone, not
  // worked out again from a slider position.
  EXPECT_EQ(page->settings()->qualityBar()->value(), kept);
}

TEST(ExportQualityTest, StepsOfTheSliderAndTheWholeValue) {
  const std::pair<double, int> cases[] = {{50.5, 51}, {95.05, 95}, {1.99, 2}, {1, 1}, {100, 100}};
  for (auto [in, out] : cases) EXPECT_EQ(kExportQuality.whole(in), out) << in;
  // The position is first held to 0..1 and then mapped to 1 + 99 × position: 0.01 gives 1.99,
  // while -1 and 2 end at 1 and 100.
  const std::pair<double, double> steps[] = {{0.5, 50.5}, {0.01, 1.99}, {1, 100}, {0, 1}, {-1, 1}, {2, 100}};
  for (auto [position, value] : steps) EXPECT_DOUBLE_EQ(kExportQuality.fromUnit(position), value) << position;
  EXPECT_DOUBLE_EQ(kExportQuality.toUnit(50.5), 0.5);
  EXPECT_EQ(ImageSaveParam{}.quality, 95);
}

TEST_F(ExportImageTest, KeptSizeChoiceAppliesToTheNextBoard) {
  // Only the choice is set here, not the size. The page must work the size out from the new board
  // when it opens, and 4000 × 3000 has the same 4:3 shape as the fixture's board.
  exportImageParam().sizeFormat = ImageSizeFormat::n_5MP;
  setOpenProject(Project::create());
  openProject()->createBoard(QSizeF(4000, 3000));
  settle(*openProject());
  auto page = openPage();
  EXPECT_EQ(getSizeString(exportImageParam().size), "2582 × 1936");
  EXPECT_EQ(page->settings()->sizeBar()->current(), 2);
  EXPECT_EQ(page->settings()->sizeBar()->descriptionLabel()->text(), "2582 × 1936");
}

}  // namespace

namespace {

TEST_F(ExportImageTest, ChoicesLastForTheRunAndAreNotStored) {
  ensureTestPreferences();
  {
    auto page = openPage();
    chooseFormat(*page, ExportImageFormat::JPEG);
  }
  // the next visit of the page shows the choice again
  auto page = openPage();
  EXPECT_EQ(exportImageParam().format, ExportImageFormat::JPEG);
  const auto formats = offeredImageFormats();
  EXPECT_EQ(page->settings()->formatBar()->current(),
            int(std::find(formats.begin(), formats.end(), ExportImageFormat::JPEG) - formats.begin()));
  EXPECT_NE(page->settings()->qualityBar(), nullptr);
  for (const char* key : {"ExportImageFormat", "ExportImageSizeFormat", "ExportImageQuality"}) {
    EXPECT_FALSE(sharedPreferences().getString(QString::fromLatin1(key))) << key;
    EXPECT_FALSE(sharedPreferences().getInt(QString::fromLatin1(key))) << key;
  }
}

}  // namespace

namespace {

// The format and size rows by keyboard alone: Tab reaches each, the arrows, Home and End choose, and the focus
// stays on the row while the settings are laid out anew.
TEST_F(ExportImageTest, FormatAndSizeAreChosenWithTheKeyboard) {
  AppTheme::apply(*qApp);
  auto page = openPage();
  page->activateWindow();
  // Qt reports a focus widget only while one of the app's windows is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  auto key = [&](Qt::Key k) {
    // The focus is looked up again at each press, because the previous key may have rebuilt the
    // row that held it.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : page.get(), k);
    drainEvents();
  };
  auto focusedRow = [&]() -> QWidget* {
    QWidget* f = QApplication::focusWidget();
    ImageSaveParamSetting* s = page->settings();
    if (f && f == s->formatBar()->segments()) return s->formatBar();
    if (f && s->sizeBar() && f == s->sizeBar()->segments()) return s->sizeBar();
    return nullptr;
  };
  // Tab stops at both rows
  std::set<QString> reached;
  // Twenty presses are the limit, so a row that Tab cannot reach fails the check below instead of
  // looping for ever. A set is used because the order of the stops does not matter.
  for (int i = 0; i < 20 && reached.size() < 2; ++i) {
    key(Qt::Key_Tab);
    if (QWidget* row = focusedRow()) reached.insert(row->objectName());
  }
  EXPECT_EQ(reached, (std::set<QString>{"FormatBar", "SizeBar"}));

  page->settings()->formatBar()->segments()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Right);
  EXPECT_EQ(exportImageParam().format, ExportImageFormat::WEBP);
  ASSERT_NE(focusedRow(), nullptr) << "the focus went with the rebuilt row";
  EXPECT_EQ(focusedRow()->objectName(), "FormatBar");
  key(Qt::Key_End);
  EXPECT_EQ(exportImageParam().format, ExportImageFormat::JPEG);
  EXPECT_NE(page->settings()->qualityBar(), nullptr);
  key(Qt::Key_Right);  // no further than the last
  EXPECT_EQ(exportImageParam().format, ExportImageFormat::JPEG);
  key(Qt::Key_Home);
  EXPECT_EQ(exportImageParam().format, ExportImageFormat::PNG);

  // The size row is fetched only now, after the format changes have laid out the settings anew.
  page->settings()->sizeBar()->segments()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Right);
  EXPECT_EQ(exportImageParam().sizeFormat, ImageSizeFormat::n_1MP);
  EXPECT_EQ(page->settings()->sizeBar()->current(), 1);
  // Down moves on like Right, so the choice goes from 1MP to 5MP, and Left then brings it back.
  key(Qt::Key_Down);
  EXPECT_EQ(exportImageParam().sizeFormat, ImageSizeFormat::n_5MP);
  key(Qt::Key_Left);
  EXPECT_EQ(exportImageParam().sizeFormat, ImageSizeFormat::n_1MP);
  ASSERT_NE(focusedRow(), nullptr);
  EXPECT_EQ(focusedRow()->objectName(), "SizeBar");
}

}  // namespace
