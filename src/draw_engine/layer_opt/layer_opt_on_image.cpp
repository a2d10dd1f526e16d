/*
 * Enters an in-place image operation and draws its picture on the editor's canvas.
 * LayerOptMasked::paint shows either the untouched layer or the operation's picture, for which
 * paintPicture sets layer coordinates and hands paintToCanvas a callback that paints the mask
 * editor.
 */
#include "draw_engine/layer_opt/layer_opt_on_image.h"

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer.h"
#include "draw_engine/layer_opt/layer_opt_utils.h"
#include "draw_engine/unredo_manager.h"

LayerOptOnImage::LayerOptOnImage(std::shared_ptr<const LayerOptWidgetData> entry) {
  setOptWidgetData(std::move(entry));
}

QImage LayerOptOnImage::initOnImage(const LayerOptContext& context) {
  LayerOpt::init(context);
  // Read before makeOwnHistory, so a layer without an image throws before a history is made.
  QImage image = targetlayer()->getImage();
  makeOwnHistory();
  return image;
}

void LayerOptMasked::paint(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  if (showSource()) {
    targetlayer()->paint(canvas, *boardAffine(), size);
    return;
  }
  paintPicture(canvas, size, drawOpt);
}

void LayerOptMasked::paintPicture(CanvasPlus& canvas, QSizeF size, LayerDrawOpt drawOpt) {
  canvas.setCoordinate(
      Coordinate::layer,
      {.boardAffine = boardAffine(), .clip = drawOpt.clip, .drawBoardSize = size, .layerAffine = layerAffine()});
  // The callback is never empty, so paintMask takes it over its own painter branch.
  paintToCanvas(*canvas.canvas(), [&] {
    if (maskEditor()) maskEditor()->paintThrough(canvas, *boardAffine(), size, drawOpt);
  });
}

void LayerOptMasked::paintMask(QPainter& canvas, const std::function<void()>& maskPass) {
  if (maskPass) {
    maskPass();
  } else if (maskEditor()) {
    maskEditor()->paintToCanvas(canvas);
  }
}
