#pragma once
// The base of the brushed retouches (heal, the clone stamp): a working copy of the layer's pixels, strokes held
// as mask steps, the layer shown alone without the editor's undo and redo, and the brush. UI thread only.

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"

class MaskOptSet;
enum class MaskOptType;

class LayerOptRetouch : public LayerOpt {
 public:
  ~LayerOptRetouch() override;

  // While a stroke runs, in view pixels.
  std::optional<QPointF> brushPos;
  std::unique_ptr<MaskOptSet> maskOptSet;
  // The layer's starting pixels and the working image, premultiplied RGBA.
  QImage srcImg;
  QImage dstImg;
  bool previewOnRight = false;
  // The brush bar edits them.
  std::shared_ptr<PaintValues> paintValues;

  // The brush radius in view pixels.
  double brushRadius() const;

  // The layer shown alone, focused; the project's undo and redo stay out of reach.
  LayerOptFlags displayFlags() const override {
    return {.showMainUnredo = false, .focusLayerOnInit = true, .displayMode = DisplayMode::onlyLayer};
  }

  // Draws the working image at the origin of a canvas in layer space.
  void paintToCanvas(QPainter& canvas);
  // The layer with the working image. Throws "unsupport getImage" for a layer without an image.
  QCoro::Task<std::shared_ptr<Layer>> apply() override;

 protected:
  LayerOptRetouch(std::shared_ptr<const LayerOptWidgetData> entry, PaintValues brush);

  // The base init, the layer shown alone, the working copy and an empty set of strokes; the caller ends with
  // afterInit(). Throws "unsupport getImage" for a layer without an image.
  void initRetouch(const LayerOptContext& context);
  QPointF toLayer(QPointF viewPoint) const;
  double layerPerViewPixel() const;

  // Starts a stroke of the brush at `layerPoint`: the one in progress of maskOptSet.
  void startStroke(MaskOptType type, QColor color, QPainter::CompositionMode mode, QPointF layerPoint);
  // The stroke in progress's bounds padded by `viewMargin` view pixels, within the image; none without a stroke.
  std::optional<QRectF> strokeRepairRect(double viewMargin) const;

  // The start of paint: the checkerboard under the image, then the canvas in layer space.
  void paintBoardUnderImage(CanvasPlus& canvas);
  void toLayerSpace(CanvasPlus& canvas, QSizeF drawBoardSize);
  // The box beside the brush showing what is under it, drawn by `content`; the canvas is in view space after.
  void paintBrushPreview(CanvasPlus& canvas, const std::function<void(CanvasPlus&)>& content, bool drawCircle = true);

  ImageProxy dstProxy_;
  ImageProxy srcProxy_;
};
