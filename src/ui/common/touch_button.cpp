/*
 * Reports the start and the end of a press held on a drawn box. A left press inside the box runs
 * onDown; release, hiding and disabling all lead to end(), which runs onUp if a press is open. The
 * pressed_ flag pairs the two calls and also swaps the colours.
 */
#include "ui/common/touch_button.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/app_theme.h"

TouchButton::TouchButton(std::function<void()> onDown, std::function<void()> onUp, const QString& text, QWidget* parent)
    : QWidget(parent), onDown_(std::move(onDown)), onUp_(std::move(onUp)), text_(text) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QRectF TouchButton::box() const { return QRectF((width() - 110) / 2.0, (height() - 32) / 2.0, 110, 32); }

void TouchButton::mousePressEvent(QMouseEvent* e) {
  // An ignored press goes on to the parent widget.
  if (e->button() != Qt::LeftButton || !box().contains(e->position())) {
    e->ignore();
    return;
  }
  if (onDown_) onDown_();
  pressed_ = true;
  update();
}

void TouchButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) end();
}

void TouchButton::hideEvent(QHideEvent*) { end(); }

void TouchButton::changeEvent(QEvent* e) {
  // A disabled widget gets no mouse release, so the press has to end here.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) end();
  QWidget::changeEvent(e);
}

void TouchButton::end() {
  if (!pressed_) return;
  // Cleared before onUp_ runs: if that callback hides or disables the button, the nested end()
  // returns early and onUp_ isn't run twice.
  pressed_ = false;
  update();
  if (onUp_) onUp_();
}

void TouchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppColorScheme& c = AppTheme::colors();
  // The 3 px outline is centred on its path, so an inset of 1.5 keeps it inside the box.
  const QRectF r = box().adjusted(1.5, 1.5, -1.5, -1.5);
  QPainterPath path;
  path.addRoundedRect(r, 10, 10);
  p.fillPath(path, pressed_ ? c.primary : withAlpha(c.background, 128));
  p.setPen(QPen(c.primary, 3));
  p.drawPath(path);
  QFont f = AppTheme::font(20, QFont::Bold);
  p.setFont(f);
  p.setPen(pressed_ ? withAlpha(c.background, 128) : c.primary);
  p.drawText(box(), Qt::AlignCenter, text_);
}
