/*
 * Connects the cut-out operation to its three views: the bottom panel, the header bar and the
 * buttons on the canvas. The views share the operation's notifiers, so a shape opening or closing
 * reaches all of them, while their actions go back through callbacks that hold the operation
 * weakly. The header bar swaps its content between brush and shape settings on that same notifier.
 */
#include "ui/operation_panels/cutout/cutout_panels.h"

#include <QVBoxLayout>

#include "draw_engine/layer_opt/cutout/layer_opt_cutout.h"
#include "draw_engine/layer_opt/cutout/shape_opt.h"
#include "ui/common/report.h"
#include "ui/operation_panels/cutout/cutout_bottom_widget.h"
#include "ui/operation_panels/cutout/shape_tiles.h"
#include "ui/operation_panels/paint_dot_adjust/paint_dot_normal_adjust_bar.h"
#include "ui/operation_panels/panel_utils.h"

namespace {

// A callback that reaches the operation only while it is alive.
std::function<void()> guarded(LayerOptCutout& op, std::function<void(LayerOptCutout&)> fn) {
  const std::weak_ptr<LayerOptCutout> weak = weakOf(op);
  return [weak, fn = std::move(fn)] {
    // The locked pointer also keeps the operation alive until fn returns, even if fn drops other
    // references to it.
    if (const auto self = weak.lock()) fn(*self);
  };
}

}  // namespace

AdjustBar::AdjustBar(std::shared_ptr<PaintValues> brush,
                     std::shared_ptr<Notifier<std::shared_ptr<ShapeOpt>>> shapeOptNt, std::function<void()> onChange,
                     QWidget* parent)
    : QWidget(parent), brush_(std::move(brush)), shapeOptNt_(std::move(shapeOptNt)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("CutoutAdjustBar"));
  // The height is the same for both kinds of content, so swapping them does not move the
  // surrounding layout.
  setFixedHeight(48);
  listener_ = shapeOptNt_->addListener([this] { onSetState(); });
  // The listener reports later changes, so the first content is built by hand.
  onSetState();
}

// Replaces the content outright instead of updating it: shape settings while a shape is open,
// brush settings otherwise. Going from one shape to another also rebuilds, which binds the bar to
// the new shape's parameters.
void AdjustBar::onSetState() {
  delete content_;
  const auto shape = shapeOptNt_->value();
  if (shape) {
    // The delete callback captures this weak pointer, so it does not itself keep a closed shape
    // alive.
    const std::weak_ptr<ShapeOpt> weak = shape;
    content_ = new ShapeAdjustBar(
        shape->shapeParams,
        [weak, this] {
          if (const auto s = weak.lock()) s->deletePath();
          if (onChange_) onChange_();
        },
        onChange_, this);
  } else {
    content_ = new PaintDotNormalAdjustBar(brush_, {}, this);
  }
  // There is no layout, and a resize event comes only when the size changes, so new content has to
  // be placed here.
  content_->setGeometry(rect());
  // Qt leaves a child hidden when it is created after its parent is already visible, so it must be
  // shown explicitly.
  content_->show();
}

void AdjustBar::resizeEvent(QResizeEvent*) {
  if (content_) content_->setGeometry(rect());
}

void registerCutoutPanels() {
  LayerOptViews views;
  views.bottomWidget = viewOf<LayerOptCutout>([](LayerOptCutout& op) -> std::unique_ptr<QWidget> {
    CutoutBottomWidget::Callbacks callbacks{
        .onErase = guarded(op, [](LayerOptCutout& o) { o.setPatintMode(PaintMode::erase); }),
        .onRecover = guarded(op, [](LayerOptCutout& o) { o.setPatintMode(PaintMode::recover); }),
        .onReverse = guarded(op, [](LayerOptCutout& o) { o.addReverse(); }),
        .onAuto = guarded(op, [](LayerOptCutout& o) { detach(o.onAutoCutout()); }),
        .onShapeStart = guarded(op, [](LayerOptCutout& o) { o.onShapeStart(); }),
        .onShapeDone = guarded(op, [](LayerOptCutout& o) { o.onShapeDone(); }),
        .onEdgeEnhance = {},
    };
    const std::weak_ptr<LayerOptCutout> weak = weakOf(op);
    // This callback carries the on/off flag, which the argument-free guarded() cannot pass, so it
    // locks the operation itself.
    callbacks.onEdgeEnhance = [weak](bool on) {
      if (const auto self = weak.lock()) self->onEdgeEnhance(on);
    };
    // The mask-edit and refining states are read once, when the view is made; erase, recover and
    // shape stay live through their notifiers.
    return std::make_unique<CutoutBottomWidget>(op.eraseNt, op.recoverNt, std::move(callbacks), op.shapeOptNt,
                                                op.isMaskEdit, op.isRefining(),
                                                guarded(op, [](LayerOptCutout& o) { o.repaint(); }));
  });
  views.headerWidget = viewOf<LayerOptCutout>([](LayerOptCutout& op) -> std::unique_ptr<QWidget> {
    // The bar edits the brush's values in place; the alias keeps the operation's record alive with it.
    std::shared_ptr<PaintValues> values(op.paintParams, &op.paintParams->values);
    return std::make_unique<AdjustBar>(values, op.shapeOptNt, guarded(op, [](LayerOptCutout& o) { o.repaint(); }));
  });
  views.canvasBottomMidWidget = viewOf<LayerOptCutout>([](LayerOptCutout& op) -> std::unique_ptr<QWidget> {
    return std::make_unique<ShapeOptButtons>(op.shapeOptNt, guarded(op, [](LayerOptCutout& o) { o.repaint(); }));
  });
  LayerOptViewRegistry::set(LayerOptType::Cutout, std::move(views));
}
