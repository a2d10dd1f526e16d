#pragma once
// The scroll view of a reorderable list. UI thread only.

#include <QScrollArea>
#include <vector>

#include "ui/common/reorderable_list.h"

// A shrink-wrapped vertical scroll view holding a DragSortList. Each item can be moved from the keyboard
// while it has focus: Alt+Home to the start, Alt+Up up, Alt+Down down, Alt+End to the end.
class DragSortListView : public QScrollArea {
 public:
  explicit DragSortListView(DragSortCallbacks callbacks = {}, QWidget* parent = nullptr);

  DragSortList* list() const { return list_; }
  // Replaces the items (see DragSortList::setItems) and gives each its keyboard moves.
  void setChildren(std::vector<QWidget*> children);
  // Replaces the rows (see DragSortList::setRows); each view gets its keyboard moves when it is built.
  void setRows(DragSortRows rows);

  // As tall as the list, up to the height the layout allows.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void addMoveActions(QWidget* child);

  DragSortList* list_;
  DragSortCallbacks callbacks_;
};
