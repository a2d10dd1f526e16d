/*
 * Asks for a picture or a colour and turns a picked file into a decoded image. readPickedPicture()
 * checks the path, reads the bytes and decodes them, stopping at the first stage that fails with
 * the reason in the PictureRead. The path check and the decoding run on the pool, so the UI thread
 * is not held up by them.
 */
#include "ui/common/pickers.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "threads/pool.h"
#include "ui/common/color_picker.h"
#include "utils/log.h"

namespace {

// What keeps a path from being read, found before reading it.
PictureFailure checkReadable(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return PictureFailure::missing;
  // Tested before opening, since a folder would otherwise end as a general open error.
  if (info.isDir()) return PictureFailure::folder;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return file.error() == QFileDevice::PermissionsError ? PictureFailure::denied : PictureFailure::readError;
  }
  return PictureFailure::none;
}

}  // namespace

QCoro::Task<std::optional<PickedFile>> pickerImage() {
  auto pick = ImagePicker::instance().pickImage(ImageSource::gallery, kPickerMaxSide, kPickerMaxSide);
  co_return co_await std::move(pick);
}

QCoro::Task<PictureRead> readPickedPicture(PickedFile file) {
  const QString path = file.path();
  auto check = tenvo::runOnPool([path] { return checkReadable(path); });
  if (const PictureFailure failure = co_await check; failure != PictureFailure::none) {
    tenvo::log(QStringLiteral("picked file not read: %1: %2").arg(path, pictureFailureText(path, failure)));
    co_return PictureRead{std::nullopt, failure, {}};
  }
  QByteArray bytes;
  // The file can vanish or become locked after the check has passed, so a failed read needs an
  // answer of its own.
  try {
    auto readBytes = file.readAsBytes();
    bytes = co_await std::move(readBytes);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("picked file not read: %1").arg(tenvo::exceptionText(e)));
    co_return PictureRead{std::nullopt, PictureFailure::readError, {}};
  }
  if (bytes.isEmpty()) co_return PictureRead{std::nullopt, PictureFailure::empty, {}};
  const std::optional<int> maxWidth = file.maxWidth(), maxHeight = file.maxHeight();
  // The lambda holds copies, so the decoding does not lean on this coroutine's frame; QByteArray
  // shares its data, so the bytes are not duplicated.
  auto future = tenvo::runOnPool([bytes, maxWidth, maxHeight] { return decodePicture(bytes, maxWidth, maxHeight); });
  PictureRead decoded = co_await future;
  // The decoder gets bytes and bounds but no name, so the path is brought in here, before the
  // failure is logged and returned.
  decoded.failure = failureForName(path, decoded.failure);
  if (!decoded.image)
    tenvo::log(QStringLiteral("picked file is not a readable image: %1: %2")
                   .arg(path, pictureFailureReason(decoded.failure, decoded.declaredSize, decoded.bound)));
  co_return decoded;
}

QCoro::Task<std::optional<QColor>> pickerColor(QWidget* context, QColor startColor) {
  ColorPickerRequest request{
      .startColor = startColor, .title = QStringLiteral("Pick a color!"), .confirmText = QStringLiteral("Got it")};
  auto pick = ColorPicker::instance().pickColor(context, std::move(request));
  co_return co_await std::move(pick);
}
