#include "kesta/image_background_remove.h"

#include <QPainter>
#include <cmath>
#include <stdexcept>

#include "kesta/kesta_utils.h"
#include "kesta/kesta_worker.h"
#include "utils/image_opt.h"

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

bool cFuncImgRmbg(ImageRmbgParams& p) {
  kestaBindings().RemoveBackground(p.image, p.model, p.reverse ? 1 : 0);
  return true;
}

bool cFuncEstimateForegroundML(EstimateForegroundMLParams& p) {
  kestaBindings().EstimateForegroundML(p.image, p.alpha, p.image, 0.00001f, 10, 2, 32, 1.0f);
  return true;
}

QCoro::Task<QImage> imageBackgroundRemove(QImage image, bool postMap, bool reverse) {
  if (image.isNull()) throw std::runtime_error("imageBackgroundRemove: the image is empty");
  const int w = image.width(), h = image.height();
  const QSizeF modelSize = getResizeParams(w, h);
  const QImage input = co_await resizeImage(image, modelSize);
  ImgDataGuard pixels(co_await uiImage2ImgData(input));
  BuffDataGuard model(co_await loadAsset());
  co_await kestaWorkerRun(ImageRmbgParams{pixels.get(), model.get(), reverse}, &cFuncImgRmbg);
  QImage mask = co_await imgData2UiImage(pixels.get());
  pixels.reset();
  model.reset();
  if (!postMap) co_return mask;

  QImage out = newTransparentImage(w, h);
  {
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(0, 0, w, h), mask, QRectF(QPointF(0, 0), modelSize));
  }
  co_return out;
}

QCoro::Task<QImage> estimateForegroundML(QImage image, QImage alpha) {
  const QImage estimated = co_await runImagePairJob(image, alpha, &cFuncEstimateForegroundML);
  QImage out = co_await applyMaskToImage(estimated, alpha);
  co_return out;
}
