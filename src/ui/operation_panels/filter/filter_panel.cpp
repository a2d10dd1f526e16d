// The filter operation's view: the row of preset tiles under the canvas.

#include "draw_engine/layer_opt/filter/filter.h"
#include "ui/common/custom_paint_button.h"
#include "ui/operation_panels/panel_utils.h"

void registerFilterPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptFilter>([](LayerOptFilter& op) -> std::unique_ptr<QWidget> {
    auto presets = op.adjustModeInfoMap;
    auto tiles = op.tiles();
    std::vector<OptFilterMode> items = presets ? presets->keys() : std::vector<OptFilterMode>{};
    // The row keeps its own references, so it never reaches into an operation that has ended.
    auto list = std::make_unique<CustomPaintButtonList<OptFilterMode>>(
        std::move(items), op.filterModeNt,
        [presets](const OptFilterMode& mode) { return presets ? presets->at(mode).name() : QString(); },
        [tiles](QPainter& canvas, QSizeF size, const OptFilterMode& mode) {
          if (tiles) tiles->paintTile(canvas, size, mode);
        },
        CustomPaintButtonList<OptFilterMode>::Callback(), callWhileAlive(op, &LayerOptFilter::onFilterModeChange));
    list->setObjectName(QStringLiteral("FilterTiles"));
    list->setFixedHeight(LayerOptFilter::kTileRowHeight);
    return list;
  });
  LayerOptViewRegistry::set(LayerOptType::Filters, std::move(views));
}
