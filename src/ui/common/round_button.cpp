/*
 * Draws a filled button from one RoundButtonData and runs that data's callbacks. The constructor
 * and setData() both store the data and go through apply(), which derives the enabled state, the
 * size and the repaint from it. A click arrives through QAbstractButton's clicked signal. A long
 * press is a delayed call started by the press, and the release after it is kept from becoming a
 * click. sizeHint() and paintEvent() measure the label and icon alike, so a change to one needs
 * the same change in the other.
 */
#include "ui/common/round_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QtMath>

#include "ui/common/app_theme.h"

namespace {
constexpr int kTextPx = 18;
constexpr int kGap = 4;
}  // namespace

RoundButton::RoundButton(RoundButtonData data, QWidget* parent) : QAbstractButton(parent), data_(std::move(data)) {
  setCursor(Qt::PointingHandCursor);
  setFont(AppTheme::font(kTextPx, QFont::Medium));
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (data_.onPressed) data_.onPressed();
  });
  apply();
}

void RoundButton::setData(RoundButtonData data) {
  data_ = std::move(data);
  apply();
}

void RoundButton::apply() {
  setText(data_.text);
  // An empty onPressed disables the button even when onLongPress is set.
  setEnabled(static_cast<bool>(data_.onPressed));
  updateGeometry();
  update();
}

QColor RoundButton::fillColor() const {
  if (!isEnabled()) return AppTheme::colors().onPrimaryContainer;
  return data_.backgroundColor.value_or(AppTheme::colors().primary);
}

QColor RoundButton::labelColor() const {
  if (!isEnabled()) return AppTheme::colors().secondaryContainer;
  return data_.foregroundColor.value_or(AppTheme::colors().background);
}

double RoundButton::iconSize() const {
  if (data_.iconFont) return data_.iconFont->size;
  return data_.icon ? 20 : 0;
}

// A label 50.2 px wide takes 51 + 2 = 53 px; a 20 px icon and its gap make 77, and the default
// padding 101. The result is at least 64 by 40 px.
QSize RoundButton::sizeHint() const {
  const QFontMetricsF fm(font());
  // as wide as paintEvent needs to draw the label whole: its fractional advance and the 1 px frame inset
  int w = qCeil(fm.horizontalAdvance(data_.text)) + 2;
  int h = QFontMetrics(font()).height();
  if (data_.iconFont || data_.icon) {
    w += qCeil(iconSize()) + kGap;
    h = std::max(h, qRound(iconSize()));
  }
  w += data_.padding.left() + data_.padding.right();
  h += data_.padding.top() + data_.padding.bottom();
  return QSize(std::max(w, 64), std::max(h, 40));
}

// sizeHint() is at least 64 px wide, so this is 64 px; in a tighter layout paintEvent() elides the
// label.
QSize RoundButton::minimumSizeHint() const {
  const QSize s = sizeHint();
  return QSize(std::min(s.width(), 64), s.height());
}

void RoundButton::mousePressEvent(QMouseEvent* e) {
  longPressed_ = false;
  // The base class goes first because isDown() below reads the state it sets; a press of another
  // mouse button leaves it false.
  QAbstractButton::mousePressEvent(e);
  const quint64 turn = ++pressTurn_;
  if (!isDown() || !data_.onLongPress) return;
  // The call may come after the button is gone or pressed anew, hence the QPointer and the turn
  // number. The conditions are tested again because setData() or a pointer leaving the button can
  // change them during the wait.
  clock_->callAfter(kLongPressMs, [button = QPointer<RoundButton>(this), turn] {
    if (!button || button->pressTurn_ != turn || !button->isDown() || !button->data_.onLongPress) return;
    // Set before the callback, so a release handled while the callback still runs already counts
    // as the end of a long press.
    button->longPressed_ = true;
    button->data_.onLongPress();
  });
}

void RoundButton::mouseReleaseEvent(QMouseEvent* e) {
  // Makes a long press that is still waiting stale.
  ++pressTurn_;
  if (longPressed_) {
    // a long press is not also a press
    longPressed_ = false;
    // The base release handler, which would emit clicked, is skipped, so the pressed state has to
    // be cleared here.
    setDown(false);
    e->accept();
    return;
  }
  QAbstractButton::mouseReleaseEvent(e);
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The extra pixel at the bottom leaves room for the shadow, which is the shape moved down by 1
  // px.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);
  QPainterPath shape;
  shape.addRoundedRect(r, data_.radius, data_.radius);

  if (isEnabled()) {
    // raised: a soft shadow under the fill
    p.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 40));
  }
  p.fillPath(shape, fillColor());
  if (isDown())
    p.fillPath(shape, withAlpha(labelColor(), 30));
  else if (underMouse() && isEnabled())
    p.fillPath(shape, withAlpha(labelColor(), 20));
  if (hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled()) {
    p.setPen(QPen(withAlpha(labelColor(), 120), 1.5));
    p.drawPath(shape);
  }

  const QRectF inner = r.marginsRemoved(QMarginsF(data_.padding));
  const QFontMetricsF fm(font());
  const double textW = fm.horizontalAdvance(data_.text);
  const bool hasIcon = data_.iconFont || data_.icon;
  const double iconW = hasIcon ? iconSize() : 0;
  const double total = textW + (hasIcon ? iconW + kGap : 0);
  // Centres icon and label together. When they are wider than the inner rectangle, the start is
  // its left edge: with 100 px inside and 140 px of content, x is the centre minus 50.
  double x = inner.center().x() - std::min(total, inner.width()) / 2;
  if (hasIcon) {
    const QRectF iconRect(x, inner.center().y() - iconW / 2, iconW, iconW);
    if (data_.iconFont) {
      paintIconFont(p, iconRect, data_.iconFont->name, data_.iconFont->color);
    } else {
      paintIconGlyph(p, iconRect, *data_.icon, labelColor());
    }
    x += iconW + kGap;
  }
  p.setPen(labelColor());
  p.setFont(font());
  const QRectF textRect(x, inner.top(), std::max(0.0, inner.right() - x), inner.height());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(data_.text, Qt::ElideRight, textRect.width()));
}
