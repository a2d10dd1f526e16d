#include "draw_engine/layer_opt/layer_opt_on_image.h"

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/unredo_manager.h"

void showInPlace(LayerOpt& op) {
  op.showMainUnredo = true;
  op.displayMode = DisplayMode::allLayer;
  op.focusLayerOnInit = true;
  op.showLayersSwitch = true;
  op.paintOtherLayers = false;
}

LayerOptOnImage::LayerOptOnImage(std::shared_ptr<const LayerOptWidgetData> entry) { optWidgetData = std::move(entry); }

QImage LayerOptOnImage::initOnImage(std::shared_ptr<Layer> layer, std::function<void()> repaintCallback) {
  LayerOpt::init(std::move(layer), std::move(repaintCallback));
  QImage image = targetlayer->getImage();
  showInPlace(*this);
  unredo = createUnredoManagerByProject();
  return image;
}

void LayerOptMasked::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  if (showSource) {
    targetlayer->paint(canvas, *boardAffine, size);
    return;
  }
  paintPicture(canvas, size, drawOpt);
}

void LayerOptMasked::paintPicture(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = boardAffine, .clip = drawOpt.clip, .drawBoardSize = size, .layerAffine = layerAffine});
  paintToCanvas(*canvas.canvas(), [&] {
    if (maskEditor) maskEditor->paintThrough(canvas, *boardAffine, size, drawOpt);
  });
}

void LayerOptMasked::paintMask(QPainter& canvas, const std::function<void()>& maskPass) {
  if (maskPass) {
    maskPass();
  } else if (maskEditor) {
    maskEditor->paintToCanvas(canvas);
  }
}
