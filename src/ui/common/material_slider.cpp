/*
 * Maps pointer positions and arrow keys to value_ and reports changes through three optional
 * callbacks. A drag runs from a left press through moves to the left release, with dragging_ as
 * the gate; a key step reports start, change and end in one go. Input and painting share
 * trackLeft() and trackRight(), so the thumb is drawn where the pointer was read.
 */
#include "ui/common/material_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/common/app_theme.h"

namespace {
constexpr double kThumb = 10;  // thumb radius
constexpr double kStep = 0.05;
}  // namespace

MaterialSlider::MaterialSlider(double value, QWidget* parent) : QWidget(parent), value_(std::clamp(value, 0.0, 1.0)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MaterialSlider::setValue(double value) {
  value = std::clamp(value, 0.0, 1.0);
  if (value == value_) return;
  value_ = value;
  update();
}

double MaterialSlider::trackLeft() const { return kThumb + 2; }
// The max keeps the ends from crossing: at width 20 both are 12, and valueAt() then answers 0
// instead of dividing by zero.
double MaterialSlider::trackRight() const { return std::max(trackLeft(), width() - kThumb - 2.0); }

double MaterialSlider::valueAt(double x) const {
  const double span = trackRight() - trackLeft();
  if (span <= 0) return 0;
  // At width 150 the track runs from 12 to 138, so x = 75 gives 63 / 126 = 0.5; positions past the
  // ends give 0 or 1.
  return std::clamp((x - trackLeft()) / span, 0.0, 1.0);
}

void MaterialSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  dragging_ = true;
  // Stored before the callbacks, so onChangeStart gets the value pressed on; in keyPressEvent() it
  // gets the value before the step.
  value_ = valueAt(e->position().x());
  update();
  if (onChangeStart) onChangeStart(value_);
  if (onChanged) onChanged(value_);
}

void MaterialSlider::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) return;
  const double v = valueAt(e->position().x());
  if (v == value_) return;
  value_ = v;
  update();
  if (onChanged) onChanged(value_);
}

void MaterialSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return;
  dragging_ = false;
  update();
  if (onChangeEnd) onChangeEnd(value_);
}

void MaterialSlider::keyPressEvent(QKeyEvent* e) {
  double delta = 0;
  if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Up)
    delta = kStep;
  else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Down)
    delta = -kStep;
  if (delta == 0) return QWidget::keyPressEvent(e);
  const double v = std::clamp(value_ + delta, 0.0, 1.0);
  // At an end the key is consumed without a callback. From 0.98 a step up is cut to 1.0 and still
  // reported.
  if (v == value_) return;
  if (onChangeStart) onChangeStart(value_);
  value_ = v;
  update();
  if (onChanged) onChanged(value_);
  if (onChangeEnd) onChangeEnd(value_);
}

void MaterialSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor primary = AppTheme::colors().primary;
  const double cy = height() / 2.0;
  const double x = trackLeft() + (trackRight() - trackLeft()) * value_;
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(primary, 61));
  p.drawRoundedRect(QRectF(trackLeft(), cy - 2, trackRight() - trackLeft(), 4), 2, 2);
  p.setBrush(primary);
  p.drawRoundedRect(QRectF(trackLeft(), cy - 2, x - trackLeft(), 4), 2, 2);
  if (dragging_ || hasFocus()) {
    p.setBrush(withAlpha(primary, 31));
    p.drawEllipse(QPointF(x, cy), kThumb * 2, kThumb * 2);
  }
  p.setBrush(primary);
  p.drawEllipse(QPointF(x, cy), kThumb, kThumb);
}
