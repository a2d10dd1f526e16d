#include "platform/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <stdexcept>

#include "plain_text/plain_label.h"
#include "platform/image_picker.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "utils/image_save_param.h"

namespace {

std::unique_ptr<FileDialogs>& shared() {
  static std::unique_ptr<FileDialogs> dialogs;
  return dialogs;
}

// Icons and type names from the name alone: reading a file to guess its type blocks on /proc/kmsg, pipes and
// devices.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  using QFileIconProvider::icon;
  QIcon icon(const QFileInfo& info) const override {
    return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
  }
};

template <class Dialog>
Dialog* prepared(Dialog* dialog, const QString& name) {
  prepareFileDialog(*dialog, name);
  return dialog;
}

QFileDialog* newDialog(const QString& name) { return prepared(new QFileDialog(QApplication::activeWindow()), name); }

// Runs the dialog and gives the chosen files; empty when it was cancelled or destroyed.
QCoro::Task<QStringList> run(QFileDialog* raw) {
  QPointer<QFileDialog> dialog = raw;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Completion<QStringList> done;
  auto chosen = std::make_shared<QStringList>();
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                   [chosen](const QStringList& files) { *chosen = files; });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done, chosen](int result) mutable {
    const QStringList files = chosen->isEmpty() ? dialog->selectedFiles() : *chosen;
    done.complete(result == QDialog::Accepted ? files : QStringList());
  });
  QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete({}); });
  dialog->open();
  QStringList files = co_await done;
  co_return files;
}

// What the save dialog made of a name typed with a quote.
struct TypedName {
  std::optional<QString> path;  // taken as typed, in the folder shown
  QString refused;              // a name that can't be one file's name
};

// Qt's dialog reads a name with quotes as a list of quoted names and expands a leading "~" in each, so that
// `a"~/b"` writes ~/b in the home folder. A name with a quote is taken here as it stands, in the folder shown.
class SaveFileDialog : public QFileDialog {
 public:
  SaveFileDialog(QWidget* parent, std::shared_ptr<TypedName> typed) : QFileDialog(parent), typed_(std::move(typed)) {}

 protected:
  void accept() override {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString name = edit ? edit->text() : QString();
    if (!name.contains(QLatin1Char('"'))) {
      QFileDialog::accept();
      return;
    }
    if (name.contains(QLatin1Char('/'))) {
      typed_->refused = name;
      QDialog::accept();
      return;
    }
    const QString suffix = defaultSuffix().isEmpty() ? QString() : QStringLiteral(".") + defaultSuffix();
    const QString path = withSuffix(directory().absoluteFilePath(name), suffix);
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
      const QString ask = QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                              .arg(QFileInfo(path).fileName());
      // the file's name as it is, never read as markup
      if (askPlain(this, QMessageBox::Warning, windowTitle(), ask, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) != QMessageBox::Yes)
        return;
    }
    typed_->path = path;
    QDialog::accept();
  }

 private:
  std::shared_ptr<TypedName> typed_;
};

}  // namespace

void prepareFileDialog(QFileDialog& dialog, const QString& name) {
  dialog.setObjectName(name);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // its model lists folders and plain files only (no system entries)
  auto* icons = new NameOnlyIconProvider;
  dialog.setIconProvider(icons);
  QObject::connect(&dialog, &QObject::destroyed, [icons] { delete icons; });
}

QString picturesFolder() {
  const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
  return pictures.isEmpty() || !QDir(pictures.first()).exists() ? QDir::homePath() : pictures.first();
}

FileDialogs& FileDialogs::instance() {
  auto& d = shared();
  if (!d) d = std::make_unique<QtFileDialogs>();
  return *d;
}

void FileDialogs::setInstance(std::unique_ptr<FileDialogs> dialogs) { shared() = std::move(dialogs); }

QString withSuffix(const QString& path, const QString& suffix) { return withSuffix(path, suffix, {}); }

QString withSuffix(const QString& path, const QString& suffix, const QStringList& accepted) {
  if (path.endsWith(suffix, Qt::CaseInsensitive)) return path;
  for (const QString& other : accepted) {
    // a bare ".jpg" is a hidden file's name, not a suffix
    if (!other.isEmpty() && path.endsWith(other, Qt::CaseInsensitive) &&
        QFileInfo(path).fileName().size() > other.size())
      return path;
  }
  return path + suffix;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString proposedName, QString extension) {
  auto typed = std::make_shared<TypedName>();
  auto* dialog = prepared(new SaveFileDialog(QApplication::activeWindow(), typed), QStringLiteral("SaveFileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(picturesFolder());
  dialog->selectFile(proposedName);
  // every name the format goes by, so that existing "x.jpg" files show beside "x.jpeg" ones
  QStringList patterns;
  for (const QString& suffix : sameFormatSuffixes(QStringLiteral(".") + extension))
    patterns << QStringLiteral("*") + suffix;
  dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(extension.toUpper(), patterns.join(QLatin1Char(' '))));
  dialog->setDefaultSuffix(extension);
  auto picking = run(dialog);
  const QStringList files = co_await std::move(picking);
  if (!typed->refused.isEmpty()) throw tenvo::Failure(&S::fileNameNotInFolder, {typed->refused});
  if (typed->path) co_return *typed->path;
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickDirectory(QString start) {
  auto* dialog = newDialog(QStringLiteral("PickDirectoryDialog"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setDirectory(start.isEmpty() || !QFileInfo(start).isDir() ? picturesFolder() : start);
  auto picking = run(dialog);
  const QStringList files = co_await std::move(picking);
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<QStringList> QtFileDialogs::pickImageFiles() {
  auto* dialog = newDialog(QStringLiteral("PickImagesDialog"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(FileDialogImagePicker::nameFilter());
  dialog->setDirectory(picturesFolder());
  auto picking = run(dialog);
  co_return co_await std::move(picking);
}
