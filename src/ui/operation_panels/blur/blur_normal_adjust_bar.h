#pragma once
// The blur's header bar: the sliders of the current blur kind (Power, and Angle for motion), one open at a time.
// The sliders write into the operation's parameters; the bar follows the kind and every undo or redo.
// UI thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "draw_engine/layer_opt/blur/blur_render.h"
#include "utils/notifier.h"

class SliderWithButton;

class BlurNormalAdjustBar : public QWidget {
 public:
  // onChange runs after each slider change, onChangeEnd when a slider drag ends.
  BlurNormalAdjustBar(std::shared_ptr<BlurParams> params, std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                      std::function<void()> onChange, std::function<void()> onChangeEnd,
                      std::shared_ptr<Notifier<int>> refreshNt, QWidget* parent = nullptr);
  ~BlurNormalAdjustBar() override;

  // The key whose slider is open; none when all are closed.
  ParamsMode paramMode() const { return paramMode_; }
  // The entries of the current kind, in order.
  const std::vector<std::pair<ParamsMode, SliderWithButton*>>& entries() const { return entries_; }
  SliderWithButton* entry(ParamsMode key) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onSetState();
  void rebuild();
  void onBtnClick(ParamsMode key);
  // The slider's position 0..1 of the key's range.
  void onValueChange(ParamsMode key, double position);

  std::shared_ptr<BlurParams> params_;
  std::shared_ptr<Notifier<OptBlurMode>> blurModeNt_;
  std::function<void()> onChange_;
  std::function<void()> onChangeEnd_;
  std::shared_ptr<Notifier<int>> refreshNt_;
  ParamsMode paramMode_ = ParamsMode::classicPower;
  OptBlurMode shownMode_ = OptBlurMode::none;
  QWidget* row_ = nullptr;
  std::vector<std::pair<ParamsMode, SliderWithButton*>> entries_;
  ListenerHandle modeListener_;
  ListenerHandle refreshListener_;
};

// The power key of a blur kind: classicPower, motionPower or mosaicPower.
ParamsMode blurPowerKeyOf(OptBlurMode mode);
