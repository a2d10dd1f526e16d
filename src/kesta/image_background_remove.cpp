#include "kesta/image_background_remove.h"

#include <QColorSpace>
#include <QCoroFuture>
#include <QFile>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"
#include "threads/detach.h"
#include "threads/parallel_for.h"
#include "threads/pool.h"
#include "utils/image_opt.h"
#include "utils/log.h"

size_t findNearestIdx(const std::array<double, 5>& buckets, double ratio) {
  size_t best = 0;
  double bestDistance = 9999999;
  for (size_t i = 0; i < buckets.size(); ++i) {
    const double d = std::abs(buckets[i] - ratio);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

QSizeF getResizeParams(double width, double height) {
  const double r = kRmbgBuckets[findNearestIdx(kRmbgBuckets, width / height)];
  const double a = std::sqrt(kRmbgModelPixels / r);
  return QSizeF(a * r, a);
}

// The library reads the file only when it has no network for it yet.
bool cFuncImgRmbgFromFile(ImageRmbgFileParams& p) {
  kestaBindings().RemoveBackgroundFile(p.image, QFile::encodeName(p.modelPath).constData(), p.reverse ? 1 : 0);
  return true;
}

// The trial forward of the parse gives way to a job sent meanwhile (a tap on Auto runs its own forward instead).
bool cFuncPrepareRmbg(PrepareRmbgParams& p) {
  kestaBindings().PrepareRemovalFileYielding(QFile::encodeName(p.modelPath).constData(), &kestaWorkerJobsWaiting);
  return true;
}

QCoro::Task<bool> prepareBackgroundRemoval(QString modelPath) {
  try {
    if (modelPath.isEmpty()) modelPath = modelAssetPath();
    // Named, not a temporary of the co_await: the compiler would destroy a temporary that owns a text twice.
    auto job = kestaWorkerRunIdle(PrepareRmbgParams{modelPath}, &cFuncPrepareRmbg);
    co_await std::move(job);
    co_return true;
  } catch (const std::exception& e) {
    tenvo::log(std::string("removal warm-up failed: ") + e.what());
  }
  co_return false;
}

namespace {
struct WarmUp {
  std::function<QCoro::Task<bool>()> run;
  bool running = false;
  bool done = false;
  uint64_t generation = 0;  // a warm-up set anew forgets the answer of the old one
};
WarmUp& warmUp() {
  static WarmUp w;
  return w;
}

QCoro::Task<void> runWarmUp() {
  WarmUp& w = warmUp();
  const uint64_t generation = w.generation;
  // A copy: the frame keeps what it runs even when the warm-up is set anew meanwhile.
  const std::function<QCoro::Task<bool>()> run = w.run;
  bool ok = false;
  try {
    auto task = run();
    ok = co_await std::move(task);
  } catch (const std::exception& e) {
    tenvo::log(std::string("removal warm-up failed: ") + e.what());
  } catch (...) {
    tenvo::log("removal warm-up failed");
  }
  if (w.generation != generation) co_return;
  w.running = false;
  w.done = ok;
}
}  // namespace

void setRemovalWarmUp(std::function<QCoro::Task<bool>()> run) {
  WarmUp& w = warmUp();
  w.run = std::move(run);
  w.running = false;
  w.done = false;
  ++w.generation;
}

void warmUpBackgroundRemoval() {
  WarmUp& w = warmUp();
  if (!w.run || w.running || w.done) return;
  w.running = true;
  detach(runWarmUp());
}

bool removalWarmedUp() { return warmUp().done; }

bool cFuncEstimateForegroundML(EstimateForegroundMLParams& p) {
  kestaBindings().EstimateForegroundML(p.image, p.alpha, p.image, 0.00001f, 10, 2, 32, 1.0f);
  return true;
}

namespace {
QCoro::Task<QImage> removeBackground(QImage image, bool postMap, bool reverse, std::function<void()> maskReady,
                                     QImage modelInput) {
  if (image.isNull()) throw std::runtime_error("imageBackgroundRemove: the image is empty");
  const QImage input = modelInput.isNull() ? modelInputOf(image) : std::move(modelInput);
  ImgDataGuard pixels(co_await uiImage2ImgData(input));
  // The model is read on the worker, and only once: 176 MB would hold the UI thread up. The job is named, not a
  // temporary of the co_await, so that its parameters (a text among them) are destroyed once.
  auto job = kestaWorkerRun(ImageRmbgFileParams{pixels.get(), modelAssetPath(), reverse}, &cFuncImgRmbgFromFile);
  co_await std::move(job);
  QImage mask = co_await imgData2UiImage(pixels.get());
  pixels.reset();
  if (maskReady) maskReady();
  if (!postMap) co_return mask;

  // on the pool, in the source's own pixels when nobody else holds them
  auto cutting = tenvo::runOnPool(
      [image = std::move(image), mask = std::move(mask)]() mutable { return cutOutByMask(std::move(image), mask); });
  co_return co_await std::move(cutting);
}
}  // namespace

QCoro::Task<QImage> imageBackgroundRemove(QImage image, bool postMap, bool reverse) {
  return removeBackground(std::move(image), postMap, reverse, {}, {});
}

QCoro::Task<QImage> imageBackgroundCutOut(QImage image, std::function<void()> maskReady, QImage modelInput) {
  return removeBackground(std::move(image), true, false, std::move(maskReady), std::move(modelInput));
}

QImage modelInputOf(const QImage& image) {
  return resizeImageSync(image, getResizeParams(image.width(), image.height()));
}

QImage cutOutByMask(QImage image, const QImage& mask) {
  if (image.format() != QImage::Format_RGBA8888_Premultiplied) image.convertTo(QImage::Format_RGBA8888_Premultiplied);
  if (image.isNull() || mask.isNull()) return image;
  const QImage m = mask.format() == QImage::Format_RGBA8888_Premultiplied
                       ? mask
                       : mask.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const cv::Mat maskPixels(m.height(), m.width(), CV_8UC4, const_cast<uchar*>(m.constBits()),
                           static_cast<size_t>(m.bytesPerLine()));
  cv::Mat alpha, scaled;
  cv::extractChannel(maskPixels, alpha, 3);
  cv::resize(alpha, scaled, cv::Size(image.width(), image.height()), 0, 0, cv::INTER_LINEAR);
  const int width = image.width();
  const uchar* const from = image.constBits();
  const qsizetype fromStride = image.bytesPerLine();
  // Into the picture's own pixels; a picture that others hold stays theirs, and the cut-out gets new pixels.
  QImage out;
  if (image.isDetached()) {
    out = std::move(image);
  } else {
    out = QImage(image.size(), QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) throw std::bad_alloc();
    adviseHugePages(out.bits(), static_cast<size_t>(out.sizeInBytes()));
    out.setColorSpace(image.colorSpace());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setDevicePixelRatio(image.devicePixelRatio());
  }
  uchar* const to = out.bits();
  const qsizetype toStride = out.bytesPerLine();
  tenvo::parallelFor(cv::Range(0, out.height()), [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* a = scaled.ptr<uchar>(y);
      const uchar* s = from + y * fromStride;
      uchar* d = to + y * toStride;
      for (int x = 0; x < width; ++x) {
        const uint alpha = a[x];
        const uchar* sp = s + 4 * x;
        uchar* dp = d + 4 * x;
        // Most of a cut-out is wholly kept or wholly cut: an opaque pixel keeps its value (nothing to write in place).
        if (alpha == 255) {
          if (dp != sp) std::memcpy(dp, sp, 4);
        } else if (alpha == 0) {
          std::memset(dp, 0, 4);
        } else {
          for (int c = 0; c < 4; ++c) {
            const uint t = sp[c] * alpha;
            dp[c] = static_cast<uchar>((t + (t >> 8) + 0x80) >> 8);  // t / 255, rounded
          }
        }
      }
    }
  });
  return out;
}

QCoro::Task<QImage> estimateForegroundML(QImage image, QImage alpha) {
  const QImage estimated = co_await runImagePairJob(image, alpha, &cFuncEstimateForegroundML);
  QImage out = co_await applyMaskToImage(estimated, alpha);
  co_return out;
}
