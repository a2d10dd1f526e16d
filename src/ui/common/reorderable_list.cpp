/*
 * Keeps the rows of a vertical list built, placed and watched for presses that may become drags.
 * Setting rows sums their heights into prefix_, from which the visible range and each row's
 * resting place follow; layoutItems then builds what is in view and places it, adding gap offsets
 * and highlight scale. Views that leave the range wait in spare_ until bind offers them to another
 * row. A press becomes pending_ and turns into drag_ through movement or a long press, while an
 * application-wide event filter feeds pointerMove and pointerUp.
 */
#include "ui/common/reorderable_list.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "ui/common/app_theme.h"
#include "ui/common/reorderable_list_parts.h"
#include "utils/log.h"

DragSortList::~DragSortList() {
  // Ends the application-wide filter, then deletes the floating copy, which is made over the
  // window and so needs its own clean-up here.
  watchPointer(false);
  if (drag_ && drag_->proxy) delete drag_->proxy.data();
}

DragSortList::DragSortList(DragSortCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), highlightLayer_(new HighlightLayer(this)) {
  setObjectName(QStringLiteral("DragSortList"));
  // a scroll area keeps it as tall as its rows, so that it scrolls instead of clipping them
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // prefix_ holds count() + 1 entries even for an empty list, so back() and the search in rowAt
  // have something to read.
  prefix_.assign(1, 0.0);
  autoScroll_.setInterval(16);
  connect(&autoScroll_, &QTimer::timeout, this, [this] { autoScrollTick(); });
  if (parent) {
    port_ = parent;
    port_->installEventFilter(this);
  }
}

DragSortList* DragSortList::maybeOf(const QWidget* widget) {
  // Starts at the parent, so a list passed in finds the list around it and not itself.
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* list = dynamic_cast<DragSortList*>(w)) return list;
  }
  return nullptr;
}

QWidget* DragSortList::item(int index) const {
  const auto it = built_.find(index);
  // Null also covers a row whose view was destroyed elsewhere, since the entry holds a QPointer.
  return it == built_.end() ? nullptr : it->second.widget.data();
}

int DragSortList::indexOf(const QWidget* item) const {
  if (!item) return -1;
  for (const auto& [index, b] : built_) {
    if (b.widget == item) return index;
  }
  return -1;
}

std::vector<int> DragSortList::builtRows() const {
  std::vector<int> rows;
  rows.reserve(built_.size());
  for (const auto& [index, b] : built_) {
    if (b.widget) rows.push_back(index);
  }
  return rows;
}

void DragSortList::setItems(std::vector<QWidget*> widgets) {
  for (QWidget* w : widgets) {
    if (!w) throw std::invalid_argument("DragSortList: an item without a view");
  }
  // The three functions below share this one vector. Its QPointers turn null when a view is
  // destroyed, so extent then answers 0 instead of touching a dead widget.
  auto views = std::make_shared<std::vector<QPointer<QWidget>>>(widgets.begin(), widgets.end());
  DragSortRows rows;
  rows.count = int(widgets.size());
  rows.extent = [views](int i) { return (*views)[size_t(i)] ? (*views)[size_t(i)]->sizeHint().height() : 0; };
  rows.build = [views](int i, QWidget*) { return (*views)[size_t(i)].data(); };
  // The view itself is the key, so the same widget given at another index is recognised and kept.
  rows.key = [views](int i) { return static_cast<const void*>((*views)[size_t(i)].data()); };
  for (QWidget* w : widgets) rows.width = std::max(rows.width, w->sizeHint().width());
  setRowsKeeping(std::move(rows), true);
}

void DragSortList::setRows(DragSortRows rows) { setRowsKeeping(std::move(rows), false); }

