/*
 * Writes finished strokes and patches into a working image while leaving other images that share
 * its pixels untouched. Both bake functions clip the area to the image, paint the callback into a
 * separate layer, call ownPixels and only then write. pasteInto skips the layer and copies a part
 * straight in.
 */
#include "draw_engine/layer_opt/utils/retouch_utils.h"

#include <QColorSpace>
#include <cmath>

#include "draw_engine/layer_opt/utils/image_mat.h"

// The result is up to three times the padded size each way: a path from x = 10 to 30 with pad 5
// becomes 5 to 35, then -25 to 65 before clipping.
QRectF repairRectAround(const QPainterPath& path, double pad, const QRectF& bounds) {
  const QRectF b = path.boundingRect().adjusted(-pad, -pad, pad, pad);
  const QRectF grown(QPointF(std::round(b.left() - b.width()), std::round(b.top() - b.height())),
                     QPointF(std::round(b.right() + b.width()), std::round(b.bottom() + b.height())));
  return grown & bounds;
}

namespace {

// What `draw` paints within `rect`, on a transparent picture of the rectangle's size.
QImage drawnIn(const QRect& rect, const std::function<void(QPainter&)>& draw) {
  QImage layer = newPremultipliedRgba(rect.width(), rect.height());
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  // Lets `draw` use the image's own coordinates although the layer starts at the rectangle's
  // corner.
  p.translate(-rect.topLeft());
  draw(p);
  return layer;
}

}  // namespace

bool bakeOver(QImage& image, const QRectF& area, const std::function<void(QPainter&)>& draw) {
  // The negated comparisons turn away NaN edges as well as empty areas, before the conversion to
  // integers.
  if (!(area.left() < area.right()) || !(area.top() < area.bottom())) return false;
  const QRect rect = area.toAlignedRect() & image.rect();
  if (rect.isEmpty()) return false;
  // only the rectangle can change
  const QImage layer = drawnIn(rect, draw);
  ownPixels(image);
  QPainter(&image).drawImage(rect.topLeft(), layer);
  return true;
}

bool bakeToward(QImage& image, const QRectF& area, const QImage& target,
                const std::function<void(QPainter&)>& coverage) {
  if (!(area.left() < area.right()) || !(area.top() < area.bottom())) return false;
  const QRect rect = area.toAlignedRect() & image.rect() & target.rect();
  if (rect.isEmpty()) return false;
  const QImage layer = drawnIn(rect, coverage);
  const QImage to = toPremultipliedRgba(target);
  image = toPremultipliedRgba(image);
  // Has to follow the conversion, which replaces the image, and precede matOf, whose view must
  // refer to the final pixels.
  ownPixels(image);
  const cv::Mat from = constMatOf(to)(cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  cv::Mat into = matOf(image)(cv::Rect(rect.x(), rect.y(), rect.width(), rect.height()));
  const cv::Mat weight = constMatOf(layer);
  for (int y = 0; y < rect.height(); ++y) {
    const uchar* w = weight.ptr<uchar>(y);
    const uchar* s = from.ptr<uchar>(y);
    uchar* d = into.ptr<uchar>(y);
    for (int x = 0; x < rect.width(); ++x) {
      // a weighted mean of two premultiplied pixels is one, its alpha between theirs
      const unsigned k = w[4 * x + 3];
      if (k == 0) continue;
      // Adding 127 rounds to nearest: 200 over 100 at k = 128 gives 38427 / 255 = 150. At k = 255
      // the result is exactly the target's byte.
      for (int c = 0; c < 4; ++c)
        d[4 * x + c] = static_cast<uchar>((s[4 * x + c] * k + d[4 * x + c] * (255u - k) + 127u) / 255u);
    }
  }
  return true;
}

void ownPixels(QImage& image) {
  if (image.isDetached()) return;
  if (image.format() != QImage::Format_RGBA8888_Premultiplied) {
    image = image.copy();
    return;
  }
  // a large image's copy is a large fresh allocation: huge pages make its first touch cheap
  QImage own = newPremultipliedRgba(image.width(), image.height());
  // A new image starts with default metadata and copyTo moves pixels only, so these are carried
  // over by hand.
  own.setColorSpace(image.colorSpace());
  own.setDotsPerMeterX(image.dotsPerMeterX());
  own.setDotsPerMeterY(image.dotsPerMeterY());
  own.setDevicePixelRatio(image.devicePixelRatio());
  cv::Mat to = matOf(own);
  constMatOf(image).copyTo(to);
  image = std::move(own);
}

void pasteInto(QImage& image, const QImage& part, QPoint at) {
  const QRect rect = QRect(at, part.size()) & image.rect();
  if (rect.isEmpty()) return;
  ownPixels(image);
  QPainter p(&image);
  // Source mode replaces alpha too, so transparent pixels of the part erase what was there.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Shifts the clipped rectangle into the part's coordinates: at x = -5 drawing starts at image
  // column 0 and part column 5.
  p.drawImage(rect.topLeft(), part, rect.translated(-at));
}

QColor brushRingColor() {
  QColor c = QColor::fromRgba(0xFF946AFF);
  c.setAlpha(180);
  return c;
}
