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

// A document for layers outside a project: a board and the canvas it is shown on.
class TestHost : public LayerHost {
 public:
  std::shared_ptr<Layer> hostBoard() const override { return board; }
  QSizeF hostCanvasSize() const override { return canvas; }

  std::shared_ptr<Layer> board;
  QSizeF canvas;
};

// The board in a test document, shown on a canvas of the given size, for the life of the object; the layers
// handed to `hold` are in that document too.
class BoardScope {
 public:
  explicit BoardScope(std::shared_ptr<Layer> board, QSizeF canvas = QSizeF(800, 600))
      : host_(std::make_shared<TestHost>()) {
    host_->board = std::move(board);
    host_->canvas = canvas;
    if (host_->board) hold(*host_->board);
  }
  BoardScope(const BoardScope&) = delete;
  BoardScope& operator=(const BoardScope&) = delete;
  Layer& board() { return *host_->board; }
  template <typename L>
  L& hold(L& layer) {
    layer.setHost(host_);
    return layer;
  }
  std::shared_ptr<const LayerHost> host() const { return host_; }

 private:
  std::shared_ptr<TestHost> host_;
};