void DragSortList::setRowsKeeping(DragSortRows rows, bool buildAll) {
  if (rows.count < 0 || !rows.build) throw std::invalid_argument("DragSortList: rows without a count or views");
  if (rows.count != count()) {
    // No relayout here: rows_ and prefix_ still describe the old set. With an unchanged count a
    // running drag goes on at the same index.
    if (drag_ || pending_) reset(false);
    // highlights belong to indices, which now stand for other rows
    for (auto& [index, h] : highlights_) {
      h->animation->stop();
      h->animation.release()->deleteLater();
      if (QWidget* w = item(index)) w->setPalette(QPalette());
    }
    highlights_.clear();
  }
  // the views built so far, by what they stand for: a row that stays gets its own back
  std::map<const void*, QWidget*> previous;
  for (auto& [index, b] : built_) {
    if (b.widget) previous[b.key] = b.widget;
  }
  built_.clear();
  rows_ = std::move(rows);
  buildAll_ = buildAll;
  prefix_.assign(size_t(rows_.count) + 1, 0.0);
  for (int i = 0; i < rows_.count; ++i) {
    const int extent = rows_.extent ? rows_.extent(i) : 0;
    // Running sum of the heights, negative ones counted as 0: heights 40, 0 and 60 give 0, 40, 40,
    // 100.
    prefix_[size_t(i) + 1] = prefix_[size_t(i)] + std::max(0, extent);
  }
  const auto [first, last] = visibleRange();
  std::vector<int> wanted;
  for (int i = first; i < last; ++i) wanted.push_back(i);
  // The dragged row keeps its view even when it is scrolled out of range, because that view may
  // hold the pointer.
  if (dragIndex_ && (*dragIndex_ < first || *dragIndex_ >= last)) wanted.push_back(*dragIndex_);
  for (const int i : wanted) {
    QWidget* own = nullptr;
    if (auto it = previous.find(keyOf(i)); it != previous.end()) {
      own = it->second;
      // Taken out of the map, so that what remains after the loop are the views no wanted row
      // claimed.
      previous.erase(it);
    }
    bind(i, own);
  }
  for (auto& [key, w] : previous) {
    if (buildAll_) {
      // items of a replaced set that are not in the new one
      w->deleteLater();
    } else {
      retire(w);
    }
  }
  highlightLayer_->raise();
  updateGeometry();
  layoutItems();
}

const void* DragSortList::keyOf(int index) const {
  return rows_.key ? rows_.key(index) : reinterpret_cast<const void*>(std::intptr_t(index));
}

// Half-open range. Scrolling moves the list up inside port_, so y() of -300 with a port 200 high
// means 300 to 500 in list coordinates. With enough rows of 40 that is rows 7 to 12, and the
// margin of 4 widens it to 3 up to, but not including, 17.
std::pair<int, int> DragSortList::visibleRange() const {
  if (buildAll_) return {0, count()};
  double top = 0, bottom = height();
  if (port_) {
    top = -y();
    bottom = top + port_->height();
  }
  const int first = std::max(0, rowAt(top) - kMarginRows);
  const int last = std::min(count(), rowAt(bottom) + 1 + kMarginRows);
  return {first, std::max(first, last)};
}

int DragSortList::rowAt(double y) const {
  // Searches the row bottoms at rest, without gap offsets, for the first one strictly greater than
  // y. With two rows of 40, y = 40 gives row 1 and y = 80 gives 2, which is count().
  const auto it = std::upper_bound(prefix_.begin() + 1, prefix_.end(), y);
  return int(it - (prefix_.begin() + 1));
}

void DragSortList::bind(int index, QWidget* candidate) {
  if (!candidate && !buildAll_) {
    // Spares destroyed in the meantime read as null and are skipped.
    while (!spare_.empty() && !candidate) {
      candidate = spare_.back();
      spare_.pop_back();
    }
  }
  QWidget* w = rows_.build(index, candidate);
  // The source made another view instead of reusing the one offered, so that one goes back to the
  // spares. This comes before the null check, so it is kept even when that throws.
  if (candidate && w != candidate) retire(candidate);
  if (!w) throw std::invalid_argument("DragSortList: an item without a view");
  // a view that served a highlighted row is tinted
  if (w->testAttribute(Qt::WA_SetPalette) && !highlights_.count(index)) w->setPalette(QPalette());
  if (w->parentWidget() != this) w->setParent(this);
  // Needed after setParent, which hides a widget, and for a spare that retire has hidden.
  w->show();
  built_[index] = Built{w, keyOf(index)};
}

void DragSortList::retire(QWidget* w) {
  if (!w) return;
  w->hide();
  spare_.push_back(w);
}

