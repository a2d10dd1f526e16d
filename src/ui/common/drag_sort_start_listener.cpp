/*
 * Wraps a row's view, which fills it and supplies its size hint, and reports left presses to the
 * surrounding list. The list then decides from the start mode when a drag begins.
 */
#include "ui/common/drag_sort_start_listener.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <stdexcept>

DragSortStartListener::DragSortStartListener(QWidget* child, int index, bool enabled, QWidget* parent)
    : DragSortStartListener(child, index, enabled, DragSortList::StartMode::onMove, parent) {}

DragSortStartListener::DragSortStartListener(QWidget* child, int index, bool enabled, DragSortList::StartMode mode,
                                             QWidget* parent)
    : QWidget(parent), child_(child), index_(index), enabled_(enabled), mode_(mode) {
  if (!child) throw std::invalid_argument("DragSortStartListener: no child");
  child->setParent(this);
  // The child gets a press first, so a filter on the wrapper alone would miss the presses that the
  // child accepts.
  child->installEventFilter(this);
  installEventFilter(this);
}

QSize DragSortStartListener::sizeHint() const { return child_->sizeHint(); }

void DragSortStartListener::resizeEvent(QResizeEvent*) { child_->setGeometry(rect()); }

bool DragSortStartListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched != child_ && watched != this) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      if (m->button() != Qt::LeftButton || !enabled_) break;
      // Looked up at each press, so the wrapper can be created before it is placed in a list.
      DragSortList* list = DragSortList::maybeOf(this);
      if (!list) break;
      // only a finger waits for the long press
      const bool touch = m->pointingDevice() && m->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
      // A mouse press in onLongPress mode becomes onMoveOrLongPress, a touch stays onLongPress,
      // and onMove is passed on unchanged. An event without a device counts as a mouse.
      const auto mode =
          mode_ == DragSortList::StartMode::onLongPress && !touch ? DragSortList::StartMode::onMoveOrLongPress : mode_;
      list->startItemDragReorder(index_, m->globalPosition(), mode);
      break;  // the child still sees the press: a tap stays a tap
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}
