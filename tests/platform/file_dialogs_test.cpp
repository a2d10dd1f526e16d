#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "test_support.h"
#include "texts/s.h"

namespace {

QFileDialog* shownSaveDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (d && d->objectName() == "SaveFileDialog" && d->isVisible()) return d;
  }
  return nullptr;
}

// Once the save dialog shows, opens `folder` in it, types `name` and presses Enter.
void typeWhenShown(const QString& folder, const QString& name) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, qApp, [=] {
    QFileDialog* d = shownSaveDialog();
    if (!d && ++*tries < 250) return;
    timer->stop();
    timer->deleteLater();
    if (!d) return;
    d->setDirectory(folder);
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) {
      d->reject();
      return;
    }
    edit->setText(name);
    QTest::keyClick(edit, Qt::Key_Return);
    // a name the dialog keeps waiting on is not part of these cases
    QTimer::singleShot(500, d, [d] {
      if (d->isVisible()) d->reject();
    });
  });
  timer->start(20);
}

}  // namespace

// The typed name is the name written, in the folder shown; quotes are part of it, never a list of names.
TEST(SaveFileDialogTest, TypedNameIsWrittenAsTypedInTheFolderShown) {
  QTemporaryDir dir;
  S::load("en");
  QtFileDialogs dialogs;
  const std::pair<QString, QString> cases[] = {
      {"plain", "plain.png"},
      {"my \"best\" photo", "my \"best\" photo.png"},
      {"\"quoted\".png", "\"quoted\".png"},
      {"a\"b", "a\"b.png"},
      {"~\"x\"", "~\"x\".png"},
  };
  for (const auto& [typed, written] : cases) {
    typeWhenShown(dir.path(), typed);
    const std::optional<QString> path = runTask(dialogs.saveFile("tenvo_image.png", "png"));
    ASSERT_TRUE(path.has_value()) << typed.toStdString();
    EXPECT_EQ(QDir::cleanPath(*path), QDir(dir.path()).filePath(written)) << typed.toStdString();
  }
}

// A name with quotes and a "/" can't be one file's name: it is refused with a text that says so.
TEST(SaveFileDialogTest, QuotedNameWithASlashIsRefused) {
  QTemporaryDir dir;
  for (const char* lang : {"en", "zh_CN"}) {
    S::load(QString::fromLatin1(lang));
    QtFileDialogs dialogs;
    const QString typed = "x\"~/<>|\"";
    typeWhenShown(dir.path(), typed);
    try {
      runTask(dialogs.saveFile("tenvo_image.png", "png"));
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), S::current().fileNameNotInFolder.arg(typed)) << lang;
    }
    // nothing written anywhere, the home folder included
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/<>|.png"));
  }
  EXPECT_EQ(S::load("en").fileNameNotInFolder.arg("a/b"), "\"a/b\" can't be a file name: a name can't contain \"/\"");
}
