#pragma once
// The reshape header: Size and Power in Adjust, Size in Dilate and Recover, the lock brush's Size in Lock and
// Unlock; one slider open at a time. The sliders write into the operation's values. UI thread only.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "draw_engine/layer_opt/reshape/layer_opt_reshape.h"
#include "utils/notifier.h"

class SliderWithButton;

class MorphNormalAdjustBar : public QWidget {
 public:
  MorphNormalAdjustBar(std::shared_ptr<std::map<MorphSelectMode, double>> paramMap,
                       std::shared_ptr<Notifier<OptMode>> optModeNt, std::function<void()> onChange,
                       std::function<void()> onChangeStart, std::function<void()> onChangeEnd,
                       QWidget* parent = nullptr);
  ~MorphNormalAdjustBar() override;

  MorphSelectMode selectMode() const { return selectMode_; }
  const std::vector<std::pair<MorphSelectMode, SliderWithButton*>>& entries() const { return entries_; }
  SliderWithButton* entry(MorphSelectMode key) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onSetState();
  void rebuild();
  void onBtnClick(MorphSelectMode key);
  void onValueChange(MorphSelectMode key, double value);

  std::shared_ptr<std::map<MorphSelectMode, double>> paramMap_;
  std::shared_ptr<Notifier<OptMode>> optModeNt_;
  std::function<void()> onChange_, onChangeStart_, onChangeEnd_;
  MorphSelectMode selectMode_ = MorphSelectMode::adjustSize;
  std::optional<OptMode> shownMode_;
  QWidget* row_ = nullptr;
  std::vector<std::pair<MorphSelectMode, SliderWithButton*>> entries_;
  ListenerHandle modeListener_;
};
