#include "ui/operation_panels/reshape/morph_normal_adjust_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "texts/s.h"
#include "ui/common/slider_with_button.h"
#include "ui/icons/icon_glyph.h"

namespace {

struct SliderRow {
  MorphSelectMode key;
  QString title;
  IconGlyph icon;
};

std::vector<SliderRow> slidersOf(OptMode mode) {
  const S& s = S::current();
  const IconGlyph size = IconGlyph::material(QStringLiteral("radio_button_checked"));
  switch (mode) {
    case OptMode::adjust:
      return {{MorphSelectMode::adjustSize, s.Size, size},
              {MorphSelectMode::adjustPower, s.Power, IconGlyph::material(QStringLiteral("blur_circular"))}};
    case OptMode::dilate:
    case OptMode::recover:
      return {{MorphSelectMode::adjustSize, s.Size, size}};
    case OptMode::lock:
    case OptMode::unlock:
      return {{MorphSelectMode::lockSize, s.Size, size}};
  }
  return {};
}

MorphSelectMode expandedFor(OptMode mode) {
  return mode == OptMode::lock || mode == OptMode::unlock ? MorphSelectMode::lockSize : MorphSelectMode::adjustSize;
}

}  // namespace

MorphNormalAdjustBar::MorphNormalAdjustBar(std::shared_ptr<std::map<MorphSelectMode, double>> paramMap,
                                           std::shared_ptr<Notifier<OptMode>> optModeNt, std::function<void()> onChange,
                                           std::function<void()> onChangeStart, std::function<void()> onChangeEnd,
                                           QWidget* parent)
    : QWidget(parent),
      paramMap_(std::move(paramMap)),
      optModeNt_(std::move(optModeNt)),
      onChange_(std::move(onChange)),
      onChangeStart_(std::move(onChangeStart)),
      onChangeEnd_(std::move(onChangeEnd)) {
  setObjectName(QStringLiteral("MorphNormalAdjustBar"));
  setFixedHeight(48);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  selectMode_ = expandedFor(optModeNt_->value());
  modeListener_ = optModeNt_->addListener([this] { onSetState(); });
  rebuild();
}

MorphNormalAdjustBar::~MorphNormalAdjustBar() = default;

SliderWithButton* MorphNormalAdjustBar::entry(MorphSelectMode key) const {
  for (const auto& [k, view] : entries_)
    if (k == key) return view;
  return nullptr;
}

void MorphNormalAdjustBar::onSetState() {
  selectMode_ = expandedFor(optModeNt_->value());
  rebuild();
}

void MorphNormalAdjustBar::rebuild() {
  const OptMode mode = optModeNt_->value();
  const auto valueOf = [this](MorphSelectMode key) {
    const auto it = paramMap_->find(key);
    return it == paramMap_->end() ? 0.0 : it->second;
  };
  if (shownMode_ != mode || !row_) {
    delete row_;
    entries_.clear();
    row_ = new QWidget(this);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addStretch(1);
    for (const SliderRow& slider : slidersOf(mode)) {
      const MorphSelectMode key = slider.key;
      auto* view = new SliderWithButton(
          slider.title, key == selectMode_, slider.icon, [this, key] { onBtnClick(key); },
          [this, key](double v) { onValueChange(key, v); },
          [this](double) {
            if (onChangeStart_) onChangeStart_();
          },
          [this](double) {
            if (onChangeEnd_) onChangeEnd_();
          },
          valueOf(key), row_);
      view->setObjectName(QStringLiteral("MorphSlider_%1").arg(int(key)));
      row->addWidget(view, 0, Qt::AlignVCenter);
      entries_.emplace_back(key, view);
    }
    row->addStretch(1);
    layout()->addWidget(row_);
    shownMode_ = mode;
    return;
  }
  for (const auto& [key, view] : entries_) {
    view->setExpanded(key == selectMode_);
    view->setValue(valueOf(key));
  }
}

void MorphNormalAdjustBar::onBtnClick(MorphSelectMode key) {
  selectMode_ = key == selectMode_ ? MorphSelectMode::none : key;
  rebuild();
}

void MorphNormalAdjustBar::onValueChange(MorphSelectMode key, double value) {
  (*paramMap_)[key] = std::clamp(value, 0.0, 1.0);
  rebuild();
  if (onChange_) onChange_();
}

void MorphNormalAdjustBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 255, 179));
}
