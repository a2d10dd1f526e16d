// The adjust operation's views: the mode buttons in the bottom bar and the slider bar under the canvas.

#include "draw_engine/layer_opt/adjust/adjust.h"
#include "ui/operation_panels/adjust/adjust_bar.h"
#include "ui/operation_panels/adjust/bottom_widget.h"
#include "ui/operation_panels/panel_utils.h"

// Registers the two view factories of the adjust operation. A mode button sets adjustModeNt, and
// the slider bar listens to that same notifier, so a press reaches the slider without either view
// knowing the other.
void registerAdjustPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptAdjust>([](LayerOptAdjust& op) -> std::unique_ptr<QWidget> {
    // Copied so that the press handler holds the notifier itself and no reference to op.
    auto modeNt = op.adjustModeNt;
    return std::make_unique<AdjustBottomWidget>(
        op.adjustModeInfoMap, [modeNt](OptAdjustMode mode) { modeNt->set(mode); }, op.adjustModeNt);
  });
  views.headerWidget = viewOf<LayerOptAdjust>([](LayerOptAdjust& op) -> std::unique_ptr<QWidget> {
    return std::make_unique<AdjustNormalAdjustBar>(op.adjustModeInfoMap, op.adjustModeNt, repaintWhileAlive(op),
                                                   callWhileAlive(op, &LayerOptAdjust::checkAndAddUnredo), op.unredoNt);
  });
  LayerOptViewRegistry::set(LayerOptType::Adjust, std::move(views));
}
