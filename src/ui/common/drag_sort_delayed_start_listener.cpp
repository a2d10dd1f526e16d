/*
 * Fixes the start mode to long press; the base listener does the rest.
 */
#include "ui/common/drag_sort_delayed_start_listener.h"

DragSortDelayedStartListener::DragSortDelayedStartListener(QWidget* child, int index, bool enabled, QWidget* parent)
    : DragSortStartListener(child, index, enabled, DragSortList::StartMode::onLongPress, parent) {}
