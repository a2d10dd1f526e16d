/*
 * Shares the operation's mode table and notifiers by pointer, so a slider move changes the
 * operation's own values. The bar itself remembers only which mode it is showing.
 */
#pragma once
// The header bar of the adjust operation: the slider of the selected mode and its value in percent.
// UI thread only.

#include <QWidget>
#include <functional>
#include <memory>

#include "draw_engine/layer_opt/adjust/adjust_modes.h"
#include "utils/notifier.h"

class MaterialSlider;
class QLabel;

class AdjustNormalAdjustBar : public QWidget {
 public:
  AdjustNormalAdjustBar(std::shared_ptr<AdjustModeInfoMap> adjustModeInfoMap,
                        std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt, std::function<void()> onChange,
                        std::function<void()> onChangeEnd, std::shared_ptr<Notifier<int>> unredoNt,
                        QWidget* parent = nullptr);

  OptAdjustMode selectedMode() const { return selectedMode_; }
  MaterialSlider* slider() const { return slider_; }
  QLabel* valueLabel() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onSetState();
  void onValueChange(double v);

  std::shared_ptr<AdjustModeInfoMap> modes_;
  std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt_;
  std::function<void()> onChange_;
  // Both callbacks and unredoNt_ may be empty and are tested before use; adjustModeNt_ must be
  // set.
  std::function<void()> onChangeEnd_;
  std::shared_ptr<Notifier<int>> unredoNt_;
  // Initialized from adjustModeNt_, so it has to stay declared after it.
  OptAdjustMode selectedMode_;
  MaterialSlider* slider_;
  QLabel* label_;
  ListenerHandle modeListener_;
  ListenerHandle unredoListener_;
};
