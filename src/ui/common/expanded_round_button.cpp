/*
 * Puts a single RoundButton into a row layout with side margins; its size policy lets the width
 * stretch with the row while the height stays at the button's own hint.
 */
#include "ui/common/expanded_round_button.h"

#include <QHBoxLayout>

#include "ui/common/round_button.h"

ExpandedRoundButton::ExpandedRoundButton(const QString& text, std::function<void()> onPressed,
                                         std::optional<QColor> color, double radius, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  button_ = new RoundButton(
      {.text = text, .onPressed = std::move(onPressed), .backgroundColor = color, .radius = radius}, this);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(button_);
}
