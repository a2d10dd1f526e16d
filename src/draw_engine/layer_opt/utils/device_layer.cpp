#include "draw_engine/layer_opt/utils/device_layer.h"

#include <QPaintDevice>
#include <cmath>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"

void paintInDeviceLayer(QPainter& canvas, const QRectF& area,
                        const std::function<void(QPainter&, const QRect&)>& draw) {
  QPaintDevice* device = canvas.device();
  if (!device || !draw) return;
  const QTransform toDevice = canvas.deviceTransform();
  const double dpr = device->devicePixelRatioF();
  QRect rect = toDevice.mapRect(area).toAlignedRect() &
               QRect(0, 0, int(std::ceil(device->width() * dpr)), int(std::ceil(device->height() * dpr)));
  if (canvas.hasClipping()) rect &= toDevice.mapRect(canvas.clipBoundingRect()).toAlignedRect();
  if (rect.isEmpty()) return;
  QImage layer = newPremultipliedRgba(rect.width(), rect.height());
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(toDevice * QTransform::fromTranslate(-rect.x(), -rect.y()));
    p.setClipRect(area);
    draw(p, rect);
  }
  canvas.save();
  canvas.resetTransform();
  layer.setDevicePixelRatio(dpr);
  canvas.drawImage(QPointF(rect.topLeft()) / dpr, layer);
  canvas.restore();
}

void drawImageAtDeviceScale(QPainter& canvas, ImageProxy& proxy, const QImage& image, const QRectF& target) {
  if (image.isNull() || target.isEmpty()) return;
  const QSizeF onDevice = canvas.deviceTransform().mapRect(target).size();
  const QSize bounds(std::min(image.width(), int(std::ceil(onDevice.width())) + 1),
                     std::min(image.height(), int(std::ceil(onDevice.height())) + 1));
  const QImage& shown = proxy.image(image, bounds);
  if (shown.isNull()) return;
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(target, shown);
  canvas.restore();
}
