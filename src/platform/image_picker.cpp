/*
 * Lets the user choose one picture in a dialog and reads its bytes later, on demand. pickImage()
 * wires the dialog's signals to a Completion, shows the dialog and suspends until one of them
 * answers. The result holds only the path and the size wishes; readAsBytes() does the file access
 * on the pool. The picker in use sits in one shared slot that instance() fills on first use.
 */
#include "platform/image_picker.h"

#include <QApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <stdexcept>

#include "platform/file_dialogs.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "threads/pool.h"

namespace {

std::unique_ptr<ImagePicker>& sharedPicker() {
  static std::unique_ptr<ImagePicker> picker;
  return picker;
}

std::optional<QByteArray> readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = file.readAll();
  // readAll() returns what it got before a failure, so only the error state tells a cut-off read
  // from a whole one. An empty file yields empty bytes, not none.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

}  // namespace

QCoro::Task<QByteArray> PickedFile::readAsBytes() const {
  // Copied into the coroutine, so the PickedFile may be gone by the time the read ends.
  const QString path = path_;
  auto future = tenvo::runOnPool([path] { return readWholeFile(path); });
  std::optional<QByteArray> bytes = co_await future;
  if (!bytes) throw std::runtime_error(("cannot read " + path).toStdString());
  co_return std::move(*bytes);
}

ImagePicker& ImagePicker::instance() {
  auto& picker = sharedPicker();
  if (!picker) picker = std::make_unique<FileDialogImagePicker>();
  return *picker;
}

// The previous picker is destroyed here, and references got from instance() end with it.
void ImagePicker::setInstance(std::unique_ptr<ImagePicker> picker) { sharedPicker() = std::move(picker); }

QString FileDialogImagePicker::nameFilter() {
  QStringList patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    patterns << QStringLiteral("*.") + QString::fromLatin1(format).toLower();
  }
  patterns.removeDuplicates();
  return QStringLiteral("%1 (%2)").arg(S::current().imageFiles, patterns.join(QLatin1Char(' ')));
}

// The source is ignored: gallery and camera open the same dialog.
QCoro::Task<std::optional<PickedFile>> FileDialogImagePicker::pickImage(ImageSource, std::optional<int> maxWidth,
                                                                        std::optional<int> maxHeight) {
  QWidget* parent = QApplication::activeWindow();
  // The parent window may delete the dialog during the wait, which a plain pointer would not
  // notice.
  QPointer<QFileDialog> dialog = new QFileDialog(parent);
  prepareFileDialog(*dialog, QStringLiteral("ImagePickerDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilter(nameFilter());
  dialog->setDirectory(picturesFolder());

  // A normal close completes this twice, from finished and then from destroyed, because the dialog
  // deletes itself on close; the first answer has to be the one that counts.
  Completion<std::optional<QString>> done;
  // the files the Open button checked and chose
  auto chosen = std::make_shared<QStringList>();
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                   [chosen](const QStringList& files) { *chosen = files; });
  QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done, chosen](int result) mutable {
    const QStringList files = chosen->isEmpty() ? dialog->selectedFiles() : *chosen;
    done.complete(result == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.first())
                                                                  : std::nullopt);
  });
  // destroyed without an answer (the window closed under it)
  QObject::connect(dialog, &QObject::destroyed, [done]() mutable { done.complete(std::nullopt); });
  // open() returns at once without an event loop of its own, so the signals must be connected
  // before it.
  dialog->open();
  const std::optional<QString> path = co_await done;
  if (!path) co_return std::nullopt;
  co_return PickedFile(*path, maxWidth, maxHeight);
}
