#pragma once
// A vertical list whose items can be dragged to a new place and dropped onto another item, which then is the
// merge target. A dragged item leaves a gap that moves between the other items with an animation, a floating
// copy follows the pointer over the window, the list scrolls when the copy nears its edges, and on release
// the owner is asked (asynchronously) what to do about the merge target before the copy flies into the gap.
// UI thread only.

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class DragItemEndActions { continueAnimation };

// What the owner of a list hears and decides.
struct DragSortCallbacks {
  // The dragged index and the gap's index counted before the dragged item is taken out; only when they differ.
  std::function<void(int oldIndex, int newIndex)> onReorder{};
  // The dragged index, the merge target (or none) and the floating copy's top-left corner in global
  // coordinates. The copy waits in place until the answer arrives. Without it the drop goes on at once.
  std::function<QCoro::Task<DragItemEndActions>(int dragIndex, std::optional<int> mergeIndex, QPointF topLeft)>
      onDragEnd{};
  std::function<void(int dragIndex)> onReorderStart{};
  // Draws the floating copy (the item's picture, the rectangle it fills, its index and the lift value from 0 to
  // 1); false draws the picture unchanged.
  std::function<bool(QPainter& painter, const QPixmap& picture, const QRectF& rect, int index, double lift)>
      proxyDecorator{};
};

class DragSortList : public QWidget {
 public:
  static constexpr int kLiftMs = 250;
  static constexpr int kGapMs = 250;
  static constexpr int kHighlightMs = 500;
  // How long a press must be held before a delayed start listener starts a drag.
  static constexpr int kLongPressMs = 500;

  explicit DragSortList(DragSortCallbacks callbacks = {}, QWidget* parent = nullptr);
  ~DragSortList() override;

  // The items, top first, taken over by the list; items of the previous set that are not in the new one are
  // deleted. A change of the number of items cancels a running drag.
  void setItems(std::vector<QWidget*> items);
  int count() const { return int(items_.size()); }
  QWidget* item(int index) const;
  int indexOf(const QWidget* item) const;
  void setCallbacks(DragSortCallbacks callbacks) { callbacks_ = std::move(callbacks); }

  // The enclosing list of a view, or null.
  static DragSortList* maybeOf(const QWidget* widget);

  enum class StartMode { onMove, onLongPress, onMoveOrLongPress };
  // A press on the item at `index`: a drag starts once the pointer has moved beyond the slop (onMove), after a
  // long press without such movement (onLongPress), or on whichever comes first (onMoveOrLongPress). A running
  // drag is cancelled first. Throws
  // std::out_of_range "Attempting to start a drag on a non-visible item" for an index without an item.
  void startItemDragReorder(int index, QPointF globalPos, StartMode mode);
  // Pointer input of the pressed item (the start listeners forward it); true when the list used it.
  bool pointerMove(QPointF globalPos);
  bool pointerUp(QPointF globalPos);
  // Drops the running or waiting drag at once, without callbacks.
  void cancelReorder();

  // ---- state, for owners and tests
  bool isWaiting() const { return pending_.has_value() && !drag_; }
  bool isDragging() const { return drag_ != nullptr; }
  std::optional<int> dragIndex() const { return dragIndex_; }
  int insertIndex() const { return insertIndex_; }
  std::optional<int> mergeTarget() const { return mergeTarget_; }
  // The highlight of an item, from 0 (none) to 1 (full merge-target size and tint).
  double highlight(int index) const;
  // The lift of the floating copy, from 0 to 1.
  double liftValue() const;
  // The floating copy over the window while a drag runs, else null.
  QWidget* floatingCopy() const;
  // Where the item is drawn, in list coordinates, with its gap offset and highlight scale.
  QRectF itemDrawRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  // While a press waits or a drag runs: the pointer's moves and release, wherever the window delivers them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item;
  struct Drag;
  class Proxy;
  class HighlightLayer;
  struct Pending {
    int index;
    StartMode mode;
    QPointF pressPos;
    QPointF lastPos;
  };

  double extentOf(int index) const;
  // Position along the axis, list coordinates, with the dragged item taken out.
  double baseY(int index) const;
  double targetOffset(int index) const;
  double drawnOffset(int index) const;
  QRectF globalTargetRect(int index) const;
  void layoutItems();
  void dragStart(QPointF globalPos);
  void dragUpdate(QPointF globalPos);
  void computeTarget();
  void applyGapOffsets(bool animate);
  void setMergeTarget(std::optional<int> target);
  void updateHighlight(int index, bool on);
  QCoro::Task<void> dragEnd();
  void dropCompleted();
  void reset();
  void autoScrollTick();
  QScrollArea* scrollArea() const;
  QPointF copyTopLeft() const;
  void watchPointer(bool on);

  DragSortCallbacks callbacks_;
  std::vector<std::unique_ptr<Item>> items_;
  std::optional<Pending> pending_;
  QTimer longPress_;
  std::optional<int> dragIndex_;
  std::unique_ptr<Drag> drag_;
  int insertIndex_ = 0;
  std::optional<int> mergeTarget_;
  std::optional<QPointF> finalDropPosition_;
  QTimer autoScroll_;
  HighlightLayer* highlightLayer_;
  bool watching_ = false;
};

// A shrink-wrapped vertical scroll view holding a DragSortList. Each item can be moved from the keyboard
// while it has focus: Alt+Home to the start, Alt+Up up, Alt+Down down, Alt+End to the end.
class DragSortListView : public QScrollArea {
 public:
  explicit DragSortListView(DragSortCallbacks callbacks = {}, QWidget* parent = nullptr);

  DragSortList* list() const { return list_; }
  // Replaces the items (see DragSortList::setItems) and gives each its keyboard moves.
  void setChildren(std::vector<QWidget*> children);

  // As tall as the list, up to the height the layout allows.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void addMoveActions(QWidget* child);

  DragSortList* list_;
  DragSortCallbacks callbacks_;
};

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
  void setStartEnabled(bool enabled) { enabled_ = enabled; }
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

class DragSortDelayedStartListener : public DragSortStartListener {
 public:
  DragSortDelayedStartListener(QWidget* child, int index, bool enabled = true, QWidget* parent = nullptr);
};
