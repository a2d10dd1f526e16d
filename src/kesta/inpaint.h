#pragma once
// Inpainting: fills the area that the mask's visible pixels mark. UI thread; runs on the worker.

#include <QCoroTask>
#include <QImage>

#include "kesta.h"

// image and mask have one size; the result is the image with the marked area filled from its surroundings.
QCoro::Task<QImage> imageInpaint(QImage image, QImage mask);

// The most pixels of surrounding image the fill reads around a marked area.
inline constexpr int kInpaintMargin = 100;
// The part of an image of `imageSize` that the fill of marks inside `marked` reads and writes: filling that part
// alone (image and mask cut to it) gives the pixels that filling the whole image gives.
QRect inpaintReach(const QRect& marked, QSize imageSize);

// Built on the UI thread and handed to the worker; its buffers are not touched until the answer arrives.
struct InpaintParams {
  ImgData image;
  ImgData mask;
};
bool cFuncImgInpaint(InpaintParams& p);  // worker thread
