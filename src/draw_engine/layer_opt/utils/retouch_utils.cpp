#include "draw_engine/layer_opt/utils/retouch_utils.h"

#include <cmath>

#include "draw_engine/layer_opt/utils/image_mat.h"

QRectF repairRectAround(const QPainterPath& path, double pad, const QRectF& bounds) {
  const QRectF b = path.boundingRect().adjusted(-pad, -pad, pad, pad);
  const QRectF grown(QPointF(std::round(b.left() - b.width()), std::round(b.top() - b.height())),
                     QPointF(std::round(b.right() + b.width()), std::round(b.bottom() + b.height())));
  return grown & bounds;
}

QImage bakeOver(const QImage& image, const QRectF& area, const std::function<void(QPainter&)>& draw) {
  if (!(area.left() < area.right()) || !(area.top() < area.bottom())) return image;
  const QRect rect = area.toAlignedRect() & image.rect();
  if (rect.isEmpty()) return image;
  // only the rectangle can change
  QImage layer = newPremultipliedRgba(rect.width(), rect.height());
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-rect.topLeft());
    draw(p);
  }
  QImage next = image.copy();
  QPainter(&next).drawImage(rect.topLeft(), layer);
  return next;
}

QColor brushRingColor() {
  QColor c = QColor::fromRgba(0xFF946AFF);
  c.setAlpha(180);
  return c;
}
