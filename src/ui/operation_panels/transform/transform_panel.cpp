// The transform operation's view: the mode and action buttons in the bottom bar.

#include "draw_engine/layer_opt/transform/transform.h"
#include "ui/operation_panels/panel_utils.h"
#include "ui/operation_panels/transform/bottom_widget.h"

void registerTransformPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptTransform>([](LayerOptTransform& op) -> std::unique_ptr<QWidget> {
    // The start value and the notifier come from the same field, so the switch is right at once
    // and follows later changes. The callbacks hold weak references, and the notifier is passed as
    // a plain pointer.
    return std::make_unique<TransformBottomWidget>(callWhileAlive(op, &LayerOptTransform::onModeChange),
                                                   callWhileAlive(op, &LayerOptTransform::onBtnAction),
                                                   op.transformMode.value(), &op.transformMode);
  });
  LayerOptViewRegistry::set(LayerOptType::Transform, std::move(views));
}
