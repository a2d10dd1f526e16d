#pragma once
// The crop of an image layer: a rectangle over the layer that the user moves, resizes, scales, sets from a
// ratio preset, turns or types, cut out of the layer on apply into a layer that keeps its place on the board.
// UI thread only, except cutCorpImage (any thread), which apply runs on the kesta worker.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <memory>

#include "draw_engine/layer_opt/corp/rect_frame_opt.h"
#include "draw_engine/layer_opt/utils/opt_param.h"
#include "utils/notifier.h"

class QPainter;

class LayerOptCorp : public LayerOptRectFrame {
 public:
  // A side of a typed crop in whole pixels, at most the layer's own; the frame starts as the whole layer.
  static constexpr OptParam kSideParam{"Side", 16, kUnbounded, kUnbounded, 1};

  // The menu entry (made at first use): a crop icon, the text of "Crop", a factory of new crops.
  static std::shared_ptr<const LayerOptWidgetData> widgetData();

  LayerOptCorp();

  // The crop rectangle in pixels of the target layer, and its publication for the size pill.
  QRectF corpRect;
  Notifier<QRectF> corpRectNt;

  void init(const LayerOptContext& context) override;
  LayerOptFlags displayFlags() const override { return {.showMainUnredo = false}; }
  void uninit() override;
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;
  QCoro::Task<std::shared_ptr<Layer>> apply() override;
  // The size pill and the preset tiles (defined with the panel).

  // A tap on the selected tile: the rectangle turns about its centre, staying inside the layer.
  void rotateCropRect();
  // A typed size: the rectangle of that size about the old centre fills the view; the preset becomes "Free".
  void onSizeSave(QSizeF size);
  // The dimmed outside, the thirds grid and the corner marks, on a canvas in layer space.
  void drawCropRect(QPainter& canvas);

 private:
  QRectF& frame() override { return corpRect; }
  QRectF dragLimit() const override { return QRectF(QPointF(0, 0), imgSize()); }
  void publishRect() override;

  ListenerHandle rationListener_;
  // Views and callbacks that may outlive the operation check it.
};

// The pixels of `rect` (image pixels) cut out of the image as a premultiplied RGBA image of the rect's size;
// pixels of the rect outside the image are transparent. Throws std::runtime_error when the result cannot be
// allocated.
QImage cutCorpImage(const QImage& image, const QRect& rect);
