/*
 * Turns a press into a request for the opposite state and paints the state last passed to
 * display(). After construction only display() writes on_, together with icon and colour, so
 * isOn() agrees with the picture.
 */
#include "ui/common/icon_switch_button.h"

#include <QHBoxLayout>

#include "ui/common/app_theme.h"
#include "ui/common/round_icon_button.h"

IconSwitchButton::IconSwitchButton(const IconGlyph& iconOn, const IconGlyph& iconOff, bool value,
                                   Notifier<bool>* notifier, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent),
      iconOn_(iconOn),
      iconOff_(iconOff),
      notifier_(notifier),
      onChanged_(std::move(onChanged)),
      on_(value) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  button_ = new RoundIconButton(
      value ? iconOn_ : iconOff_,
      [this] {
        const bool next = !on_;
        // Runs before the callback, so without a notifier isOn() already gives the new state
        // inside onChanged_; with one it keeps the old state until the notifier fires.
        if (!notifier_) display(next);
        if (onChanged_) onChanged_(next);
      },
      24, 4, std::nullopt, this);
  l->addWidget(button_);
  // the notifier's value is read when it changes, not at insertion
  if (notifier_) listener_ = notifier_->addListener([this] { display(notifier_->value()); });
  display(on_);
}

void IconSwitchButton::display(bool on) {
  on_ = on;
  button_->setIcon(on ? iconOn_ : iconOff_);
  button_->setColor(withAlpha(AppTheme::colors().primary, on ? 200 : 100));
}
