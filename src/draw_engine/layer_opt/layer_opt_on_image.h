#pragma once
// The set-up shared by the operations that edit an image layer in place among the other layers (adjust, filters,
// blur, transform, correction, the cut-out and the retouching ones): the menu entry, the in-place display and an
// own history. UI thread only.

#include <QImage>
#include <QSizeF>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/layer_opt.h"

// A menu entry whose factory makes a new Op.
template <typename Op, typename Icon>
std::shared_ptr<const LayerOptWidgetData> makeLayerOptEntry(const Icon& icon, LayerOptWidgetData::TitleKey title,
                                                            LayerOptType type) {
  return std::make_shared<const LayerOptWidgetData>(
      icon, title, []() -> std::shared_ptr<LayerOpt> { return std::make_shared<Op>(); }, type);
}

class LayerOptOnImage : public LayerOpt {
 public:
  LayerOptFlags displayFlags() const override { return kInPlaceFlags; }

 protected:
  // The operation's own static entry.
  explicit LayerOptOnImage(std::shared_ptr<const LayerOptWidgetData> entry);

  // The base init and a new history of the operation's own (unredo); answers the layer's image. Throws
  // "unsupport getImage" for a layer without one.
  QImage initOnImage(const LayerOptContext& context);
};

class QPainter;

// An operation whose picture shows through the cut-out mask editor (adjust, filters, blur).
class LayerOptMasked : public LayerOptOnImage {
 public:
  // In place, with the "Source" button; adjust and filters also offer the mask-edit switch once their editor
  // exists.
  LayerOptFlags displayFlags() const override {
    LayerOptFlags flags = kInPlaceFlags;
    flags.showSourceButton = true;
    flags.enableMaskEdit = offersMaskEdit() && maskEditor() != nullptr;
    return flags;
  }
  virtual bool offersMaskEdit() const { return true; }
  // Draws the picture on a canvas in layer space, then the mask editor's part (see paintMask).
  virtual void paintToCanvas(QPainter& canvas, const std::function<void()>& maskPass = {}) = 0;
  // The layer untouched while its source is shown; otherwise the picture with the mask editor painted through
  // the canvas.
  void paint(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt = {}) override;

 protected:
  using LayerOptOnImage::LayerOptOnImage;
  // The picture with the mask editor painted through the canvas, the source shown or not.
  void paintPicture(CanvasPlus& canvas, QSizeF boardSize, LayerDrawOpt drawOpt);
  // `maskPass` when given, else the mask editor painted on `canvas`.
  void paintMask(QPainter& canvas, const std::function<void()>& maskPass);
};
