#pragma once
// The panel of the adjust operation: one button per mode, the selected one in its accent colours, the others
// greyed, and the label of every mode off its neutral value underlined. UI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "utils/notifier.h"

class BottomButtonBar;

class AdjustBottomWidget : public QWidget {
 public:
  AdjustBottomWidget(std::shared_ptr<AdjustModeInfoMap> adjustModeInfoMap,
                     std::function<void(OptAdjustMode)> onAdjustModeChange,
                     std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt, QWidget* parent = nullptr);

  BottomButtonBar* bar() const { return bar_; }
  // How many times the buttons were made (once at the start, once per change of the selected mode).
  int buildCount() const { return builds_; }

 private:
  void onModeNotifier();
  void build();

  std::shared_ptr<AdjustModeInfoMap> modes_;
  std::function<void(OptAdjustMode)> onAdjustModeChange_;
  std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt_;
  OptAdjustMode adjustMode_;
  BottomButtonBar* bar_ = nullptr;
  int builds_ = 0;
  ListenerHandle listener_;
};
