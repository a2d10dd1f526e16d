/*
 * Turns left-button drags and vertical wheel steps over a scroll area into scroll bar movement.
 * One event filter sits on the viewport and the widgets beneath it, and adds itself to child
 * widgets as they arrive. A press is only recorded; once the pointer has travelled the platform's
 * drag distance, the pressed widget gets a synthetic release, and from then on the moves and the
 * final release are consumed here.
 */
#include "ui/common/custom_scroll_behavior.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Watches the viewport and everything inside it.
class DragScroll : public QObject {
 public:
  explicit DragScroll(QAbstractScrollArea* area) : QObject(area), area_(area) { watch(area->viewport()); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The synthetic release from cancelPress passes through this filter too. Without this test the
    // release case would see dragging_ set and swallow it before the pressed widget got it.
    if (cancelling_) return false;
    switch (e->type()) {
      case QEvent::ChildAdded:
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child())) watch(w);
        break;
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
          pressed_ = true;
          dragging_ = false;
          target_ = qobject_cast<QWidget*>(o);
          start_ = last_ = me->globalPosition().toPoint();
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!pressed_ || !(me->buttons() & Qt::LeftButton)) break;
        const QPoint pos = me->globalPosition().toPoint();
        // The distance is the sum of both axes: with a threshold of 10, a move of 6 right and 4
        // down starts the drag. last_ still equals start_ then, so the first step scrolls by the
        // whole distance.
        if (!dragging_ && (pos - start_).manhattanLength() >= QApplication::startDragDistance()) {
          dragging_ = true;
          cancelPress();
        }
        if (dragging_) {
          const QPoint d = pos - last_;
          // The content follows the pointer: 15 px to the left gives d.x() = -15 and raises the
          // value by 15.
          area_->horizontalScrollBar()->setValue(area_->horizontalScrollBar()->value() - d.x());
          area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->value() - d.y());
          last_ = pos;
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease: {
        const bool wasDragging = dragging_;
        pressed_ = dragging_ = false;
        if (wasDragging) return true;
        break;
      }
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        QScrollBar* v = area_->verticalScrollBar();
        QScrollBar* h = area_->horizontalScrollBar();
        if (v->maximum() == 0 && h->maximum() > 0 && we->angleDelta().x() == 0) {
          // A notch of 120 upwards moves the list 60 towards its start.
          h->setValue(h->value() - we->angleDelta().y() / 2);
          return true;
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  void watch(QWidget* w) {
    w->installEventFilter(this);
    for (QObject* c : w->children()) {
      if (auto* cw = qobject_cast<QWidget*>(c)) watch(cw);
    }
  }

  // The widget that got the press sees it released outside itself, so a button does not click.
  void cancelPress() {
    if (!target_) return;
    QPointer<QWidget> t = target_;
    target_ = nullptr;
    const QPointF outside(-100000, -100000);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, t->mapToGlobal(outside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    cancelling_ = true;
    QApplication::sendEvent(t, &release);
    cancelling_ = false;
  }

  QAbstractScrollArea* area_;
  QPointer<QWidget> target_;
  QPoint start_, last_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool cancelling_ = false;
};

}  // namespace

QList<PointerKind> CustomScrollBehavior::dragDevices() { return {PointerKind::touch, PointerKind::mouse}; }

// The area is the filter's parent and deletes it.
void CustomScrollBehavior::apply(QAbstractScrollArea* area) { new DragScroll(area); }
