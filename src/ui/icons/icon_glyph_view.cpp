/*
 * A fixed-size widget that paints one glyph over its whole area and repaints when its colour
 * changes.
 */
#include "ui/icons/icon_glyph_view.h"

#include <QPainter>

IconGlyphView::IconGlyphView(const IconGlyph& glyph, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), glyph_(glyph), size_(size), color_(color) {
  // Reads size_ through sizeHint(), so the initialiser list has to set it first; 20.5 rounds to
  // 21.
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

void IconGlyphView::setColor(const QColor& color) {
  if (color_ == color) return;
  color_ = color;
  update();
}

QSize IconGlyphView::sizeHint() const { return QSize(qRound(size_), qRound(size_)); }

void IconGlyphView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  paintIconGlyph(p, QRectF(rect()), glyph_, color_);
}
