#pragma once
// Helpers of the panel files: typed views and weak references to the operation. UI thread only.

#include <QWidget>
#include <memory>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/layer_opt_views.h"

// The panel's way back to its operation: a view may outlive it, so every callback checks. Empty for an
// operation not owned by a shared pointer.
template <class Op>
std::weak_ptr<Op> weakOf(Op& op) {
  return std::static_pointer_cast<Op>(op.weak_from_this().lock());
}

// A view for the engine to hand on; it deletes the widget when its owner lets it go unplaced.
inline ViewPtr toView(std::unique_ptr<QWidget> view) {
  return ViewPtr(view.release(), ViewDeleter{[](QWidget* w) { delete w; }});
}

// A view of one operation class; registered for that class's kind only.
template <class Op, class Make>
LayerOptViews::View viewOf(Make make) {
  return [make](LayerOpt& op) -> ViewPtr { return toView(make(dynamic_cast<Op&>(op))); };
}

// Each operation's panel file registers its views.
void registerAdjustPanels();
void registerFilterPanels();
void registerBlurPanels();
void registerTransformPanels();
void registerCorrectionPanels();
void registerCorpPanels();
void registerBoardResizePanels();
void registerReshapePanels();
void registerHealPanels();
void registerStampPanels();
void registerHostViews();
