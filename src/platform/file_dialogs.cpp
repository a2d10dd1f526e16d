#include "platform/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "platform/image_picker.h"
#include "utils/completion.h"

namespace {

std::unique_ptr<FileDialogs>& shared() {
  static std::unique_ptr<FileDialogs> dialogs;
  return dialogs;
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
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setObjectName(QStringLiteral("SaveFileDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(picturesFolder());
  dialog->selectFile(proposedName);
  dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(extension.toUpper(), extension));
  dialog->setDefaultSuffix(extension);
  auto picking = run(dialog);
  const QStringList files = co_await std::move(picking);
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickDirectory(QString start) {
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setObjectName(QStringLiteral("PickDirectoryDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setDirectory(start.isEmpty() || !QFileInfo(start).isDir() ? picturesFolder() : start);
  auto picking = run(dialog);
  const QStringList files = co_await std::move(picking);
  if (files.isEmpty() || files.first().isEmpty()) co_return std::nullopt;
  co_return files.first();
}

QCoro::Task<QStringList> QtFileDialogs::pickImageFiles() {
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setObjectName(QStringLiteral("PickImagesDialog"));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setNameFilter(FileDialogImagePicker::nameFilter());
  dialog->setDirectory(picturesFolder());
  auto picking = run(dialog);
  co_return co_await std::move(picking);
}
