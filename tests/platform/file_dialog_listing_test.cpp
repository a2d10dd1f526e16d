#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/file_dialogs.h"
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

// The names the dialog lists in `dir`, once its model has read the folder.
QStringList listed(QFileDialog* dialog, const QString& dir) {
  auto* proxy = qobject_cast<QAbstractProxyModel*>(dialog->proxyModel());
  if (!proxy) return {};
  auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  if (!files) return {};
  // The folder's index is valid only once the model has walked down to it.
  QModelIndex parent;
  (void)QTest::qWaitFor(
      [&] {
        const QModelIndex source = files->index(dir);
        if (!source.isValid()) return false;
        parent = proxy->mapFromSource(source);
        return parent.isValid() && proxy->rowCount(parent) > 0;
      },
      10000);
  if (!parent.isValid()) return {};
  QTest::qWait(200);
  QStringList out;
  for (int r = 0; r < proxy->rowCount(parent); ++r) out << proxy->index(r, 0, parent).data().toString();
  out.sort();
  return out;
}

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    ASSERT_TRUE(QDir(tmp_.path()).mkdir("photos"));
    QFile plain(tmp_.filePath("notes"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("x");
    plain.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo()).constData(), 0600), 0);
  }
  QString fifo() const { return tmp_.filePath("pipe"); }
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

// /proc/kmsg looks like an empty plain file and a read of it waits for the next kernel message.
TEST_F(FileDialogsTest, TypesAndIconsComeFromNamesWithoutReadingTheFile) {
  QtFileDialogs dialogs;
  auto pick = dialogs.pickDirectory(tmp_.path());
  QFileDialog* dialog = openDialog("PickDirectoryDialog");
  ASSERT_NE(dialog, nullptr);
  QAbstractFileIconProvider* icons = dialog->iconProvider();
  ASSERT_NE(icons, nullptr);
  QStringList paths{fifo(), tmp_.filePath("notes")};
  if (::access("/proc/kmsg", R_OK) == 0) paths << "/proc/kmsg";
  for (const QString& path : paths) {
    if (!answersQuickly(icons, path)) {
      ADD_FAILURE() << "the dialog reads " << path.toStdString() << " to learn its type";
      return;
    }
  }
  dialog->reject();
  EXPECT_FALSE(runTask(std::move(pick)));
}

TEST_F(FileDialogsTest, ListsFoldersAndFilesButNoPipesOrDevices) {
  QtFileDialogs dialogs;
  auto pick = dialogs.pickImageFiles();
  QFileDialog* dialog = openDialog("PickImagesDialog");
  ASSERT_NE(dialog, nullptr);
  dialog->setNameFilter(QString());
  dialog->setDirectory(tmp_.path());
  EXPECT_EQ(listed(dialog, tmp_.path()), (QStringList{"notes", "photos"}));
  dialog->reject();
  EXPECT_TRUE(runTask(std::move(pick)).isEmpty());
}
