#pragma once
// The base of the brushed retouches (heal, the clone stamp): a working copy of the layer's pixels, strokes held
// as mask steps, the layer shown alone without the editor's undo and redo, and the brush. UI thread only.

#include <QImage>
#include <QPointF>
#include <memory>
#include <optional>

#include "draw_engine/layer_opt/components/paint_dot_adjust/paint_params.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/utils/image_proxy.h"

class MaskOptSet;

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

 protected:
  LayerOptRetouch(std::shared_ptr<const LayerOptWidgetData> entry, PaintValues brush);

  // The base init, the layer shown alone, the working copy and an empty set of strokes; the caller ends with
  // afterInit(). Throws "unsupport getImage" for a layer without an image.
  void initRetouch(std::shared_ptr<Layer> layer, std::function<void()> repaint);
  QPointF toLayer(QPointF viewPoint) const;

  ImageProxy dstProxy_;
  ImageProxy srcProxy_;
};
