#pragma once

#include "ui/common/bottom_bar_icon_button.h"
#include "utils/notifier.h"

// The bottom-bar button whose greying follows an observable flag: greyed exactly while it is false.
class BottomBarIconButtonNt : public BottomBarIconButton {
 public:
  BottomBarIconButtonNt(std::optional<IconGlyph> icon, std::optional<IconNames> iconName, std::optional<QString> label,
                        std::function<void()> onPressed, Notifier<bool>* selectedNotifier,
                        std::optional<TextStyle> labelStyle = std::nullopt, QWidget* parent = nullptr);

 private:
  Notifier<bool>* notifier_;
  ListenerHandle listener_;
};
