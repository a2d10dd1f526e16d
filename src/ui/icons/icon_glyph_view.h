#pragma once

#include <QWidget>

#include "ui/icons/icon_glyph.h"

// A view that draws one icon glyph at size x size.
class IconGlyphView : public QWidget {
 public:
  IconGlyphView(const IconGlyph& glyph, double size, const QColor& color, QWidget* parent = nullptr);
  const IconGlyph& glyph() const { return glyph_; }
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  IconGlyph glyph_;
  double size_;
  QColor color_;
};
