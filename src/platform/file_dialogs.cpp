#include "platform/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStandardPaths>

#include "platform/image_picker.h"
#include "utils/completion.h"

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

// Leaves out what is neither a folder nor a plain file (pipes, sockets, devices).
class PlainEntriesOnly : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
    return info.isDir() || info.isFile() || info.isSymLink();
  }
};

// Every dialog here is Qt's own, so that it looks and behaves the same everywhere.
QFileDialog* newDialog(const QString& name) {
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setObjectName(name);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  auto* icons = new NameOnlyIconProvider;
  dialog->setIconProvider(icons);
  QObject::connect(dialog, &QObject::destroyed, [icons] { delete icons; });
  dialog->setProxyModel(new PlainEntriesOnly(dialog));
  return dialog;
}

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

}  // namespace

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

QString withSuffix(const QString& path, const QString& suffix) {
  if (path.endsWith(suffix, Qt::CaseInsensitive)) return path;
  return path + suffix;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(QString proposedName, QString extension) {
  auto* dialog = newDialog(QStringLiteral("SaveFileDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(picturesFolder());
  dialog->selectFile(proposedName);
  dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension));
  dialog->setDefaultSuffix(extension);
  auto step34 = run(dialog);
  const QStringList files = co_await std::move(step34);
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickDirectory(QString start) {
  auto* dialog = newDialog(QStringLiteral("PickDirectoryDialog"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setDirectory(start.isEmpty() || !QFileInfo(start).isDir() ? picturesFolder() : start);
  auto step35 = run(dialog);
  const QStringList files = co_await std::move(step35);
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<QStringList> QtFileDialogs::pickImageFiles() {
  auto* dialog = newDialog(QStringLiteral("PickImagesDialog"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(FileDialogImagePicker::nameFilter());
  dialog->setDirectory(picturesFolder());
  auto step36 = run(dialog);
  co_return co_await std::move(step36);
}
