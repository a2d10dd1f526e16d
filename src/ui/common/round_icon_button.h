#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>
#include <optional>

#include "ui/icons/icon_glyph.h"

// A circular icon button: filled with its colour (the primary colour at alpha 200 by default; at alpha 100 while
// disabled), the icon in the background colour, 2 px of margin left and right.
class RoundIconButton : public QAbstractButton {
 public:
  RoundIconButton(const IconGlyph& icon, std::function<void()> onPressed, double iconSize, double padding,
                  std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);

  void setIcon(const IconGlyph& icon);
  void setColor(std::optional<QColor> color);
  const IconGlyph& glyph() const { return icon_; }
  QColor fillColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRectF circle() const;

  IconGlyph icon_;
  std::function<void()> onPressed_;
  double iconSize_;
  double padding_;
  std::optional<QColor> color_;
};
