/*
 * Shows the reshape brush's sliders for the operation's current mode. A listener on the shared
 * mode notifier calls onSetState, which hands the base class the new mode and the key of the
 * slider to open. The rows come from rows(), and slider positions are read from and written to a
 * map shared with the operation.
 */
#include "ui/operation_panels/reshape/morph_normal_adjust_bar.h"

#include "texts/s.h"

namespace {

// The result must be a key that rows() lists for the same mode: dilate gives adjustSize, unlock
// gives lockSize.
MorphSelectMode expandedFor(OptMode mode) {
  return mode == OptMode::lock || mode == OptMode::unlock ? MorphSelectMode::lockSize : MorphSelectMode::adjustSize;
}

}  // namespace

MorphNormalAdjustBar::MorphNormalAdjustBar(std::shared_ptr<std::map<MorphSelectMode, double>> paramMap,
                                           std::shared_ptr<Notifier<OptMode>> optModeNt, std::function<void()> onChange,
                                           std::function<void()> onChangeStart, std::function<void()> onChangeEnd,
                                           QWidget* parent)
    : SliderBar(QStringLiteral("MorphNormalAdjustBar"), QStringLiteral("MorphSlider_"), std::move(onChange),
                std::move(onChangeStart), std::move(onChangeEnd), parent),
      paramMap_(std::move(paramMap)),
      optModeNt_(std::move(optModeNt)) {
  modeListener_ = optModeNt_->addListener([this] { onSetState(); });
  // The listener reports later changes only, so the first rows need this call. It belongs in this
  // constructor because virtual calls from the base constructor would not reach the overrides
  // here.
  onSetState();
}

MorphNormalAdjustBar::~MorphNormalAdjustBar() = default;

std::vector<MorphNormalAdjustBar::Row> MorphNormalAdjustBar::rows(int mode) const {
  const S& s = S::current();
  const IconGlyph size = IconGlyph::material(QStringLiteral("radio_button_checked"));
  switch (OptMode(mode)) {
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

// A key missing from the map reads as 0 and is not inserted.
double MorphNormalAdjustBar::positionOf(MorphSelectMode key) const {
  const auto it = paramMap_->find(key);
  return it == paramMap_->end() ? 0.0 : it->second;
}

// A position of 1.2 is stored as 1.0 and -0.1 as 0.0; a missing key is added.
void MorphNormalAdjustBar::writePosition(MorphSelectMode key, double position) {
  (*paramMap_)[key] = std::clamp(position, 0.0, 1.0);
}

void MorphNormalAdjustBar::onSetState() {
  const OptMode mode = optModeNt_->value();
  refresh(int(mode), expandedFor(mode));
}
