#include "ui/common/slide_transition_x.h"

SlideTransitionX::SlideTransitionX(QWidget* child, QVariantAnimation* animation, QWidget* parent)
    : QWidget(parent), child_(child), animation_(animation) {
  child->setParent(this);
  if (animation) connect(animation, &QVariantAnimation::valueChanged, this, [this] { tick(); });
  tick();
}

void SlideTransitionX::tick() {
  const double v = animation_ ? animation_->currentValue().toDouble() : 1.0;
  // from (0, 1) to (0, 0); leaving (reverse) with the direction up keeps it in place
  const bool reverse = animation_ && animation_->direction() == QAbstractAnimation::Backward;
  offset_ = reverse ? QPointF(0, 0) : QPointF(0, 1.0 - v);
  child_->setGeometry(qRound(offset_.x() * width()), qRound(offset_.y() * height()), width(), height());
}

void SlideTransitionX::resizeEvent(QResizeEvent*) { tick(); }
