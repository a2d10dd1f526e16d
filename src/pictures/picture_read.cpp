/*
 * Turns picture bytes into upright RGBA images and words the failures for the user. The decode
 * functions meet in decodeAs, which has fitPictureReader check the declared size and choose a
 * scaled one before any pixels are read; decodeRasterPicture first pins the format by its
 * signature. Failures travel as PictureFailure values, along with the size and bound that the
 * message needs, until pictureFailureText words them. pictureEntryFailure and failureForName add
 * what the path can tell.
 */
#include "pictures/picture_read.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>

#include "texts/s.h"
#include "utils/image_opt.h"
#include "utils/jpeg_complete.h"

namespace {

// Raised from Qt's default (256 MB) to what a picture of kMaxPicturePixels needs at 16 bits a channel: the
// sizes are checked against that bound before anything is decoded.
void allowPicturesUpToTheBound() {
  // A static initialiser runs once even when several threads decode their first picture together.
  static const bool once = [] {
    // The limit is in megabytes: 200,000,000 pixels at 8 bytes are 1,600,000,000 bytes, which
    // divides to 1525, and the one added covers the lost remainder, giving 1526.
    QImageReader::setAllocationLimit(int(kMaxPicturePixels * 8 / (1024 * 1024)) + 1);
    return true;
  }();
  (void)once;
}

}  // namespace

std::optional<QSize> gifCanvasSize(const QByteArray& bytes) {
  if (!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a")) return std::nullopt;
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  const qsizetype n = bytes.size();
  auto le16 = [&](qsizetype at) { return int(b[at]) | (int(b[at + 1]) << 8); };
  // Signature and logical screen descriptor take 13 bytes; the header reads below rely on them.
  if (n < 13) return std::nullopt;
  QSize size(le16(6), le16(8));
  qsizetype at = 13;
  // Skips the global colour table, three bytes a colour: low bits of 7 mean 256 colours, so 768
  // bytes.
  if (b[10] & 0x80) at += 3 * (qsizetype(1) << ((b[10] & 7) + 1));
  while (at < n) {
    if (b[at] == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
      // Steps over the introducer and the label; each sub-block is then its length byte plus that
      // many bytes.
      at += 2;
      while (at < n && b[at] != 0) at += b[at] + 1;
      ++at;
    } else if (b[at] == 0x2C) {
      // The last byte read below is at + 8.
      if (at + 9 > n) break;
      // A screen 10 wide with a first frame 20 wide at left 5 gives a width of 25.
      size = size.expandedTo(QSize(le16(at + 1) + le16(at + 5), le16(at + 3) + le16(at + 7)));
      return size;
    } else {
      break;
    }
  }
  return size;
}

PictureRead fitPictureReader(QImageReader& reader, const QByteArray& head, std::optional<int> maxWidth,
                             std::optional<int> maxHeight) {
  // The GIF decoder keeps a second whole frame beside the one it gives (for the frames after it), and its own
  // size check lets pictures far beyond the bound through: the bound is halved, read from the header. Its
  // reader answers the first frame's size, not the canvas it decodes into.
  const std::optional<QSize> gif = gifCanvasSize(head);
  const QSize size = gif ? *gif : reader.size();
  const qint64 bound = gif ? kMaxGifPixels : kMaxPicturePixels;
  // An unknown size isn't a refusal: decodeAs goes on and lets the read decide.
  if (!size.isValid()) return {std::nullopt, PictureFailure::none, size};
  // Multiplied as 64-bit, since two 16-bit GIF sides can already overflow an int.
  if (qint64(size.width()) * size.height() > bound) return {std::nullopt, PictureFailure::tooLarge, size, bound};
  // the reader scales the picture as stored, before turning it upright
  QSize fit(maxWidth.value_or(size.width()), maxHeight.value_or(size.height()));
  // The 90 flag is also part of the 270 turn. Limits of 1000 × 2000 become 2000 × 1000 here, so a
  // picture stored as 4000 × 3000 is read at 1333 × 1000 and ends up 1000 × 1333.
  if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) fit.transpose();
  // Only shrinks, never enlarges. A 5000 × 1 picture limited to 100 wide would round to no height,
  // hence the minimum of one pixel.
  if (size.width() > fit.width() || size.height() > fit.height())
    reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  return {std::nullopt, PictureFailure::none, size};
}

