#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class RoundButton;

// A round button filling the width of its row, with 10 px on its left and right.
class ExpandedRoundButton : public QWidget {
 public:
  ExpandedRoundButton(const QString& text, std::function<void()> onPressed, std::optional<QColor> color = {},
                      double radius = 4, QWidget* parent = nullptr);
  RoundButton* button() const { return button_; }

 private:
  RoundButton* button_;
};
