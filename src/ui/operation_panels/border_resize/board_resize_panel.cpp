// The board resize's views: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/border_resize/board_resize.h"
#include "ui/operation_panels/border_resize/size_display.h"
#include "ui/operation_panels/corp/ration_tiles.h"
#include "ui/operation_panels/panel_utils.h"

void registerBoardResizePanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptBoardResize>([](LayerOptBoardResize& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptBoardResize> weak = weakOf(op);
    return makeRationTiles(
        boardRationList(), op.rationNt,
        [weak](const SizeRationPtr&) {
          if (const auto o = weak.lock()) o->rotateCropRect();
        },
        [weak](const SizeRationPtr& r) {
          if (const auto o = weak.lock()) o->rationNt->set(r);
        });
  });
  views.bottomOpt = viewOf<LayerOptBoardResize>([](LayerOptBoardResize& op) -> std::unique_ptr<QWidget> {
    auto display = std::make_unique<SizeDisplay>(
        op.rectNt,
        [weak = weakOf(op)](QSizeF size) {
          if (const auto o = weak.lock()) o->onSizeSave(size);
        },
        QSizeF(LayerOptBoardResize::kSideParam.minimum, LayerOptBoardResize::kSideParam.minimum),
        QSizeF(LayerOptBoardResize::kSideParam.maximum, LayerOptBoardResize::kSideParam.maximum));
    display->setObjectName(QStringLiteral("BoardSizeDisplay"));
    return display;
  });
  LayerOptViewRegistry::set(LayerOptType::BoardResize, std::move(views));
}
