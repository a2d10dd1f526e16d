// The crop's views: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/corp/corp.h"
#include "ui/operation_panels/corp/rect_frame_panels.h"

void registerCorpPanels() {
  registerRectFramePanels<LayerOptCorp>(
      LayerOptType::Crop, &corpRationList, &LayerOptCorp::corpRectNt,
      [](const LayerOptCorp& op) {
        return op.imgSize().boundedTo(QSizeF(LayerOptCorp::kSideParam.maximum, LayerOptCorp::kSideParam.maximum));
      },
      QStringLiteral("CorpSizeDisplay"));
}
