#pragma once
// Getting a picture or a colour from the user: the platform's picture picker, decoding a picked file, and the
// colour dialog. A pick the user cancels answers none; callers then end their action silently. UI thread only.

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <optional>

#include "platform/image_picker.h"

class QWidget;

// Pictures larger than this square are scaled down to fit it when decoded.
inline constexpr int kPickerMaxSide = 4096;

// One picture from the gallery (a file-open dialog on the desktop), asked at most 4096 × 4096.
QCoro::Task<std::optional<PickedFile>> pickerImage();
// Why a picked file gave no picture.
enum class PictureFailure { none, missing, folder, denied, readError, empty, unsupported, damaged };

// A decoded picture, or why there is none.
struct PictureRead {
  std::optional<QImage> image;
  PictureFailure failure = PictureFailure::none;
};

// The file's first frame decoded into RGBA premultiplied, scaled down to the size the pick asked for; none
// when the file cannot be read or is not an image.
QCoro::Task<std::optional<QImage>> pickedFileToImage(PickedFile file);
// Decodes the first frame into RGBA premultiplied, turned upright; a picture beyond the bounds is decoded at
// the largest size that fits them. A null image for bytes that are not a picture. Any thread.
QImage decodeFitting(const QByteArray& bytes, std::optional<int> maxWidth, std::optional<int> maxHeight);
// The same, telling why a file gave no picture.
QCoro::Task<PictureRead> readPickedPicture(PickedFile file);
// What the user is told: which file could not be opened and why, in the current language.
QString pictureFailureText(const QString& path, PictureFailure failure);
// The colour dialog "Pick a color!" at the start colour; its "Got it" answers the chosen colour, any other way
// of closing it answers none.
QCoro::Task<std::optional<QColor>> pickerColor(QWidget* context, QColor startColor);
