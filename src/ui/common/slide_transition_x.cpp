/*
 * Slides a page up into its host and clears away the page it covers. SlideTransitionX is a frame
 * that places its child by the animation's value, and PageSlide wraps each new page in such a
 * frame. During a slide the old frame stays visible beneath the new one until the animation
 * finishes or another switch calls finish().
 */
#include "ui/common/slide_transition_x.h"

#include <QEasingCurve>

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
  // The offset is a fraction of the frame's size: at value 0.25 in a frame 400 px high, the child
  // stands at y = 300.
  offset_ = reverse ? QPointF(0, 0) : QPointF(0, 1.0 - v);
  child_->setGeometry(qRound(offset_.x() * width()), qRound(offset_.y() * height()), width(), height());
}

// The child's place is in pixels, so it is worked out again for the new size.
void SlideTransitionX::resizeEvent(QResizeEvent*) { tick(); }

// Stopping an animation midway does not emit finished, so the leaving page has to be removed here.
void PageSlide::finish() {
  if (slide_) {
    slide_->stop();
    slide_->deleteLater();
  }
  if (leaving_) {
    leaving_->hide();
    leaving_->deleteLater();
  }
}

void PageSlide::show(QWidget* page, bool slide) {
  // Comes first because slide_ and leaving_ hold one switch at a time. A frame still sliding in is
  // in shown_ and becomes the old page.
  finish();
  QWidget* old = shown_;
  QVariantAnimation* animation = nullptr;
  if (slide) {
    animation = new QVariantAnimation(host_);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs_);
    animation->setEasingCurve(QEasingCurve::OutCubic);
  }
  auto* frame = new SlideTransitionX(page, animation, host_);
  frame->setGeometry(host_->rect());
  frame->show();
  frame->raise();
  shown_ = frame;
  if (slide && old) {
    leaving_ = old;
    slide_ = animation;
    QObject::connect(animation, &QAbstractAnimation::finished, host_, [this, animation] {
      if (leaving_) {
        leaving_->hide();
        leaving_->deleteLater();
      }
      animation->deleteLater();
    });
    animation->start();
  } else {
    // a press inside the old page may have started this switch
    if (old) {
      // deleteLater() waits for the event loop, so the old page is hidden at once.
      old->hide();
      old->deleteLater();
    }
    if (animation) animation->deleteLater();
  }
}
