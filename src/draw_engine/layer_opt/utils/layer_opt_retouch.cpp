#include "draw_engine/layer_opt/utils/layer_opt_retouch.h"

#include "draw_engine/canvas_plus.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer_opt/utils/draw_utils.h"
#include "draw_engine/layer_opt/utils/image_mat.h"
#include "draw_engine/layer_opt/utils/mask_opt_set.h"

LayerOptRetouch::LayerOptRetouch(std::shared_ptr<const LayerOptWidgetData> entry, PaintValues brush)
    : paintValues(std::make_shared<PaintValues>(std::move(brush))) {
  optWidgetData = std::move(entry);
}

LayerOptRetouch::~LayerOptRetouch() = default;

void LayerOptRetouch::initRetouch(std::shared_ptr<Layer> layer, std::function<void()> repaintCallback) {
  LayerOpt::init(std::move(layer), std::move(repaintCallback));
  showMainUnredo = false;
  displayMode = DisplayMode::onlyLayer;
  focusLayerOnInit = true;
  showLayersSwitch = false;
  paintOtherLayers = false;
  srcImg = toPremultipliedRgba(targetlayer->getImage());
  dstImg = srcImg;
  maskOptSet = std::make_unique<MaskOptSet>(unredo);
}

QPointF LayerOptRetouch::toLayer(QPointF viewPoint) const {
  return widgetPointToLayer(viewPoint, *boardAffine, *layerAffine);
}

double LayerOptRetouch::brushRadius() const { return brushWidthOf(paintValues->at(PaintDotSelectMode::size)) / 2; }
