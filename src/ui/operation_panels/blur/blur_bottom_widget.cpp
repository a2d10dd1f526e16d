/*
 * Lays out seven buttons, three blur kinds and four masks, and marks one of each group as
 * selected. The buttons are made once; each watches its own flag in selected_, and
 * applySelection() rewrites those flags. A press only calls the matching callback. The marks move
 * when blurModeNt_ or blurMaskModeNt_ signals, so a change from any source is shown the same way.
 */
#include "ui/operation_panels/blur/blur_bottom_widget.h"

#include <QVBoxLayout>

#include "texts/s.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/icons/glyph_font.h"

namespace {

// The order here has to match the buttons built in the constructor: kKinds[i] belongs to
// selected_[i] and kMasks[i] to selected_[3 + i]. A new entry also needs a larger selected_ and
// new loop bounds in applySelection().
constexpr OptBlurMode kKinds[] = {OptBlurMode::classic, OptBlurMode::motion, OptBlurMode::mosaic};
constexpr OptBlurMaskMode kMasks[] = {OptBlurMaskMode::all, OptBlurMaskMode::focus, OptBlurMaskMode::tiltShift,
                                      OptBlurMaskMode::cutout};

}  // namespace

BlurBottomWidget::BlurBottomWidget(std::function<void(OptBlurMode)> onBlurModeChange,
                                   std::function<void(OptBlurMaskMode)> onBlurMaskModeChange,
                                   std::shared_ptr<Notifier<OptBlurMode>> blurModeNt,
                                   std::shared_ptr<Notifier<OptBlurMaskMode>> blurMaskModeNt, QWidget* parent)
    : QWidget(parent),
      onBlurModeChange_(std::move(onBlurModeChange)),
      onBlurMaskModeChange_(std::move(onBlurMaskModeChange)),
      blurModeNt_(std::move(blurModeNt)),
      blurMaskModeNt_(std::move(blurMaskModeNt)),
      blurMode_(blurModeNt_->value()),
      blurMaskMode_(blurMaskModeNt_->value()) {
  setObjectName(QStringLiteral("BlurBottomWidget"));
  // The flags are set before the buttons are made, so the bar starts with the right selection.
  applySelection();
  const S& s = S::current();
  // kind and mask each make a press handler that carries its mode by value, as it runs long after
  // this constructor has returned. An empty callback makes the press do nothing.
  auto kind = [this](OptBlurMode mode) {
    return [this, mode] {
      if (onBlurModeChange_) onBlurModeChange_(mode);
    };
  };
  auto mask = [this](OptBlurMaskMode mode) {
    return [this, mode] {
      if (onBlurMaskModeChange_) onBlurMaskModeChange_(mode);
    };
  };
  auto material = [](const char* name) { return IconGlyph::material(QString::fromLatin1(name)); };
  std::vector<BottomButtonItem> items = {
      BottomButtonData{.icon = material("blur_on"),
                       .label = s.Classic,
                       .onPressed = kind(OptBlurMode::classic),
                       .selectedNotifier = &selected_[0]},
      BottomButtonData{.icon = material("blur_linear"),
                       .label = s.Motion,
                       .onPressed = kind(OptBlurMode::motion),
                       .selectedNotifier = &selected_[1]},
      BottomButtonData{.icon = IconGlyph::iconFont(GlyphFont::kMosaic),
                       .label = s.Mosaic,
                       .onPressed = kind(OptBlurMode::mosaic),
                       .selectedNotifier = &selected_[2],
                       .divider = true},
      BottomButtonData{.icon = material("rectangle"),
                       .label = s.All,
                       .onPressed = mask(OptBlurMaskMode::all),
                       .selectedNotifier = &selected_[3]},
      BottomButtonData{.icon = material("filter_tilt_shift"),
                       .label = s.Focus,
                       .onPressed = mask(OptBlurMaskMode::focus),
                       .selectedNotifier = &selected_[4]},
      BottomButtonData{.icon = material("border_horizontal"),
                       .label = s.TiltShift,
                       .onPressed = mask(OptBlurMaskMode::tiltShift),
                       .selectedNotifier = &selected_[5]},
      BottomButtonData{.icon = material("switch_access_shortcut"),
                       .label = s.Cutout,
                       .onPressed = mask(OptBlurMaskMode::cutout),
                       .selectedNotifier = &selected_[6]},
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  bar_ = new BottomButtonBar(std::move(items), this);
  layout->addWidget(bar_);

  modeListener_ = blurModeNt_->addListener([this] { onModeNotifier(); });
  maskListener_ = blurMaskModeNt_->addListener([this] { onModeNotifier(); });
}

// Members are destroyed before the QWidget base deletes its children, so without this delete the
// buttons would outlive the flags they point to.
BlurBottomWidget::~BlurBottomWidget() {
  // The buttons hold pointers to the flags: they go first.
  delete bar_;
}

void BlurBottomWidget::onModeNotifier() {
  // One handler serves both notifiers, so it compares both values and leaves the flags alone when
  // neither has moved.
  if (blurModeNt_->value() == blurMode_ && blurMaskModeNt_->value() == blurMaskMode_) return;
  blurMode_ = blurModeNt_->value();
  blurMaskMode_ = blurMaskModeNt_->value();
  applySelection();
}

void BlurBottomWidget::applySelection() {
  // With mosaic and focus chosen, flags 2 and 4 become true and the other five false.
  for (size_t i = 0; i < 3; ++i) selected_[i].set(kKinds[i] == blurMode_);
  for (size_t i = 0; i < 4; ++i) selected_[3 + i].set(kMasks[i] == blurMaskMode_);
}
