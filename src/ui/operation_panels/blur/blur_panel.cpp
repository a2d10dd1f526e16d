// The blur operation's views: the kind and mask buttons in the bottom bar and the slider bar under the canvas.

#include "draw_engine/layer_opt/blur/layer_opt_blur.h"
#include "ui/operation_panels/blur/blur_bottom_widget.h"
#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"
#include "ui/operation_panels/panel_utils.h"

void registerBlurPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptBlur>([](LayerOptBlur& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptBlur> weak = weakOf(op);
    return std::make_unique<BlurBottomWidget>(
        [weak](OptBlurMode mode) {
          if (const auto o = weak.lock()) o->onBlurModeChange(mode);
        },
        [weak](OptBlurMaskMode mode) {
          if (const auto o = weak.lock()) o->onBlurMaskModeChange(mode);
        },
        op.blurModeNt, op.blurMaskModeNt);
  });
  views.headerWidget = viewOf<LayerOptBlur>([](LayerOptBlur& op) -> std::unique_ptr<QWidget> {
    const std::weak_ptr<LayerOptBlur> weak = weakOf(op);
    return std::make_unique<BlurNormalAdjustBar>(
        op.params, op.blurModeNt,
        [weak] {
          if (const auto o = weak.lock()) o->repaint();
        },
        [weak] {
          if (const auto o = weak.lock()) o->checkAndAddUnredo();
        },
        op.refreshNt);
  });
  LayerOptViewRegistry::set(LayerOptType::Blur, std::move(views));
}
