#pragma once
// The reshape header: Size and Power in Adjust, Size in Dilate and Recover, the lock brush's Size in Lock and
// Unlock; one slider open at a time. The sliders write into the operation's values. UI thread only.

#include <map>
#include <memory>

#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "ui/common/slider_bar.h"
#include "utils/notifier.h"

class MorphNormalAdjustBar : public SliderBar<MorphSelectMode> {
 public:
  MorphNormalAdjustBar(std::shared_ptr<std::map<MorphSelectMode, double>> paramMap,
                       std::shared_ptr<Notifier<OptMode>> optModeNt, std::function<void()> onChange,
                       std::function<void()> onChangeStart, std::function<void()> onChangeEnd,
                       QWidget* parent = nullptr);
  ~MorphNormalAdjustBar() override;

  MorphSelectMode selectMode() const { return openKey(); }

 protected:
  std::vector<Row> rows(int mode) const override;
  double positionOf(MorphSelectMode key) const override;
  void writePosition(MorphSelectMode key, double position) override;

 private:
  void onSetState();

  std::shared_ptr<std::map<MorphSelectMode, double>> paramMap_;
  std::shared_ptr<Notifier<OptMode>> optModeNt_;
  ListenerHandle modeListener_;
};
