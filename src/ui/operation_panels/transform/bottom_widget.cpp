/*
 * Keeps the Distort switch and the action buttons in step with the transform operation. A press on
 * Distort updates the panel's own mode first and then reports it through onModeChange, while flips
 * and rotation go straight to onBtnAction. Changes from the followed notifier enter through
 * setMode, which reports nothing back, so they do not loop.
 */
#include "ui/operation_panels/transform/bottom_widget.h"

#include <QVBoxLayout>

#include "texts/s.h"
#include "ui/common/bottom_button_bar.h"
#include "ui/icons/glyph_font.h"

TransformBottomWidget::TransformBottomWidget(std::function<void(TransformMode)> onModeChangeFn,
                                             std::function<void(BtnAction)> onBtnActionFn, TransformMode startMode,
                                             Notifier<TransformMode>* follow, QWidget* parent)
    : QWidget(parent),
      onModeChange(std::move(onModeChangeFn)),
      onBtnAction(std::move(onBtnActionFn)),
      mode(startMode),
      _mode(startMode),
      distortSelected_(startMode == TransformMode::distort) {
  setObjectName(QStringLiteral("TransformBottomWidget"));
  const S& s = S::current();
  auto action = [this](BtnAction a) {
    return [this, a] {
      if (onBtnAction) onBtnAction(a);
    };
  };
  bar_ = new BottomButtonBar(
      {
          BottomButtonData{.icon = IconGlyph::iconFont(GlyphFont::kDistort),
                           .label = s.Distort,
                           .onPressed = [this] { onBlurModeChange(); },
                           .selectedNotifier = &distortSelected_},
          BottomButtonData{
              .icon = IconGlyph::iconFont(GlyphFont::kFlipH), .label = s.H_Flip, .onPressed = action(BtnAction::hFlip)},
          BottomButtonData{
              .icon = IconGlyph::iconFont(GlyphFont::kFlipV), .label = s.V_Flip, .onPressed = action(BtnAction::vFlip)},
          BottomButtonData{.icon = IconGlyph::iconFont(GlyphFont::kRotate),
                           .label = s.Rotate,
                           .onPressed = action(BtnAction::rotate)},
      },
      this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(bar_);
  // The raw pointer is read only inside the notifier's own callback, when the notifier still
  // exists.
  if (follow) follow_ = follow->addListener([this, follow] { setMode(follow->value()); });
}

// Keeps _mode and the highlight of the Distort button together; change the mode through here, or
// the two drift apart.
void TransformBottomWidget::setMode(TransformMode m) {
  _mode = m;
  distortSelected_.set(m == TransformMode::distort);
}

// With distort active the next mode is none; from none it is distort. The state is set before the
// callback runs, so currentMode() already gives the new mode there.
void TransformBottomWidget::onBlurModeChange() {
  const TransformMode next = _mode == TransformMode::distort ? TransformMode::none : TransformMode::distort;
  setMode(next);
  if (onModeChange) onModeChange(next);
}
