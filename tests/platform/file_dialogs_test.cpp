#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "test_support.h"
#include "texts/s.h"

namespace {

// Once the save dialog shows, opens `folder` in it, types `name` and presses Enter; a dialog still open after
// that (one waiting on the name) is not part of these cases and is rejected.
class TypeWhenShown : public QObject {
 public:
  TypeWhenShown(QString folder, QString name) : QObject(qApp), folder_(std::move(folder)), name_(std::move(name)) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* d = qobject_cast<QFileDialog*>(watched);
    if (event->type() != QEvent::Show || !d || d->objectName() != "SaveFileDialog") return false;
    qApp->removeEventFilter(this);
    // typed once the dialog is up, from the event loop it runs
    QMetaObject::invokeMethod(
        d, [d, folder = folder_, name = name_] { type(d, folder, name); }, Qt::QueuedConnection);
    deleteLater();
    return false;
  }

 private:
  static void type(QFileDialog* d, const QString& folder, const QString& name) {
    d->setDirectory(folder);
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (edit) {
      edit->setText(name);
      QTest::keyClick(edit, Qt::Key_Return);
    }
    if (d->isVisible()) d->reject();
  }

  QString folder_, name_;
};

void typeWhenShown(const QString& folder, const QString& name) { new TypeWhenShown(folder, name); }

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
