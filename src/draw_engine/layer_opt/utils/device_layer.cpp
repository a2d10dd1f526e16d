/*
 * Composites drawing through a temporary image in device pixels, so that blending inside it does
 * not touch the canvas until the end. paintInDeviceLayer limits the area to what is visible, lets
 * the callback draw there, and hands the image to drawDevicePixels, which bypasses the painter's
 * scaling. Large images take a separate route, through a reduced copy from the caller's proxy.
 */
#include "draw_engine/layer_opt/utils/device_layer.h"

#include <QPaintDevice>
#include <QPixmap>
#include <cmath>

#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"

QRect deviceArea(QPainter& canvas) {
  const QPaintDevice* device = canvas.device();
  if (!device) return {};
  // images and pixmaps count pixels, widgets their own units
  QSizeF units(device->width(), device->height());
  if (device->devType() == QInternal::Image)
    units = static_cast<const QImage*>(device)->deviceIndependentSize();
  else if (device->devType() == QInternal::Pixmap)
    units = static_cast<const QPixmap*>(device)->deviceIndependentSize();
  // what is left of the transform without the painter's own: the ratio (a widget rendered into a picture of
  // another ratio has the picture's, not its own)
  canvas.save();
  canvas.resetTransform();
  // With the world transform reset, a 400x300 unit device at ratio 2 still maps to 800x600 pixels.
  const QTransform ratio = canvas.combinedTransform();
  canvas.restore();
  return ratio.mapRect(QRectF(QPointF(0, 0), units)).toAlignedRect();
}

void drawDevicePixels(QPainter& canvas, QPoint topLeft, const QImage& image) {
  canvas.save();
  canvas.resetTransform();
  // The reset leaves the device ratio in force. Its inverse cancels it, so one unit is one device
  // pixel and the image is not resampled.
  canvas.setWorldTransform(canvas.combinedTransform().inverted());
  canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
  canvas.drawImage(topLeft, image);
  canvas.restore();
}

void paintInDeviceLayer(QPainter& canvas, const QRectF& area,
                        const std::function<void(QPainter&, const QRect&)>& draw) {
  if (!canvas.device() || !draw) return;
  // the device's own pixels: a widget's painter adds its place in the window after them
  const QTransform toDevice = canvas.combinedTransform();
  QRect rect = toDevice.mapRect(area).toAlignedRect() & deviceArea(canvas);
  // The clip bounds are in canvas units, so they are mapped before being intersected.
  if (canvas.hasClipping()) rect &= toDevice.mapRect(canvas.clipBoundingRect()).toAlignedRect();
  if (rect.isEmpty()) return;
  QImage layer = newPremultipliedRgba(rect.width(), rect.height());
  layer.fill(Qt::transparent);
  {
    // This painter ends with its block, before the layer is drawn onto the canvas.
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Same mapping as the canvas, shifted to the layer's corner: with the layer at (100, 40),
    // device pixel (130, 50) lands on (30, 10).
    p.setTransform(toDevice * QTransform::fromTranslate(-rect.x(), -rect.y()));
    p.setClipRect(area);
    draw(p, rect);
  }
  drawDevicePixels(canvas, rect.topLeft(), layer);
}

void drawImageAtDeviceScale(QPainter& canvas, ImageProxy& proxy, const QImage& image, const QRectF& target) {
  if (image.isNull() || target.isEmpty()) return;
  const QSizeF onDevice = canvas.deviceTransform().mapRect(target).size();
  // The limit never exceeds the image's own size. A 4000 pixel wide image shown 500.2 pixels wide
  // gets min(4000, 501 + 1) = 502.
  const QSize bounds(std::min(image.width(), int(std::ceil(onDevice.width())) + 1),
                     std::min(image.height(), int(std::ceil(onDevice.height())) + 1));
  const QImage& shown = proxy.image(image, bounds);
  if (shown.isNull()) return;
  canvas.save();
  canvas.setRenderHint(QPainter::SmoothPixmapTransform);
  canvas.drawImage(target, shown);
  canvas.restore();
}
