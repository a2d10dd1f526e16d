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
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "utils/burst_clock.h"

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

// The rows of a list whose views are built only while they are in view (or near it).
struct DragSortRows {
  int count = 0;
  // The height of a row; asked once for every row each time the rows are set.
  std::function<int(int index)> extent{};
  // The view of a row: `reused` is a view this source made before whose row has left the view, or the row's
  // own view again (same key) after the rows were set anew, or null. Answers it set up for the row, or a new
  // view; the list owns every view it gets.
  std::function<QWidget*(int index, QWidget* reused)> build{};
  // What a row stands for, so that its view follows it when the rows are set in another order; none: the index.
  std::function<const void*(int index)> key{};
  // The width of the widest row.
  int width = 0;
};

class DragSortList : public QWidget {
 public:
  static constexpr int kLiftMs = 250;
  static constexpr int kGapMs = 250;
  static constexpr int kHighlightMs = 500;
  // How long a press must be held before a delayed start listener starts a drag.
  static constexpr int kLongPressMs = 500;
  // Rows built beyond each end of the visible range.
  static constexpr int kMarginRows = 4;

  explicit DragSortList(DragSortCallbacks callbacks = {}, QWidget* parent = nullptr);
  ~DragSortList() override;

  // The items, top first, taken over by the list and all built at once; items of the previous set that are not
  // in the new one are deleted. A change of the number of items cancels a running drag.
  void setItems(std::vector<QWidget*> items);
  // Rows built as they come into view; views of rows that leave it are kept for reuse. A change of the number
  // of rows cancels a running drag.
  void setRows(DragSortRows rows);
  int count() const { return rows_.count; }
  // The view of a row, or null while the row is not built.
  QWidget* item(int index) const;
  int indexOf(const QWidget* item) const;
  // The rows that have a view now, in order.
  std::vector<int> builtRows() const;
  void setCallbacks(DragSortCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  // The time source of the long press (the system clock unless a test gives one); a press already waiting keeps
  // the clock it started on.
  void setClock(std::shared_ptr<BurstClock> clock) { clock_ = std::move(clock); }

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

  bool isWaiting() const { return pending_.has_value() && !drag_; }
  bool isDragging() const { return drag_ != nullptr; }
  std::optional<int> dragIndex() const { return dragIndex_; }
  int insertIndex() const { return insertIndex_; }
  std::optional<int> mergeTarget() const { return mergeTarget_; }
  // The highlight of an item, from 0 (none) to 1 (full merge-target size and tint).
  double highlight(int index) const;
  // The floating copy over the window while a drag runs, else null.
  QWidget* floatingCopy() const;
  // Where the item is drawn, in list coordinates, with its gap offset and highlight scale.
  QRectF itemDrawRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return QSize(0, 0); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void moveEvent(QMoveEvent*) override;
  // While a press waits or a drag runs: the pointer's moves and release, wherever the window delivers them;
  // and the size of the view the list is seen through.
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Built {
    QPointer<QWidget> widget;
    const void* key = nullptr;
  };
  struct Gap;
  struct Highlight;
  struct Drag;
  class Proxy;
  class HighlightLayer;
  struct Pending {
    int index;
    StartMode mode;
    QPointF pressPos;
    QPointF lastPos;
  };

  void setRowsKeeping(DragSortRows rows, bool keepAll);
  const void* keyOf(int index) const;
  double extentOf(int index) const;
  // Position along the axis, list coordinates, with the dragged item taken out.
  double baseY(int index) const;
  double targetOffset(int index) const;
  double drawnOffset(int index) const;
  double highlightValue(int index) const;
  // The first row whose bottom, gaps included, reaches y (list coordinates); count() when none does.
  int rowAt(double y) const;
  // The rows to build: those in view and a margin, all of them for items given as views.
  std::pair<int, int> visibleRange() const;
  void buildVisible();
  // Gives a row its view: `candidate` (its own view, or null for a spare one) set up by the source.
  void bind(int index, QWidget* candidate);
  // Hides a view whose row left the view, for reuse.
  void retire(QWidget* w);
  void placeRow(int index, QWidget* w);
  void layoutItems();
  void dragStart(QPointF globalPos);
  void dragUpdate(QPointF globalPos);
  void computeTarget();
  // Starts the gap animation of a row from the offset it is drawn at.
  void animateGap(int index, double from);
  void dropGaps();
  void setMergeTarget(std::optional<int> target);
  void updateHighlight(int index, bool on);
  QCoro::Task<void> dragEnd();
  void dropCompleted();
  // Ends the drag; `relayout` false while the rows are being replaced.
  void reset(bool relayout = true);
  void autoScrollTick();
  QScrollArea* scrollArea() const;
  QPointF copyTopLeft() const;
  void watchPointer(bool on);
  void startLongPress();
  // Forgets the waiting long press: its call does nothing when it comes.
  void stopLongPress() { ++longPressTurn_; }

  DragSortCallbacks callbacks_;
  DragSortRows rows_;
  // prefix_[i]: the top of row i at rest; prefix_[count()]: the height of all rows
  std::vector<double> prefix_;
  // every row is built (items given as views)
  bool buildAll_ = false;
  std::map<int, Built> built_;
  std::vector<QPointer<QWidget>> spare_;
  std::map<int, std::unique_ptr<Gap>> gaps_;
  std::map<int, std::unique_ptr<Highlight>> highlights_;
  std::optional<Pending> pending_;
  std::shared_ptr<BurstClock> clock_ = systemBurstClock();
  // Counts the long presses started and stopped; a due call acts only while its own is the last.
  quint64 longPressTurn_ = 0;
  std::optional<int> dragIndex_;
  std::unique_ptr<Drag> drag_;
  int insertIndex_ = 0;
  std::optional<int> mergeTarget_;
  std::optional<QPointF> finalDropPosition_;
  QTimer autoScroll_;
  HighlightLayer* highlightLayer_;
  QPointer<QWidget> port_;
  bool watching_ = false;
  bool laying_ = false;
};
