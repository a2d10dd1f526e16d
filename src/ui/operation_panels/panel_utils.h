#pragma once
// Helpers of the panel files: typed views and weak references to the operation. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/layer_opt/layer_opt_views.h"
#include "texts/s.h"
#include "ui/common/touch_button.h"

// The panel's way back to its operation: a view may outlive it, so every callback checks. Empty for an
// operation not owned by a shared pointer.
template <class Op>
std::weak_ptr<Op> weakOf(Op& op) {
  return std::static_pointer_cast<Op>(op.weak_from_this().lock());
}

// A callback that calls the operation's member function `fn` with the callback's arguments, while the operation
// lives.
template <class Op, class Fn>
auto callWhileAlive(Op& op, Fn fn) {
  return [weak = weakOf(op), fn](auto&&... args) {
    if (const auto o = weak.lock()) ((*o).*fn)(std::forward<decltype(args)>(args)...);
  };
}

// A callback that repaints the operation while it lives.
template <class Op>
std::function<void()> repaintWhileAlive(Op& op) {
  return [weak = weakOf(op)] {
    if (const auto o = weak.lock()) o->repaint();
  };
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

// The "Source" button: while it is held down the operation's `flag` (a field or a setter) is true; each change
// repaints the operation.
template <class Op, class Flag>
std::unique_ptr<QWidget> sourceHoldButton(Op& op, Flag flag) {
  auto hold = [weak = weakOf(op), flag](bool held) {
    if (const auto o = weak.lock()) {
      if constexpr (std::is_member_function_pointer_v<Flag>) {
        ((*o).*flag)(held);
      } else {
        (*o).*flag = held;
      }
      o->repaint();
    }
  };
  auto button =
      std::make_unique<TouchButton>([hold] { hold(true); }, [hold] { hold(false); }, S::current().Source_Image);
  button->setObjectName(QStringLiteral("SourceHoldButton"));
  return button;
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
