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

// The page a widget shows, switched by sliding the new one in over the old, which goes when the slide ends.
// Each page is wrapped in a SlideTransitionX that fills the host; the host keeps the wrappers at its size.
class PageSlide {
 public:
  PageSlide(QWidget* host, int durationMs) : host_(host), durationMs_(durationMs) {}
  // Ends a running slide at once, removing the page it was taking away.
  void finish();
  // Shows `page` in place of the page shown (none at first), sliding when asked and there is one.
  void show(QWidget* page, bool slide);
  bool running() const { return slide_ && slide_->state() == QAbstractAnimation::Running; }

 private:
  QWidget* host_;
  int durationMs_;
  QPointer<QWidget> shown_;
  QPointer<QWidget> leaving_;
  QPointer<QVariantAnimation> slide_;
};
