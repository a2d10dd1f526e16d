#pragma once
// The transform operation's panel: the Distort switch and the H-Flip, V-Flip and Rotate buttons. UI thread only.

#include <QWidget>
#include <functional>

#include "draw_engine/layer_opt/transform/transform.h"
#include "utils/notifier.h"

class BottomButtonBar;

class TransformBottomWidget : public QWidget {
 public:
  // `follow`, when given, is the operation's mode: the Distort entry then also follows changes made elsewhere
  // (a tap on the canvas). The panel may outlive the notifier.
  TransformBottomWidget(std::function<void(TransformMode)> onModeChange, std::function<void(BtnAction)> onBtnAction,
                        TransformMode mode, Notifier<TransformMode>* follow = nullptr, QWidget* parent = nullptr);

  const std::function<void(TransformMode)> onModeChange;
  const std::function<void(BtnAction)> onBtnAction;
  // The operation's mode when the panel was made.
  const TransformMode mode;

  TransformMode currentMode() const { return _mode; }
  BottomButtonBar* bar() const { return bar_; }
  // The Distort entry: distort becomes none, anything else distort.
  void onBlurModeChange();

 private:
  void setMode(TransformMode mode);

  TransformMode _mode;
  Notifier<bool> distortSelected_;
  ListenerHandle follow_;
  BottomButtonBar* bar_ = nullptr;
};
