/*
 * Draws an icon on a filled circle and calls the given callback when the circle is clicked. The
 * icon size and padding fix the widget's size at construction, so later changes of icon or colour
 * only repaint. circle() is the shared geometry: painting fills it and hitButton() tests against
 * it, which keeps the clickable area equal to the visible one.
 */
#include "ui/common/round_icon_button.h"

#include <QPainter>

#include "ui/common/app_theme.h"

namespace {
constexpr int kSideMargin = 2;
}

RoundIconButton::RoundIconButton(const IconGlyph& icon, std::function<void()> onPressed, double iconSize,
                                 double padding, std::optional<QColor> color, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      onPressed_(std::move(onPressed)),
      iconSize_(iconSize),
      padding_(padding),
      color_(color) {
  setCursor(Qt::PointingHandCursor);
  setEnabled(static_cast<bool>(onPressed_));
  // Needs iconSize_ and padding_, which the initialiser list has already set.
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
}

void RoundIconButton::setIcon(const IconGlyph& icon) {
  icon_ = icon;
  update();
}

void RoundIconButton::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

// A colour of the caller's own is used as given, with its own alpha, and only while the button is
// enabled.
QColor RoundIconButton::fillColor() const {
  if (!isEnabled()) return withAlpha(AppTheme::colors().primary, 100);
  return color_.value_or(withAlpha(AppTheme::colors().primary, 200));
}

QSize RoundIconButton::sizeHint() const {
  // A 24 px icon with 8 px of padding gives a circle of 40 px and a widget of 44 by 40.
  const int d = qRound(iconSize_ + 2 * padding_);
  return QSize(d + 2 * kSideMargin, d);
}

QRectF RoundIconButton::circle() const {
  const double d = iconSize_ + 2 * padding_;
  return QRectF(kSideMargin, (height() - d) / 2, d, d);
}

// Compares squared distances, which saves the root. With a 40 px circle centred at (22, 20), the
// point (3, 1) gives 361 + 361 = 722, more than 400, so a press in that corner does not count.
bool RoundIconButton::hitButton(const QPoint& pos) const {
  const QRectF c = circle();
  const QPointF v = QPointF(pos) - c.center();
  return v.x() * v.x() + v.y() * v.y() <= (c.width() / 2) * (c.width() / 2);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = circle();
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawEllipse(c);
  if (isDown()) {
    p.setBrush(QColor(255, 255, 255, 50));
    p.drawEllipse(c);
  }
  const QRectF iconRect(c.center().x() - iconSize_ / 2, c.center().y() - iconSize_ / 2, iconSize_, iconSize_);
  paintIconGlyph(p, iconRect, icon_, AppTheme::colors().background);
}
