/*
 * Shrinks an image to fit a box and keeps the result for reuse. ImageProxy::image compares the
 * source's cache key, its size and the bounds with those of the last build, and calls
 * scaleImageToFit again only when one differs or no proxy is held.
 */
#include "draw_engine/layer_opt/utils/image_proxy.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "draw_engine/layer_opt/utils/image_mat.h"

QImage scaleImageToFit(const QImage& image, QSize bounds) {
  const QImage src = toPremultipliedRgba(image);
  if (src.isNull() || bounds.isEmpty()) return {};
  // The tighter side decides: 4000×3000 into 1000×1000 gives s = 0.25, so 1000×750. The 1.0 stops
  // enlargement.
  const double s = std::min({1.0, double(bounds.width()) / src.width(), double(bounds.height()) / src.height()});
  if (s >= 1) return src;
  // At least one pixel, since a very thin image could round to 0.
  const int w = std::max(1, static_cast<int>(std::lround(src.width() * s)));
  const int h = std::max(1, static_cast<int>(std::lround(src.height() * s)));
  QImage out = newPremultipliedRgba(w, h);
  cv::Mat dst = matOf(out);
  cv::resize(constMatOf(src), dst, dst.size(), 0, 0, cv::INTER_AREA);
  return out;
}

const QImage& ImageProxy::image(const QImage& source, QSize bounds) {
  if (proxy_.isNull() || source.cacheKey() != sourceKey_ || source.size() != sourceSize_ || bounds != bounds_) {
    proxy_ = scaleImageToFit(source, bounds);
    sourceKey_ = source.cacheKey();
    sourceSize_ = source.size();
    bounds_ = bounds;
    scale_ = proxy_.isNull() || source.width() == 0 ? 1.0 : double(proxy_.width()) / source.width();
  }
  return proxy_;
}

void ImageProxy::clear() {
  proxy_ = QImage();
  sourceKey_ = 0;
  sourceSize_ = QSize();
  bounds_ = QSize();
  scale_ = 1;
}
