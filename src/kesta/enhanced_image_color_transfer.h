#pragma once
// Colour transfer: the image's colours moved towards the reference's. UI thread; runs on the worker.

#include <QCoroTask>
#include <QImage>

#include "kesta.h"

QCoro::Task<QImage> enhancedImageColorTransfer(QImage image, QImage reference);

// Built on the UI thread and handed to the worker; its buffers are not touched until the answer arrives.
struct EnhanceParams {
  ImgData image;
  ImgData reference;
};
bool cFuncImgEnhance(EnhanceParams& p);  // worker thread
