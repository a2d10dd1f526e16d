// The board resize's views: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "ui/operation_panels/corp/rect_frame_panels.h"

void registerBoardResizePanels() {
  registerRectFramePanels<LayerOptBoardResize>(
      LayerOptType::BoardResize, &boardRationList, &LayerOptBoardResize::rectNt,
      [](const LayerOptBoardResize&) {
        return QSizeF(LayerOptBoardResize::kSideParam.maximum, LayerOptBoardResize::kSideParam.maximum);
      },
      QStringLiteral("BoardSizeDisplay"));
}
