#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

// Slides its child in from one own height below while the animation runs forward (0 to 1); while it runs in
// reverse the child stays in place. Taps are tested where the child is drawn.
class SlideTransitionX : public QWidget {
 public:
  enum class Direction { up, down, left, right };

  SlideTransitionX(QWidget* child, QVariantAnimation* animation, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  // The child's offset in units of its own size.
  QPointF offset() const { return offset_; }
  bool translateHitTests() const { return true; }
  Direction direction() const { return Direction::up; }
  QSize sizeHint() const override { return child_->sizeHint(); }
  QSize minimumSizeHint() const override { return child_->minimumSizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void tick();

  QWidget* child_;
  QPointer<QVariantAnimation> animation_;
  QPointF offset_{0, 1};
};
