#include "ui/operation_panels/blur/blur_normal_adjust_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "texts/s.h"
#include "ui/common/slider_with_button.h"
#include "ui/icons/icon_glyph.h"

namespace {

struct SliderRow {
  ParamsMode key;
  QString title;
  IconGlyph icon;
};

std::vector<SliderRow> slidersOf(OptBlurMode mode) {
  const S& s = S::current();
  const IconGlyph power = IconGlyph::material(QStringLiteral("radio_button_checked"));
  switch (mode) {
    case OptBlurMode::classic:
      return {{ParamsMode::classicPower, s.Power, power}};
    case OptBlurMode::motion:
      return {{ParamsMode::motionPower, s.Power, power},
              {ParamsMode::motionAngle, s.Angle, IconGlyph::material(QStringLiteral("loop"))}};
    case OptBlurMode::mosaic:
      return {{ParamsMode::mosaicPower, s.Power, power}};
    case OptBlurMode::none:
      break;
  }
  return {};
}

}  // namespace

ParamsMode blurPowerKeyOf(OptBlurMode mode) {
  switch (mode) {
    case OptBlurMode::classic:
      return ParamsMode::classicPower;
    case OptBlurMode::motion:
      return ParamsMode::motionPower;
    case OptBlurMode::mosaic:
      return ParamsMode::mosaicPower;
    case OptBlurMode::none:
      break;
  }
  return ParamsMode::none;
}

BlurNormalAdjustBar::BlurNormalAdjustBar(std::shared_ptr<BlurParams> params,
                                         std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                                         std::function<void()> onChange, std::function<void()> onChangeEnd,
                                         std::shared_ptr<Notifier<int>> refreshNt, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      blurModeNt_(std::move(blurModeNt)),
      onChange_(std::move(onChange)),
      onChangeEnd_(std::move(onChangeEnd)),
      refreshNt_(std::move(refreshNt)) {
  setObjectName(QStringLiteral("BlurNormalAdjustBar"));
  setFixedHeight(48);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  modeListener_ = blurModeNt_->addListener([this] { onSetState(); });
  if (refreshNt_) refreshListener_ = refreshNt_->addListener([this] { onSetState(); });
  rebuild();
}

BlurNormalAdjustBar::~BlurNormalAdjustBar() = default;

SliderWithButton* BlurNormalAdjustBar::entry(ParamsMode key) const {
  for (const auto& [k, view] : entries_)
    if (k == key) return view;
  return nullptr;
}

void BlurNormalAdjustBar::onSetState() {
  paramMode_ = blurPowerKeyOf(blurModeNt_->value());
  rebuild();
}

void BlurNormalAdjustBar::rebuild() {
  const OptBlurMode mode = blurModeNt_->value();
  if (mode != shownMode_ || !row_) {
    // Another kind has other sliders: the row is made anew.
    delete row_;
    entries_.clear();
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addStretch(1);
    for (const SliderRow& slider : slidersOf(mode)) {
      const ParamsMode key = slider.key;
      auto* view = new SliderWithButton(
          slider.title, key == paramMode_, slider.icon, [this, key] { onBtnClick(key); },
          [this, key](double v) { onValueChange(key, v); }, [](double) {},
          [this](double) {
            if (onChangeEnd_) onChangeEnd_();
          },
          blurParamOf(key).toUnit(params_->at(key)), row_);
      view->setObjectName(QStringLiteral("BlurSlider_%1").arg(int(key)));
      row->addWidget(view, 0, Qt::AlignVCenter);
      entries_.emplace_back(key, view);
    }
    row->addStretch(1);
    layout()->addWidget(row_);
    shownMode_ = mode;
    return;
  }
  for (const auto& [key, view] : entries_) {
    view->setExpanded(key == paramMode_);
    view->setValue(blurParamOf(key).toUnit(params_->at(key)));
  }
}

void BlurNormalAdjustBar::onBtnClick(ParamsMode key) {
  paramMode_ = key == paramMode_ ? ParamsMode::none : key;
  rebuild();
}

void BlurNormalAdjustBar::onValueChange(ParamsMode key, double position) {
  params_->set(key, blurParamOf(key).fromUnit(position));
  rebuild();
  if (onChange_) onChange_();
}

void BlurNormalAdjustBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 255, 179));
}
