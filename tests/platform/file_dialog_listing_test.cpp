#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/file_dialogs.h"
#include "platform/image_picker.h"
#include "test_support.h"

namespace {

QFileDialog* openDialog(const char* name) {
  QFileDialog* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->objectName() == QLatin1String(name) && w->isVisible()) found = qobject_cast<QFileDialog*>(w);
        }
        return found != nullptr;
      },
      10000);
  return found;
}

// The names the dialog's file list shows once it has been moved to `dir` and its model has read that folder.
QStringList listed(QFileDialog* dialog, const QString& dir) {
  auto* view = dialog->findChild<QAbstractItemView*>("listView");
  auto* model = dialog->findChild<QFileSystemModel*>();
  if (!view || !model) return {};
  const QString wanted = QFileInfo(dir).canonicalFilePath();
  bool loaded = false;
  const QMetaObject::Connection c =
      QObject::connect(model, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
        if (QFileInfo(path).canonicalFilePath() == wanted) loaded = true;
      });
  dialog->setDirectory(dir);
  const bool read = QTest::qWaitFor([&] { return loaded; }, 10000);
  QObject::disconnect(c);
  if (!read) return {};
  QStringList out;
  for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
    out << view->model()->index(r, 0, view->rootIndex()).data().toString();
  out.sort();
  return out;
}

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("photos"));
    // names the picture filter lets through, so that only their kind decides
    QFile plain(tmp_.filePath("notes.png"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo()).constData(), 0600), 0);
  }
  QString fifo() const { return tmp_.filePath("pipe.png"); }
  QTemporaryDir tmp_;
};

}  // namespace

// Whether the provider names the type and icon of `path` within a few seconds. A provider stuck reading the
// file is left behind on its thread (with its dialog) so that the test can end.
bool answersQuickly(QAbstractFileIconProvider* icons, const QString& path) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::thread([icons, path, answered] {
    const QFileInfo info(path);
    if (!icons->type(info).isEmpty()) icons->icon(info);
    *answered = true;
  }).detach();
  return QTest::qWaitFor([&] { return answered->load(); }, 3000);
}

// Runs a dialog's task to its end once the dialog has been closed.
template <class Task>
std::function<void()> finisher(Task task) {
  auto held = std::make_shared<Task>(std::move(task));
  return [held] { runTask(std::move(*held)); };
}

// /proc/kmsg looks like an empty plain file and a read of it waits for the next kernel message.
TEST_F(FileDialogsTest, TypesAndIconsComeFromNamesWithoutReadingTheFile) {
  QtFileDialogs dialogs;
  FileDialogImagePicker picker;
  struct Case {
    const char* dialog;
    std::function<std::function<void()>()> open;
  };
  const Case cases[] = {
      {"PickDirectoryDialog", [&] { return finisher(dialogs.pickDirectory(tmp_.path())); }},
      {"PickImagesDialog", [&] { return finisher(dialogs.pickImageFiles()); }},
      {"SaveFileDialog", [&] { return finisher(dialogs.saveFile("out", "png")); }},
      {"ImagePickerDialog",
       [&] { return finisher(picker.pickImage(ImageSource::gallery, std::nullopt, std::nullopt)); }},
  };
  QStringList paths{fifo(), tmp_.filePath("notes.png")};
  if (::access("/proc/kmsg", R_OK) == 0) paths << "/proc/kmsg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const auto finish = c.open();
    QFileDialog* dialog = openDialog(c.dialog);
    ASSERT_NE(dialog, nullptr);
    QAbstractFileIconProvider* icons = dialog->iconProvider();
    ASSERT_NE(icons, nullptr);
    for (const QString& path : paths) {
      if (!answersQuickly(icons, path)) {
        ADD_FAILURE() << "the dialog reads " << path.toStdString() << " to learn its type";
        return;
      }
    }
    dialog->reject();
    finish();
  }
}

TEST_F(FileDialogsTest, ListsFoldersAndFilesButNoPipesOrDevices) {
  QtFileDialogs dialogs;
  auto pick = dialogs.pickImageFiles();
  QFileDialog* dialog = openDialog("PickImagesDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(listed(dialog, tmp_.path()), (QStringList{"notes.png", "photos"}));
  dialog->reject();
  EXPECT_TRUE(runTask(std::move(pick)).isEmpty());
}

// The save dialog lists every file of the chosen format, whatever suffix of the format it goes by, in either case.
TEST_F(FileDialogsTest, TheSaveDialogListsEverySuffixOfTheFormat) {
  const QStringList names{"a.jpg", "b.JPG", "c.jpeg", "d.JPEG", "e.Jpg", "f.png", "g.PNG", "h.webp", "i.WEBP", "j.txt"};
  for (const QString& name : names) {
    QFile f(tmp_.filePath("photos/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  QtFileDialogs dialogs;
  struct Case {
    const char* extension;
    QStringList shown;
  };
  const Case cases[] = {
      {"jpeg", {"a.jpg", "b.JPG", "c.jpeg", "d.JPEG", "e.Jpg"}},
      {"png", {"f.png", "g.PNG"}},
      {"webp", {"h.webp", "i.WEBP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    auto save = dialogs.saveFile("out", c.extension);
    QFileDialog* dialog = openDialog("SaveFileDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(listed(dialog, tmp_.filePath("photos")), c.shown);
    dialog->reject();
    EXPECT_FALSE(runTask(std::move(save)));
  }
}
