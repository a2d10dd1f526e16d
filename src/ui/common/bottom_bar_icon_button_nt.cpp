/*
 * Passes its arguments to the base button with the flag's present value as the starting state,
 * then follows later changes through a listener.
 */
#include "ui/common/bottom_bar_icon_button_nt.h"

BottomBarIconButtonNt::BottomBarIconButtonNt(std::optional<IconGlyph> icon, std::optional<IconNames> iconName,
                                             std::optional<QString> label, std::function<void()> onPressed,
                                             Notifier<bool>* selectedNotifier, std::optional<TextStyle> labelStyle,
                                             QWidget* parent)
    : BottomBarIconButton({.icon = std::move(icon),
                           .iconName = iconName,
                           .label = std::move(label),
                           .onPressed = std::move(onPressed),
                           .selected = selectedNotifier ? std::optional<bool>(selectedNotifier->value()) : std::nullopt,
                           .iconSize = 42,
                           .labelStyle = std::move(labelStyle)},
                          parent),
      notifier_(selectedNotifier) {
  // The base has already taken the first value, so the listener deals with changes only. Without a
  // notifier the selected state stays empty and the button is not greyed.
  if (notifier_) listener_ = notifier_->addListener([this] { setGreyed(!notifier_->value()); });
}