namespace {
PictureRead decodeAs(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight, QImage spare,
                     const QByteArray& format) {
  allowPicturesUpToTheBound();
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (!format.isEmpty()) reader.setAutoDetectImageFormat(false);
  reader.setAutoTransform(true);
  const PictureRead fit = fitPictureReader(reader, bytes, maxWidth, maxHeight);
  if (fit.failure != PictureFailure::none) return fit;
  const QSize size = fit.declaredSize;
  // the JPEG decoder paints a cut-off file's missing rows grey and only warns
  if (reader.format() == "jpeg" && !jpegReachesItsEnd(bytes)) return {std::nullopt, PictureFailure::damaged, size};
  // Read into pixels backed by huge pages when the picture is large: their first touch costs far less.
  QImage image;
  if (size.isValid() && !reader.scaledSize().isValid() &&
      qint64(size.width()) * size.height() * 4 >= qint64(kHugePageSize)) {
    const QImage::Format stored = reader.imageFormat();
    // reinterpretAsFormat comes last because it relabels the spare itself; the pixels stay until
    // the decode overwrites them.
    if (stored != QImage::Format_Invalid && spare.isDetached() && spare.size() == size && spare.depth() == 32 &&
        QImage::toPixelFormat(stored).bitsPerPixel() == 32 && spare.reinterpretAsFormat(stored)) {
      image = std::move(spare);
      // Otherwise the previous picture's colour space, resolution and offset could carry over into
      // this one.
      image.setColorSpace(QColorSpace());
      const QImage plain(1, 1, stored);
      image.setDotsPerMeterX(plain.dotsPerMeterX());
      image.setDotsPerMeterY(plain.dotsPerMeterY());
      image.setOffset(QPoint());
      image.setDevicePixelRatio(1);
    } else {
      if (stored != QImage::Format_Invalid) image = QImage(size, stored);
      if (!image.isNull()) adviseHugePages(image.bits(), static_cast<size_t>(image.sizeInBytes()));
    }
  }
  // Lets go of a spare that didn't fit before the decode starts.
  spare = QImage();
  // A failed read may leave the preallocated image behind, which the null test would take for
  // success.
  if (!reader.read(&image)) image = QImage();
  if (image.isNull()) {
    const bool unknown = reader.error() == QImageReader::UnsupportedFormatError;
    return {std::nullopt, unknown ? PictureFailure::unsupported : PictureFailure::damaged, size};
  }
  return {std::move(image).convertToFormat(QImage::Format_RGBA8888_Premultiplied), PictureFailure::none, size};
}
}  // namespace

PictureRead decodePicture(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight,
                          QImage spare) {
  return decodeAs(bytes, maxWidth, maxHeight, std::move(spare), {});
}

QByteArray rasterFormatOf(const QByteArray& bytes) {
  if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return QByteArrayLiteral("png");
  if (bytes.startsWith("\xff\xd8\xff")) return QByteArrayLiteral("jpeg");
  // RIFF also opens other containers, so the type at byte 8 decides.
  if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QByteArrayLiteral("webp");
  if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return QByteArrayLiteral("gif");
  return {};
}

PictureRead decodeRasterPicture(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight) {
  const QByteArray format = rasterFormatOf(bytes);
  if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format))
    return {std::nullopt, PictureFailure::unsupported, {}};
  return decodeAs(bytes, maxWidth, maxHeight, {}, format);
}

QImage decodeFitting(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight) {
  PictureRead read = decodePicture(bytes, maxWidth, maxHeight);
  return read.image ? std::move(*read.image) : QImage();
}

PictureFailure pictureEntryFailure(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return PictureFailure::missing;
  if (info.isDir()) return PictureFailure::folder;
  if (!info.isReadable()) return PictureFailure::denied;
  return PictureFailure::none;
}

PictureFailure failureForName(const QString& path, PictureFailure failure) {
  if (failure != PictureFailure::unsupported) return failure;
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
  const bool named = !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix);
  return named ? PictureFailure::damaged : failure;
}

QString pictureFailureReason(PictureFailure failure, QSize size, qint64 bound) {
  const S& s = S::current();
  switch (failure) {
    case PictureFailure::none:
      return {};
    case PictureFailure::missing:
      return s.pictureMissing;
    case PictureFailure::folder:
      return s.pictureIsFolder;
    case PictureFailure::denied:
      return s.pictureDenied;
    case PictureFailure::readError:
      return s.pictureReadError;
    case PictureFailure::empty:
      return s.pictureEmpty;
    case PictureFailure::unsupported:
      return s.pictureUnsupported;
    case PictureFailure::damaged:
      return s.pictureDamaged;
    case PictureFailure::tooLarge:
      // The bound is shown in millions of pixels: 200, or 100 for a GIF.
      return s.pictureTooLarge.arg(size.width()).arg(size.height()).arg(bound / 1'000'000);
  }
  return {};
}

QString pictureFailureText(const QString& path, PictureFailure failure, QSize size, qint64 bound) {
  if (failure == PictureFailure::none) return {};
  // Both parts go in with one arg call, so a %2 in the file name isn't replaced.
  return S::current().pictureNotOpened.arg(QFileInfo(path).fileName(), pictureFailureReason(failure, size, bound));
}

QString pictureFailureText(const QString& path, const PictureRead& read) {
  return pictureFailureText(path, read.failure, read.declaredSize, read.bound);
}
