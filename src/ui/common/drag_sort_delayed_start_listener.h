#pragma once
// The start listener that waits for a finger's long press. UI thread only.

#include "ui/common/drag_sort_start_listener.h"

// A DragSortStartListener whose finger presses start a drag only when held.
class DragSortDelayedStartListener : public DragSortStartListener {
 public:
  DragSortDelayedStartListener(QWidget* child, int index, bool enabled = true, QWidget* parent = nullptr);
};
