#include "ui/common/pickers.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QtConcurrent>
#include <exception>

#include "platform/color_picker.h"
#include "utils/log.h"

QImage decodeFitting(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight) {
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
  if (image.isNull()) return {};
  return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QCoro::Task<std::optional<PickedFile>> pickerImage() {
  auto pick = ImagePicker::instance().pickImage(ImageSource::gallery, kPickerMaxSide, kPickerMaxSide);
  co_return co_await std::move(pick);
}

QCoro::Task<std::optional<QImage>> pickedFileToImage(PickedFile file) {
  QByteArray bytes;
  try {
    auto read = file.readAsBytes();
    bytes = co_await std::move(read);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("picked file not read: %1").arg(QString::fromUtf8(e.what())));
    co_return std::nullopt;
  }
  const std::optional<int> maxWidth = file.maxWidth(), maxHeight = file.maxHeight();
  auto future = QtConcurrent::run([bytes, maxWidth, maxHeight] { return decodeFitting(bytes, maxWidth, maxHeight); });
  const QImage image = co_await future;
  if (image.isNull()) {
    tenvo::log(QStringLiteral("picked file is not a readable image: %1").arg(file.path()));
    co_return std::nullopt;
  }
  co_return image;
}

QCoro::Task<std::optional<QColor>> pickerColor(QWidget* context, QColor startColor) {
  ColorPickerRequest request{
      .startColor = startColor, .title = QStringLiteral("Pick a color!"), .confirmText = QStringLiteral("Got it")};
  auto pick = ColorPicker::instance().pickColor(context, std::move(request));
  co_return co_await std::move(pick);
}
