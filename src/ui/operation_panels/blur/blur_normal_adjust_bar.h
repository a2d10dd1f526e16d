#pragma once
// The blur's header bar: the sliders of the current blur kind (Power, and Angle for motion), one open at a time.
// The sliders write into the operation's parameters; the bar follows the kind and every undo or redo.
// UI thread only.

#include <memory>

#include "draw_engine/layer_opt/blur/blur_render.h"
#include "ui/common/slider_bar.h"
#include "utils/notifier.h"

class BlurNormalAdjustBar : public SliderBar<ParamsMode> {
 public:
  // onChange runs after each slider change, onChangeEnd when a slider drag ends.
  BlurNormalAdjustBar(std::shared_ptr<BlurParams> params, std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                      std::function<void()> onChange, std::function<void()> onChangeEnd,
                      std::shared_ptr<Notifier<int>> refreshNt, QWidget* parent = nullptr);
  ~BlurNormalAdjustBar() override;

  // The key whose slider is open; none when all are closed.
  ParamsMode paramMode() const { return openKey(); }

 protected:
  std::vector<Row> rows(int mode) const override;
  double positionOf(ParamsMode key) const override;
  void writePosition(ParamsMode key, double position) override;

 private:
  void onSetState();

  std::shared_ptr<BlurParams> params_;
  std::shared_ptr<Notifier<OptBlurMode>> blurModeNt_;
  std::shared_ptr<Notifier<int>> refreshNt_;
  ListenerHandle modeListener_;
  ListenerHandle refreshListener_;
};

// The power key of a blur kind: classicPower, motionPower or mosaicPower.
ParamsMode blurPowerKeyOf(OptBlurMode mode);
