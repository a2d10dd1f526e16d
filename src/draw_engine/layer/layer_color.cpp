/*
 * Fills a rectangle of the layer's size with one colour, either on the canvas or through a bare
 * QPainter, both ways ending in drawToCanvas. Setting the colour renders the thumbnail at once,
 * while loading from a store only marks it due. The store gets the base layer's values first, then
 * the colour under a prefix.
 */
#include "draw_engine/layer/layer_color.h"

#include <QPainter>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_thumbnail.h"
#include "draw_engine/layer/store_prefix.h"
#include "storage/byte_store.h"

LayerColor::LayerColor() : Layer(LayerType::color) {}

void LayerColor::setColor(const QColor& color) {
  _color = color;
  updateThumbnail();
}

void LayerColor::drawToCanvas(QPainter* canvas) const { canvas->fillRect(rect(), _color); }

void LayerColor::paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize, LayerDrawOpt drawOpt) {
  Layer::paint(canvas, boardAffine, boardSize, drawOpt);
  drawToCanvas(canvas.canvas());
}

void LayerColor::paintInView(QPainter& painter, const AffineTransform& boardAffine, QSizeF boardSize) const {
  // the steps of the layer's coordinate space, clipped to the board
  painter.setTransform(boardAffine.toQTransform(), true);
  painter.setClipRect(QRectF(QPointF(0, 0), boardSize), Qt::IntersectClip);
  // Comes after the clip, so that the board rectangle is taken in board coordinates and not moved
  // by the layer's own transform.
  painter.setTransform(affine().toQTransform(), true);
  drawToCanvas(&painter);
}

std::shared_ptr<Layer> LayerColor::clone() {
  auto layer = std::make_shared<LayerColor>();
  layer->copyFrom(*this);
  layer->setColor(_color);
  return layer;
}

void LayerColor::updateThumbnail() {
  QImage image(kLayerThumbnailSize, kLayerThumbnailSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(_color);
  setThumbnail(image);
}

QCoro::Task<void> LayerColor::genBufferTo(ByteStore& store) {
  co_await Layer::genBufferTo(store);
  StorePrefix prefix(store, "colorLayer");
  store.write("color", ColorToBuff::toBuffer(_color));
}

QCoro::Task<void> LayerColor::setByBuffer(ByteStore& store) {
  {
    // The inner scope ends the prefix before the base class reads its own keys.
    StorePrefix prefix(store, "colorLayer");
    _color = store.readColor("color");
    thumbnailDue_ = true;
  }
  co_await Layer::setByBuffer(store);
}
