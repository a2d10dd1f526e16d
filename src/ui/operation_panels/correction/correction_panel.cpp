// The perspective correction's view: the mode buttons and the correct button in the bottom bar.

#include "draw_engine/layer_opt/correction/correction.h"
#include "ui/operation_panels/correction/bottom_widget.h"
#include "ui/operation_panels/panel_utils.h"

// The callbacks handed to the panel hold the operation weakly, so the panel may outlive it. The
// panel starts from the current mode and also gets the notifier itself, to follow later changes.
void registerCorrectionPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptCorrection>([](LayerOptCorrection& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptCorrection> weak = weakOf(op);
    return std::make_unique<CorrectionBottomWidget>(
        callWhileAlive(op, &LayerOptCorrection::onModeChange),
        [weak] {
          const auto o = weak.lock();
          // A dead operation ends the test early and nothing is shown; only a refused result
          // brings up the message.
          if (o && o->onCorrection() == CorrectionResult::refused) CorrectionBottomWidget::showRefused();
        },
        op.correctionMode.value(), &op.correctionMode);
  });
  LayerOptViewRegistry::set(LayerOptType::Correction, std::move(views));
}
