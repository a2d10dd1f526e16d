/*
 * Shows the selected adjust mode's value on a slider and as a percent text, and writes slider
 * moves back into the shared mode table. A drag runs through onValueChange(), which stores the
 * value, updates the display and calls onChange_. A change of mode or a signal from unredoNt runs
 * through onSetState(), which only reads the table. The slider works in unit positions, and
 * adjustParamOf() of the mode converts them both ways.
 */
#include "ui/operation_panels/adjust/adjust_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"
#include "ui/common/material_slider.h"

namespace {

QString percentText(double value) { return QString::number(std::lround(value)) + "%"; }

}  // namespace

AdjustNormalAdjustBar::AdjustNormalAdjustBar(std::shared_ptr<AdjustModeInfoMap> adjustModeInfoMap,
                                             std::shared_ptr<Notifier<OptAdjustMode>> adjustModeNt,
                                             std::function<void()> onChange, std::function<void()> onChangeEnd,
                                             std::shared_ptr<Notifier<int>> unredoNt, QWidget* parent)
    : QWidget(parent),
      modes_(std::move(adjustModeInfoMap)),
      adjustModeNt_(std::move(adjustModeNt)),
      onChange_(std::move(onChange)),
      onChangeEnd_(std::move(onChangeEnd)),
      unredoNt_(std::move(unredoNt)),
      selectedMode_(adjustModeNt_->value()) {
  setObjectName(QStringLiteral("AdjustNormalAdjustBar"));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 8, 0);
  row->setSpacing(4);

  slider_ = new MaterialSlider(0, this);
  slider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The mode is looked up at each move, so the one slider serves whichever mode is selected at
  // that time.
  slider_->onChanged = [this](double v) { onValueChange(adjustParamOf(selectedMode_).fromUnit(v)); };
  slider_->onChangeEnd = [this](double) {
    if (onChangeEnd_) onChangeEnd_();
  };
  row->addWidget(slider_, 1);

  label_ = new PlainLabel(this);
  label_->setObjectName(QStringLiteral("AdjustValueText"));
  label_->setFixedWidth(50);
  label_->setAlignment(Qt::AlignCenter);
  label_->setFont(AppTheme::font(18, QFont::Medium));
  row->addWidget(label_);

  modeListener_ = adjustModeNt_->addListener([this] { onSetState(); });
  if (unredoNt_) unredoListener_ = unredoNt_->addListener([this] { onSetState(); });
  onSetState();
}

void AdjustNormalAdjustBar::onSetState() {
  selectedMode_ = adjustModeNt_->value();
  const double value = modes_->at(selectedMode_).value;
  slider_->setValue(adjustParamOf(selectedMode_).toUnit(value));
  label_->setText(percentText(value));
}

void AdjustNormalAdjustBar::onValueChange(double v) {
  AdjustModeInfo& info = modes_->at(selectedMode_);
  // On the mode's steps, halves away from zero: 62.5 stores 63.
  info.setValue(v);
  // The stored value may differ from v after stepping, so slider and text are set from info.value.
  // onChange_ comes last and finds the new value in place.
  slider_->setValue(adjustParamOf(selectedMode_).toUnit(info.value));
  label_->setText(percentText(info.value));
  if (onChange_) onChange_();
}

void AdjustNormalAdjustBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 255, 0xB3));
}
