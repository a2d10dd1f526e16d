// The crop's views: the preset tiles under the canvas and the size pill in the bottom bar.

#include "draw_engine/layer_opt/corp/corp.h"
#include "ui/operation_panels/border_resize/size_display.h"
#include "ui/operation_panels/corp/ration_tiles.h"
#include "ui/operation_panels/panel_utils.h"

void registerCorpPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptCorp>([](LayerOptCorp& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptCorp> weak = weakOf(op);
    return makeRationTiles(
        corpRationList(), op.rationNt,
        [weak](const SizeRationPtr&) {
          if (const auto o = weak.lock()) o->rotateCropRect();
        },
        [weak](const SizeRationPtr& r) {
          if (const auto o = weak.lock()) o->rationNt->set(r);
        });
  });
  views.bottomOpt = viewOf<LayerOptCorp>([](LayerOptCorp& op) -> std::unique_ptr<QWidget> {
    auto display = std::make_unique<SizeDisplay>(
        op.corpRectNt,
        [weak = weakOf(op)](QSizeF size) {
          if (const auto o = weak.lock()) o->onSizeSave(size);
        },
        QSizeF(LayerOptCorp::kSideParam.minimum, LayerOptCorp::kSideParam.minimum),
        op.imgSize.boundedTo(QSizeF(LayerOptCorp::kSideParam.maximum, LayerOptCorp::kSideParam.maximum)));
    display->setObjectName(QStringLiteral("CorpSizeDisplay"));
    return display;
  });
  LayerOptViewRegistry::set(LayerOptType::Crop, std::move(views));
}
