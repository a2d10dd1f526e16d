#pragma once
// The blur's bottom panel: the three blur kinds, a divider, then the four masks; the selection follows the
// operation's notifiers, so undo, redo and shortcuts move it without a tap. UI thread only.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/blur/blur_render.h"
#include "utils/notifier.h"

class BottomButtonBar;

class BlurBottomWidget : public QWidget {
 public:
  BlurBottomWidget(std::function<void(OptBlurMode)> onBlurModeChange,
                   std::function<void(OptBlurMaskMode)> onBlurMaskModeChange,
                   std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                   std::shared_ptr<Notifier<OptBlurMaskMode>> blurMaskModeNt, QWidget* parent = nullptr);
  ~BlurBottomWidget() override;

  OptBlurMode shownBlurMode() const { return blurMode_; }
  OptBlurMaskMode shownBlurMaskMode() const { return blurMaskMode_; }
  BottomButtonBar* bar() const { return bar_; }

 private:
  void onModeNotifier();
  void applySelection();

  std::function<void(OptBlurMode)> onBlurModeChange_;
  std::function<void(OptBlurMaskMode)> onBlurMaskModeChange_;
  std::shared_ptr<Notifier<OptBlurMode>> blurModeNt_;
  std::shared_ptr<Notifier<OptBlurMaskMode>> blurMaskModeNt_;
  OptBlurMode blurMode_;
  OptBlurMaskMode blurMaskMode_;
  // Selected flags of the seven entries, in bar order.
  std::array<Notifier<bool>, 7> selected_;
  BottomButtonBar* bar_ = nullptr;
  ListenerHandle modeListener_;
  ListenerHandle maskListener_;
};