// Retires the rows out of range before building the missing ones, so that views just freed can
// serve the rows coming in.
void DragSortList::buildVisible() {
  const auto [first, last] = visibleRange();
  const bool keepDragged = dragIndex_.has_value();
  for (auto it = built_.begin(); it != built_.end();) {
    const int i = it->first;
    if ((i < first || i >= last) && !(keepDragged && i == *dragIndex_)) {
      retire(it->second.widget);
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  for (int i = first; i < last; ++i) {
    const auto it = built_.find(i);
    if (it == built_.end() || !it->second.widget) bind(i, nullptr);
  }
}

double DragSortList::extentOf(int index) const {
  if (index < 0 || index >= count()) return 0.0;
  return prefix_[size_t(index) + 1] - prefix_[size_t(index)];
}

// Rows below the dragged one close up by its height: with rows of 40 and row 1 dragged, row 3
// rests at 80 instead of 120. An index of count() gives the end of the list, which dragEnd needs
// when the gap is last.
double DragSortList::baseY(int index) const {
  if (index <= 0) return 0.0;
  const int i = std::min(index, count());
  double y = prefix_[size_t(i)];
  if (drag_ && dragIndex_ && *dragIndex_ < i) y -= extentOf(*dragIndex_);
  return y;
}

double DragSortList::targetOffset(int index) const {
  if (!drag_ || !dragIndex_ || index == *dragIndex_) return 0.0;
  // The gap is opened by pushing down every row from insertIndex_ on. With row 1 of four 40 px
  // rows dragged and insertIndex_ 3, row 2 stands at 40 and row 3 at 80 + 40 = 120, leaving 80 to
  // 120 free.
  return index >= insertIndex_ ? drag_->extent : 0.0;
}

double DragSortList::drawnOffset(int index) const {
  const auto it = gaps_.find(index);
  if (it == gaps_.end() || !it->second->animation) return targetOffset(index);
  // The target is read anew each time, so a change of insertIndex_ alone would make the row jump.
  // computeTarget therefore records the drawn offsets first and restarts the animations from them.
  return lerp(it->second->start, targetOffset(index), easeInOut(value(it->second->animation.get())));
}

double DragSortList::highlightValue(int index) const {
  const auto it = highlights_.find(index);
  return it == highlights_.end() ? 0.0 : it->second->level();
}

QRectF DragSortList::itemDrawRect(int index) const {
  if (index < 0 || index >= count()) return {};
  const QWidget* w = item(index);
  const double extent = extentOf(index);
  const int hintW = w ? w->sizeHint().width() : rows_.width;
  const double width = hintW > 0 ? std::min<double>(hintW, this->width()) : this->width();
  QRectF r((this->width() - width) / 2, baseY(index) + drawnOffset(index), width, extent);
  const double h = highlightValue(index);
  if (h > 0) {
    // A full highlight enlarges the row by a fifth about its centre: 100 x 40 becomes 120 x 48.
    const double s = 1 + 0.2 * h;
    const QPointF c = r.center();
    r = QRectF(c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s);
  }
  return r;
}

void DragSortList::placeRow(int index, QWidget* w) {
  if (drag_ && dragIndex_ && index == *dragIndex_) {
    // drawn as nothing; it stays shown, so the pointer it holds keeps reaching it
    w->setGeometry(QRect(QPoint(0, -100000), w->size()));
    return;
  }
  QRectF r = itemDrawRect(index);
  const double h = highlightValue(index);
  if (h > 0) {
    // the enlarged copy is drawn by the highlight layer; the item keeps its own size beneath it
    const double s = 1 + 0.2 * h;
    const QPointF c = r.center();
    r = QRectF(c.x() - r.width() / s / 2, c.y() - r.height() / s / 2, r.width() / s, r.height() / s);
  }
  w->setGeometry(r.toRect());
}

void DragSortList::layoutItems() {
  // building a row may move or resize views, which asks for another layout
  if (laying_) return;
  laying_ = true;
  try {
    buildVisible();
  } catch (...) {
    // Without this, a source that throws while building would leave the flag set and every later
    // layout would return at once.
    laying_ = false;
    throw;
  }
  for (const auto& [index, b] : built_) {
    if (b.widget) placeRow(index, b.widget);
  }
  laying_ = false;
  highlightLayer_->setGeometry(rect());
  highlightLayer_->raise();
  highlightLayer_->update();
}

QSize DragSortList::sizeHint() const { return QSize(rows_.width, int(std::ceil(prefix_.back()))); }

void DragSortList::resizeEvent(QResizeEvent*) { layoutItems(); }

void DragSortList::moveEvent(QMoveEvent*) {
  // scrolled: other rows come into view
  if (!buildAll_) layoutItems();
}

bool DragSortList::event(QEvent* event) {
  // QScrollArea::setWidget moves the list into its viewport, so port_ becomes that viewport and
  // its height bounds the rows in view. The filter has to move along to hear its resizes.
  if (event->type() == QEvent::ParentChange) {
    if (port_) port_->removeEventFilter(this);
    port_ = parentWidget();
    if (port_) port_->installEventFilter(this);
  }
  return QWidget::event(event);
}

QScrollArea* DragSortList::scrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  }
  return nullptr;
}

