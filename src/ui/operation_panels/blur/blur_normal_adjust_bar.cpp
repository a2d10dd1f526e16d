/*
 * Fills the generic SliderBar with the sliders of the current blur kind. rows() lists the kind's
 * keys with label and icon, while positionOf() and writePosition() convert between slider
 * positions and the shared params_. A change of kind and a signal from refreshNt_ both lead to
 * onSetState(), which refreshes the bar with the kind's power key.
 */
#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"

#include "texts/s.h"

ParamsMode blurPowerKeyOf(OptBlurMode mode) {
  // The first key of a kind is taken as its power key, so blurKindKeys() must list power first.
  const auto keys = blurKindKeys(mode);
  return keys.empty() ? ParamsMode::none : keys.front();
}

BlurNormalAdjustBar::BlurNormalAdjustBar(std::shared_ptr<BlurParams> params,
                                         std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                                         std::function<void()> onChange, std::function<void()> onChangeEnd,
                                         std::shared_ptr<Notifier<int>> refreshNt, QWidget* parent)
    : SliderBar(QStringLiteral("BlurNormalAdjustBar"), QStringLiteral("BlurSlider_"), std::move(onChange), nullptr,
                std::move(onChangeEnd), parent),
      params_(std::move(params)),
      blurModeNt_(std::move(blurModeNt)),
      refreshNt_(std::move(refreshNt)) {
  modeListener_ = blurModeNt_->addListener([this] { onSetState(); });
  if (refreshNt_) refreshListener_ = refreshNt_->addListener([this] { onSetState(); });
  // Needs params_ to be set, and the overrides below are not in effect while the base constructor
  // runs.
  refresh(int(blurModeNt_->value()), ParamsMode::classicPower);
}

BlurNormalAdjustBar::~BlurNormalAdjustBar() = default;

std::vector<BlurNormalAdjustBar::Row> BlurNormalAdjustBar::rows(int mode) const {
  const S& s = S::current();
  std::vector<Row> out;
  // The base passes the mode as a plain int; it is the value that refresh() was given, cast back
  // here.
  for (const ParamsMode key : blurKindKeys(OptBlurMode(mode))) {
    if (key == ParamsMode::motionAngle)
      out.push_back({key, s.Angle, IconGlyph::material(QStringLiteral("loop"))});
    else
      out.push_back({key, s.Power, IconGlyph::material(QStringLiteral("radio_button_checked"))});
  }
  return out;
}

double BlurNormalAdjustBar::positionOf(ParamsMode key) const { return blurParamOf(key).toUnit(params_->at(key)); }

void BlurNormalAdjustBar::writePosition(ParamsMode key, double position) {
  params_->set(key, blurParamOf(key).fromUnit(position));
}

void BlurNormalAdjustBar::onSetState() {
  const OptBlurMode mode = blurModeNt_->value();
  refresh(int(mode), blurPowerKeyOf(mode));
}
