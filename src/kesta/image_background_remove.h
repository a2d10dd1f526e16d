#pragma once
// Background removal and edge refinement of a cut-out. UI thread; the native work runs on the worker.

#include <QCoroTask>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <array>
#include <cstddef>
#include <functional>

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
// imageBackgroundRemove with postMap, telling maskReady (on the calling thread) once the network is done, before the
// cut-out. `modelInput`: modelInputOf(image), made ahead elsewhere, or none.
QCoro::Task<QImage> imageBackgroundCutOut(QImage image, std::function<void()> maskReady, QImage modelInput = {});
// The image at the model's size, as a removal hands it to the network. Any thread.
QImage modelInputOf(const QImage& image);
// The image (premultiplied RGBA) with every pixel times the mask's alpha, the mask scaled over the whole image
// (bilinear). Rewrites the image's own pixels unless they are shared. Any thread.
QImage cutOutByMask(QImage image, const QImage& mask);

// Parses the network on the worker ahead of the first removal, so that a removal finds it ready. It is idle work:
// it starts only when no other job waits, and a job sent before it has started goes first. The model file is the asset
// unless modelPath names another. Completes with false when the model cannot be read or parsed (logged only: the next
// removal tries again and reports its own error).
QCoro::Task<bool> prepareBackgroundRemoval(QString modelPath = QString());

// What warmUpBackgroundRemoval runs (the program sets prepareBackgroundRemoval at start); none prepares nothing.
void setRemovalWarmUp(std::function<QCoro::Task<bool>()> warmUp);
// Starts the warm-up in the background unless one is running or one has succeeded; a failed one runs again at the
// next call. Never throws and shows nothing. Called when the document gets an image layer, when the cut-out is
// entered and when a batch starts.
void warmUpBackgroundRemoval();
// A warm-up has succeeded since the last setRemovalWarmUp.
bool removalWarmedUp();

// Foreground colours estimated at the mask's soft edges, masked by alpha (same size as image).
QCoro::Task<QImage> estimateForegroundML(QImage image, QImage alpha);

// Built on the UI thread and handed to the worker; their buffers are not touched until the answer arrives.
struct ImageRmbgFileParams {
  ImgData image;
  QString modelPath;  // read on the worker
  bool reverse;
};
struct PrepareRmbgParams {
  QString modelPath;
};
struct EstimateForegroundMLParams {
  ImgData image;
  ImgData alpha;
};
// The worker jobs (run on the worker thread).
bool cFuncImgRmbgFromFile(ImageRmbgFileParams& p);
bool cFuncPrepareRmbg(PrepareRmbgParams& p);
bool cFuncEstimateForegroundML(EstimateForegroundMLParams& p);
