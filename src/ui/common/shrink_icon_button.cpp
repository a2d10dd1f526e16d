/*
 * Draws an icon whose title grows beside it, all from one animated number. run() moves linear_
 * towards 0 or 1, progress() eases it, and the icon size, title size, opacity and size hint follow
 * from that. Each animation step therefore asks the layout for a new size as well as a repaint.
 */
#include "ui/common/shrink_icon_button.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/common/app_theme.h"

namespace {
// ease-out going forward, ease-in coming back
QEasingCurve easeOut() {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return c;
}
// The mirror image of easeOut(). It is read from 1 down to 0 while shutting, so that movement too
// starts fast and settles slowly.
QEasingCurve easeIn() {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
  return c;
}
}  // namespace

ShrinkIconButton::ShrinkIconButton(const IconGlyph& icon, const QString& title, bool expanded,
                                   std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), title_(title), expanded_(expanded), onPressed_(std::move(onPressed)) {
  setCursor(Qt::PointingHandCursor);
  setText(title);
  animation_.setDuration(150);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    linear_ = v.toDouble();
    updateGeometry();
    update();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPressed_) onPressed_();
  });
  // A button created expanded opens with the animation; one created shut is already at its target
  // and stays still.
  run();
}

void ShrinkIconButton::setExpanded(bool expanded) {
  expanded_ = expanded;
  run();
}

// The painting and the size use title_, while the base class keeps its own text, so both are set.
void ShrinkIconButton::setTitle(const QString& title) {
  title_ = title;
  setText(title);
  updateGeometry();
  update();
}

void ShrinkIconButton::run() {
  const double target = expanded_ ? 1.0 : 0.0;
  animation_.stop();
  // An exact comparison is enough, because a finished run leaves linear_ at exactly 0 or 1.
  if (linear_ == target) return;
  animation_.setStartValue(linear_);
  animation_.setEndValue(target);
  // The time shrinks with the distance left: turned round at 0.5, the run takes 75 ms.
  animation_.setDuration(static_cast<int>(150 * std::abs(target - linear_)));
  animation_.start();
}

double ShrinkIconButton::progress() const {
  // The ends bypass the curve, so the resting sizes are exact.
  if (linear_ <= 0 || linear_ >= 1) return linear_;
  return (expanded_ ? easeOut() : easeIn()).valueForProgress(linear_);
}

// Shut, the width is 30 + 4 + 4 = 38 px; open, it is 48 px plus the title's width. The height is
// fixed, so only the width moves during the animation.
QSize ShrinkIconButton::sizeHint() const {
  double w = iconSize() + 4;
  // Below 1 px the title is left out, here and in paintEvent() alike.
  if (titleSize() >= 1) {
    QFont f = AppTheme::font(std::max(1, qRound(titleSize())), QFont::Bold);
    w += QFontMetricsF(f).horizontalAdvance(title_) + 4;
  }
  return QSize(qRound(w + 4), 44);
}

void ShrinkIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double t = progress();
  p.setOpacity(0.6 + 0.4 * t);
  const QColor primary = AppTheme::colors().primary;
  if (isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(primary, 30));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
  }
  const double icon = iconSize();
  const QRectF iconRect(4, (height() - icon) / 2, icon, icon);
  paintIconGlyph(p, iconRect, icon_, primary);
  if (titleSize() >= 1) {
    p.setFont(AppTheme::font(std::max(1, qRound(titleSize())), QFont::Bold));
    p.setPen(primary);
    // The title's box ends 2 px before the right edge; fully open, that leaves it 2 px more than
    // the measured width.
    p.drawText(QRectF(iconRect.right() + 4, 0, width() - iconRect.right() - 6, height()),
               Qt::AlignVCenter | Qt::AlignLeft, title_);
  }
}
