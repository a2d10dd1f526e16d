/*
 * Gives the child the whole area through a layout without margins and turns resize events into
 * deferred size reports.
 */
#include "ui/common/measure_size.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

MeasureSize::MeasureSize(QWidget* child, std::function<void(QSize)> onChange, QWidget* parent)
    : QWidget(parent), child_(child), onChange_(std::move(onChange)) {
  if (!child) throw std::invalid_argument("MeasureSize needs a child");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child);
}

QSize MeasureSize::sizeHint() const { return child_->sizeHint(); }
QSize MeasureSize::minimumSizeHint() const { return child_->minimumSizeHint(); }

void MeasureSize::resizeEvent(QResizeEvent*) {
  const QSize s = size();
  if (last_ && *last_ == s) return;
  last_ = s;
  if (!onChange_) return;
  QPointer<MeasureSize> self(this);
  // Waiting a turn lets the running layout finish before onChange_ acts on it. The captured s
  // keeps the size of this event even if another resize follows.
  QTimer::singleShot(0, this, [self, s] {
    if (self) self->onChange_(s);
  });
}
