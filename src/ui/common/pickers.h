#pragma once
// Getting a picture or a colour from the user: the platform's picture picker, decoding a picked file, and the
// colour dialog. A pick the user cancels answers none; callers then end their action silently. UI thread only;
// the picture reader itself (pictures/picture_read.h) runs on any thread.

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <functional>
#include <optional>

#include "pictures/picture_read.h"
#include "platform/image_picker.h"

class QWidget;

// Pictures larger than this square are scaled down to fit it when decoded.
inline constexpr int kPickerMaxSide = 4096;

// One picture from the gallery (a file-open dialog on the desktop), asked at most 4096 × 4096.
QCoro::Task<std::optional<PickedFile>> pickerImage();
// The same, telling why a file gave no picture.
QCoro::Task<PictureRead> readPickedPicture(PickedFile file);
// The colour dialog "Pick a color!" at the start colour; its "Got it" answers the chosen colour, any other way
// of closing it answers none.
QCoro::Task<std::optional<QColor>> pickerColor(QWidget* context, QColor startColor);