// In global coordinates: the pointer's position less the point at which the row was grabbed.
QPointF DragSortList::copyTopLeft() const { return drag_ ? drag_->dragPosition - drag_->dragOffset : QPointF(); }

double DragSortList::highlight(int index) const {
  if (index < 0 || index >= count()) return 0;
  return highlightValue(index);
}

QWidget* DragSortList::floatingCopy() const { return drag_ ? drag_->proxy.data() : nullptr; }

void DragSortList::startItemDragReorder(int index, QPointF globalPos, StartMode mode) {
  if (drag_) {
    cancelReorder();
  } else if (pending_) {
    stopLongPress();
    pending_.reset();
  }
  // Checked after the cancel above, so a running drag is already dropped when this throws.
  if (!item(index)) throw std::out_of_range("Attempting to start a drag on a non-visible item");
  dragIndex_ = index;
  pending_ = Pending{index, mode, globalPos, globalPos};
  if (mode != StartMode::onMove) startLongPress();
  watchPointer(true);
}

void DragSortList::startLongPress() {
  const quint64 turn = ++longPressTurn_;
  clock_->callAfter(kLongPressMs, [list = QPointer<DragSortList>(this), turn] {
    // A press started as turn 5 and released moves the counter to 6, so its late call finds
    // another number and returns. The QPointer covers a list destroyed while waiting.
    if (!list || list->longPressTurn_ != turn) return;
    if (list->pending_ && list->pending_->mode != StartMode::onMove && !list->drag_)
      list->dragStart(list->pending_->lastPos);
  });
}

void DragSortList::watchPointer(bool on) {
  // Repeated calls change nothing, and without an application object there is nothing to install
  // on or remove from.
  if (on == watching_ || !qApp) return;
  watching_ = on;
  if (on) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool DragSortList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == port_ && event->type() == QEvent::Resize && !buildAll_) layoutItems();
  // An application filter also sees the mouse events sent to window objects; taking only those of
  // widgets avoids acting on the same move at both levels.
  if (watching_ && watched->isWidgetType()) {
    switch (event->type()) {
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->buttons() & Qt::LeftButton) return pointerMove(m->globalPosition());
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) return pointerUp(m->globalPosition());
        break;
      }
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool DragSortList::pointerMove(QPointF globalPos) {
  if (drag_) {
    // Once the drop has begun or the owner is being asked, moves are still swallowed but no longer
    // shift the copy.
    if (!drag_->dropping && !finalDropPosition_) dragUpdate(globalPos);
    return true;
  }
  if (!pending_) return false;
  pending_->lastPos = globalPos;
  const double slop = QApplication::startDragDistance();
  // Horizontal and vertical distance are added: with a drag distance of 10, a move by (6, 4) still
  // waits and (6, 5) goes on. False lets the pressed item have the event.
  if ((globalPos - pending_->pressPos).manhattanLength() <= slop) return false;
  if (pending_->mode != StartMode::onLongPress) {
    dragStart(globalPos);
    return true;
  }
  // moved before the long press: no drag from this press
  stopLongPress();
  pending_.reset();
  if (!drag_) dragIndex_.reset();
  watchPointer(false);
  return false;
}

bool DragSortList::pointerUp(QPointF) {
  if (drag_) {
    // dragEnd sets one of these two before it waits or returns, so a second release cannot start
    // another drop. The task is not awaited; the owner's answer may come long after this returns.
    if (!drag_->dropping && !finalDropPosition_) {
      auto end = dragEnd();
      Q_UNUSED(end);
    }
    return true;
  }
  if (pending_) {
    // Released before any drag began: the press is forgotten and false lets the item treat it as a
    // click.
    stopLongPress();
    pending_.reset();
    dragIndex_.reset();
    watchPointer(false);
  }
  return false;
}
