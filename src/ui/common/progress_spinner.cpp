/*
 * Draws an endlessly turning arc: showing the widget restarts its clock and a 16 ms repaint timer,
 * hiding it stops the timer, and each paint derives the arc from the elapsed time.
 */
#include "ui/common/progress_spinner.h"

#include <QPainter>
#include <cmath>

#include "ui/common/app_theme.h"

ProgressSpinner::ProgressSpinner(double strokeWidth, QWidget* parent)
    : QWidget(parent), stroke_(strokeWidth), color_(AppTheme::colors().primary) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProgressSpinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

void ProgressSpinner::showEvent(QShowEvent*) {
  clock_.start();
  timer_.start();
}

void ProgressSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0.0;
  // the arc grows and shrinks while the whole turns
  const double span = 40 + 230 * (0.5 - 0.5 * std::cos(t * 3.0));
  const double start = std::fmod(t * 300.0, 360.0);
  // Keeps the stroke inside the widget: a stroke of 4 gives an inset of 3.
  const double m = stroke_ / 2 + 1;
  QPen pen(color_, stroke_);
  pen.setCapStyle(Qt::FlatCap);
  p.setPen(pen);
  // QPainter counts sixteenths of a degree counterclockwise, so the negated values run clockwise.
  p.drawArc(QRectF(rect()).adjusted(m, m, -m, -m), qRound(-start * 16), qRound(-span * 16));
}
