/*
 * Paints the checkerboard base of a thumbnail and works out where a picture of a given size sits
 * on it undistorted.
 */
#include "draw_engine/layer/layer_thumbnail.h"

#include <QPainter>

#include "utils/utils.h"

QImage checkerThumbnail() {
  QImage image(kLayerThumbnailSize, kLayerThumbnailSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.scale(0.5, 0.5);
  const auto& shader = transtiledShader();
  p.fillRect(QRectF(0, 0, 2 * kLayerThumbnailSize, 2 * kLayerThumbnailSize), shader ? *shader : QBrush(Qt::black));
  return image;
}

QRectF thumbnailPictureRect(QSizeF s) {
  const double n = kLayerThumbnailSize;
  // Written as negations so that NaN also takes the whole square.
  if (!(s.width() > 0) || !(s.height() > 0)) return QRectF(0, 0, n, n);
  if (s.width() > s.height()) {
    // A 200 × 100 picture gets h = 27 and top 13.5.
    const double h = n * s.height() / s.width();
    return QRectF(0, (n - h) / 2, n, h);
  }
  const double w = n * s.width() / s.height();
  return QRectF((n - w) / 2, 0, w, n);
}
