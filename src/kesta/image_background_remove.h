#pragma once
// Background removal and edge refinement of a cut-out. UI thread; the native work runs on the worker.

#include <QCoroTask>
#include <QImage>
#include <QSizeF>
#include <array>
#include <cstddef>

#include "kesta.h"

// Width-over-height ratios of the model's input sizes, and the pixels the model gets.
inline constexpr std::array<double, 5> kRmbgBuckets{0.67, 1.0, 1.33, 1.5, 1.78};
inline constexpr double kRmbgModelPixels = 500000;

// Index of the bucket nearest to ratio; the earlier bucket wins a tie.
size_t findNearestIdx(const std::array<double, 5>& buckets, double ratio);
// The unrounded model size for an image of width × height.
QSizeF getResizeParams(double width, double height);

// The mask of the foreground at the model size (premultiplied white, alpha = mask), or with postMap
// the source cut out by the mask at the source's size. reverse inverts the mask.
QCoro::Task<QImage> imageBackgroundRemove(QImage image, bool postMap = false, bool reverse = false);

// Foreground colours estimated at the mask's soft edges, masked by alpha (same size as image).
QCoro::Task<QImage> estimateForegroundML(QImage image, QImage alpha);

// Built on the UI thread and handed to the worker; their buffers are not touched until the answer arrives.
struct ImageRmbgParams {
  ImgData image;
  BuffData model;
  bool reverse;
};
struct EstimateForegroundMLParams {
  ImgData image;
  ImgData alpha;
};
// The worker jobs (run on the worker thread).
bool cFuncImgRmbg(ImageRmbgParams& p);
bool cFuncEstimateForegroundML(EstimateForegroundMLParams& p);
