#pragma once
// Reading a picture file's bytes into an image, and why a file gave none, in words for the user. No widgets.
// Any thread, but for the texts (pictureFailureReason, pictureFailureText), which read the current language on
// the UI thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

class QImageReader;

// Pictures of more pixels than this are refused from their header, before anything is decoded (800 MB as RGBA).
inline constexpr qint64 kMaxPicturePixels = 200'000'000;
// A GIF's decoder holds two frames of its size: it is bound at half as many.
inline constexpr qint64 kMaxGifPixels = kMaxPicturePixels / 2;

// The size a GIF's decoder gives its frames: the logical screen, grown to take the first frame where that lies
// beyond it (the reader's own size answer can be far smaller). None for bytes that are not a GIF.
std::optional<QSize> gifCanvasSize(const QByteArray& bytes);

// Why a picked file gave no picture.
enum class PictureFailure { none, missing, folder, denied, readError, empty, unsupported, damaged, tooLarge };

// A decoded picture, or why there is none.
struct PictureRead {
  std::optional<QImage> image;
  PictureFailure failure = PictureFailure::none;
  // The size the file declares (what a "too large" refusal names); invalid when no header was read.
  QSize declaredSize;
  // The bound a tooLarge refusal names.
  qint64 bound = kMaxPicturePixels;
};

// Sets a reader up to decode within the bounds, from its header: the size it declares (a GIF's canvas, found in
// `head`, the file's first bytes), refused as tooLarge beyond kMaxPicturePixels (a GIF beyond kMaxGifPixels), and
// scaled down to fit maxWidth × maxHeight once turned upright. No image; the declared size, invalid when the
// reader could not tell it.
PictureRead fitPictureReader(QImageReader& reader, const QByteArray& head, std::optional<int> maxWidth,
                             std::optional<int> maxHeight);

// Decodes the first frame into RGBA premultiplied, turned upright; a picture beyond the bounds is decoded at
// the largest size that fits them. Refused (with the failure unsupported, damaged or tooLarge): bytes no
// reader takes, a JPEG cut off before its end, a picture declaring more than kMaxPicturePixels. The image
// reader's allocation limit is raised once so that every picture within that bound can be decoded.
// `spare`: an image whose memory the decode
// takes when nothing else holds it and it has the picture's size and 32 bits a pixel, as the reader does with an image
// of the picture's size and format (its colour space and resolution are reset, its texts are kept): a large picture's
// fresh memory costs more than its decode.
PictureRead decodePicture(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight,
                          QImage spare = {});
// The raster format the bytes begin as: "png", "jpeg", "webp" or "gif"; empty for anything else (SVG, XPM and
// every other format a reader may take from outside).
QByteArray rasterFormatOf(const QByteArray& bytes);
// decodePicture for pictures from outside: only the raster formats above, found from the bytes and read by
// that format's reader alone, never by one that follows references to other files.
PictureRead decodeRasterPicture(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight);
// decodePicture's image, or a null image.
QImage decodeFitting(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight);
// What keeps a path from being read as a picture, found from its entry without opening it (missing, folder,
// denied or none).
PictureFailure pictureEntryFailure(const QString& path);
// Bytes no reader takes are called damaged rather than unsupported when the file's suffix names a format the
// reader knows; other failures are kept.
PictureFailure failureForName(const QString& path, PictureFailure failure);
// Why a picture could not be opened, as a part of a sentence in the current language ("the file is empty");
// `size` is the declared size a tooLarge refusal names.
QString pictureFailureReason(PictureFailure failure, QSize size = {}, qint64 bound = kMaxPicturePixels);
// What the user is told: which file could not be opened and why, in the current language.
QString pictureFailureText(const QString& path, PictureFailure failure, QSize size = {},
                           qint64 bound = kMaxPicturePixels);
QString pictureFailureText(const QString& path, const PictureRead& read);
