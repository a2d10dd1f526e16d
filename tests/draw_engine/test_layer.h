#pragma once
// A concrete layer for the tests of the layer base: it paints its rectangle in one colour.

#include <QPainter>

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"

class TestLayer : public Layer {
 public:
  TestLayer(LayerType type, QSizeF layerSize, QColor color = Qt::red) : Layer(type), color(color) {
    setSize(layerSize);
  }

  void paint(CanvasPlus& canvas, const AffineTransform& boardAffine, QSizeF boardSize,
             LayerDrawOpt drawOpt = {}) override {
    Layer::paint(canvas, boardAffine, boardSize, drawOpt);
    canvas.canvas()->fillRect(rect(), color);
  }

  QColor color;
};

// Installs a board for Layer::getlayerBoard for the life of the object.
class BoardScope {
 public:
  explicit BoardScope(std::shared_ptr<Layer> board) : board_(std::move(board)) {
    Layer::getlayerBoard = [b = board_] { return b; };
  }
  ~BoardScope() { Layer::getlayerBoard = nullptr; }
  Layer& board() { return *board_; }

 private:
  std::shared_ptr<Layer> board_;
};

// Installs a canvas size for Layer::getCanvasSize for the life of the object.
class CanvasSizeScope {
 public:
  explicit CanvasSizeScope(QSizeF size) {
    Layer::getCanvasSize = [size] { return size; };
  }
  ~CanvasSizeScope() { Layer::getCanvasSize = nullptr; }
  CanvasSizeScope(const CanvasSizeScope&) = delete;
  CanvasSizeScope& operator=(const CanvasSizeScope&) = delete;
};
