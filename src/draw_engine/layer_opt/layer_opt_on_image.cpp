#include "draw_engine/layer_opt/layer_opt_on_image.h"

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
