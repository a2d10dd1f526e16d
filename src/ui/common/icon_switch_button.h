#pragma once

#include <QWidget>
#include <functional>

#include "ui/icons/icon_glyph.h"
#include "utils/notifier.h"

class RoundIconButton;

// An on/off round icon button. Without a notifier a press flips it at once; with one it shows the notifier's
// value and changes only when the notifier does.
class IconSwitchButton : public QWidget {
 public:
  IconSwitchButton(const IconGlyph& iconOn, const IconGlyph& iconOff, bool value, Notifier<bool>* notifier,
                   std::function<void(bool)> onChanged, QWidget* parent = nullptr);
  bool isOn() const { return on_; }
  RoundIconButton* button() const { return button_; }

 private:
  void display(bool on);

  IconGlyph iconOn_;
  IconGlyph iconOff_;
  Notifier<bool>* notifier_;
  std::function<void(bool)> onChanged_;
  bool on_;
  RoundIconButton* button_;
  ListenerHandle listener_;
};
