#pragma once
// What starts a drag of a reorderable list's item. UI thread only.

#include <QWidget>

#include "ui/common/reorderable_list.h"

// Wraps an item's view and starts a drag of its index when it is pressed and moved (DragSortStartListener) or
// pressed and held (DragSortDelayedStartListener; there a mouse press also starts on movement, since a finger
// needs the hold to scroll the list instead). Outside a DragSortList it does nothing.
class DragSortStartListener : public QWidget {
 public:
  DragSortStartListener(QWidget* child, int index, bool enabled = true, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  int index() const { return index_; }
  void setIndex(int index) { index_ = index; }
  bool enabled() const { return enabled_; }
  QSize sizeHint() const override;

 protected:
  DragSortStartListener(QWidget* child, int index, bool enabled, DragSortList::StartMode mode, QWidget* parent);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* child_;
  int index_;
  bool enabled_;
  DragSortList::StartMode mode_;
};
