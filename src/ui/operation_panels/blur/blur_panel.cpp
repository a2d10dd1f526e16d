// The blur operation's views: the kind and mask buttons in the bottom bar and the slider bar under the canvas.

#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "ui/operation_panels/blur/blur_bottom_widget.h"
#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"
#include "ui/operation_panels/panel_utils.h"

// Registers the two view factories of the blur operation. Presses and finished drags call methods
// of the operation through callWhileAlive(), because a view's callbacks may run after the
// operation has gone. State comes back through the notifiers that both views share with it, so the
// buttons and sliders follow the same blur kind.
void registerBlurPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptBlur>([](LayerOptBlur& op) -> std::unique_ptr<QWidget> {
    return std::make_unique<BlurBottomWidget>(callWhileAlive(op, &LayerOptBlur::onBlurModeChange),
                                              callWhileAlive(op, &LayerOptBlur::onBlurMaskModeChange), op.blurModeNt,
                                              op.blurMaskModeNt);
  });
  views.headerWidget = viewOf<LayerOptBlur>([](LayerOptBlur& op) -> std::unique_ptr<QWidget> {
    return std::make_unique<BlurNormalAdjustBar>(op.params, op.blurModeNt, repaintWhileAlive(op),
                                                 callWhileAlive(op, &LayerOptBlur::checkAndAddUnredo), op.refreshNt);
  });
  LayerOptViewRegistry::set(LayerOptType::Blur, std::move(views));
}
