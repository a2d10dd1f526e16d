#pragma once
// A rectangle of one colour, made at the board's size. UI thread only.

#include <QColor>

#include "draw_engine/layer/layer.h"

class QPainter;

class LayerColor : public Layer {
 public:
  // Takes the size of the open document's board (empty when there is none).
  LayerColor();

  const QColor& color() const { return _color; }
  void setColor(const QColor& color);
  // Fills the rectangle from (0, 0) to the layer's size; the painter must be in layer space.
  void drawToCanvas(QPainter* canvas) const;

  // Paints as paint() does, into a painter in view space, changing its transform and clip without
  // saving them: the caller restores them.
  void paintInView(QPainter& painter, const AffineTransform& boardAffine, QSizeF boardSize) const;
  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize,
             LayerDrawOpt drawOpt = {}) override;
  std::shared_ptr<Layer> clone() override;
  void updateThumbnail() override;
  QCoro::Task<void> genBufferTo(ByteStore& store) override;
  QCoro::Task<void> setByBuffer(ByteStore& store) override;

 private:
  QColor _color = QColor::fromRgba(0xFFFFFFFF);
};
