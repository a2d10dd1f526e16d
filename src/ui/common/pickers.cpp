#include "ui/common/pickers.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QtConcurrent>
#include <exception>

#include "platform/color_picker.h"
#include "texts/s.h"
#include "utils/log.h"

namespace {

struct Decoded {
  QImage image;
  QImageReader::ImageReaderError error = QImageReader::UnknownError;
};

// Decodes the first frame; a picture beyond the bounds is decoded at the largest size that fits them.
Decoded decodeWithReason(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // the reader scales the picture as stored, before turning it upright
  const QSize size = reader.size();
  if (size.isValid()) {
    QSize bound(maxWidth.value_or(size.width()), maxHeight.value_or(size.height()));
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) bound.transpose();
    if (size.width() > bound.width() || size.height() > bound.height())
      reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return {QImage(), reader.error()};
  return {image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)};
}

// What keeps a path from being read, found before reading it.
PictureFailure checkReadable(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return PictureFailure::missing;
  if (info.isDir()) return PictureFailure::folder;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return file.error() == QFileDevice::PermissionsError ? PictureFailure::denied : PictureFailure::readError;
  }
  return PictureFailure::none;
}

}  // namespace

QImage decodeFitting(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight) {
  return decodeWithReason(bytes, maxWidth, maxHeight).image;
}

QCoro::Task<std::optional<PickedFile>> pickerImage() {
  auto pick = ImagePicker::instance().pickImage(ImageSource::gallery, kPickerMaxSide, kPickerMaxSide);
  co_return co_await std::move(pick);
}

QCoro::Task<std::optional<QImage>> pickedFileToImage(PickedFile file) {
  auto read = readPickedPicture(std::move(file));
  PictureRead picture = co_await std::move(read);
  co_return std::move(picture.image);
}

QCoro::Task<PictureRead> readPickedPicture(PickedFile file) {
  const QString path = file.path();
  auto check = QtConcurrent::run([path] { return checkReadable(path); });
  if (const PictureFailure failure = co_await check; failure != PictureFailure::none) {
    tenvo::log(QStringLiteral("picked file not read: %1: %2").arg(path, pictureFailureText(path, failure)));
    co_return PictureRead{std::nullopt, failure};
  }
  QByteArray bytes;
  try {
    auto readBytes = file.readAsBytes();
    bytes = co_await std::move(readBytes);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("picked file not read: %1").arg(QString::fromUtf8(e.what())));
    co_return PictureRead{std::nullopt, PictureFailure::readError};
  }
  if (bytes.isEmpty()) co_return PictureRead{std::nullopt, PictureFailure::empty};
  const std::optional<int> maxWidth = file.maxWidth(), maxHeight = file.maxHeight();
  auto future =
      QtConcurrent::run([bytes, maxWidth, maxHeight] { return decodeWithReason(bytes, maxWidth, maxHeight); });
  const Decoded decoded = co_await future;
  if (decoded.image.isNull()) {
    tenvo::log(QStringLiteral("picked file is not a readable image: %1").arg(path));
    // bytes no reader claims are of an unsupported format, unless the name says they should be a picture
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const bool named = !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix);
    co_return PictureRead{std::nullopt, decoded.error == QImageReader::UnsupportedFormatError && !named
                                            ? PictureFailure::unsupported
                                            : PictureFailure::damaged};
  }
  co_return PictureRead{decoded.image, PictureFailure::none};
}

QString pictureFailureText(const QString& path, PictureFailure failure) {
  const S& s = S::current();
  QString why;
  switch (failure) {
    case PictureFailure::none:
      return {};
    case PictureFailure::missing:
      why = s.pictureMissing;
      break;
    case PictureFailure::folder:
      why = s.pictureIsFolder;
      break;
    case PictureFailure::denied:
      why = s.pictureDenied;
      break;
    case PictureFailure::readError:
      why = s.pictureReadError;
      break;
    case PictureFailure::empty:
      why = s.pictureEmpty;
      break;
    case PictureFailure::unsupported:
      why = s.pictureUnsupported;
      break;
    case PictureFailure::damaged:
      why = s.pictureDamaged;
      break;
  }
  return s.pictureNotOpened.arg(QFileInfo(path).fileName(), why);
}

QCoro::Task<std::optional<QColor>> pickerColor(QWidget* context, QColor startColor) {
  ColorPickerRequest request{
      .startColor = startColor, .title = QStringLiteral("Pick a color!"), .confirmText = QStringLiteral("Got it")};
  auto pick = ColorPicker::instance().pickColor(context, std::move(request));
  co_return co_await std::move(pick);
}
