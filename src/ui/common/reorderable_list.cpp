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
#include "utils/log.h"

namespace {

double easeInOut(double t) { return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(std::clamp(t, 0.0, 1.0)); }
double easeOut(double t) { return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0)); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }
QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(lerp(a.redF(), b.redF(), t)), float(lerp(a.greenF(), b.greenF(), t)),
                          float(lerp(a.blueF(), b.blueF(), t)), float(lerp(a.alphaF(), b.alphaF(), t)));
}

double value(const QVariantAnimation* animation) { return animation ? animation->currentValue().toDouble() : 0.0; }

std::unique_ptr<QVariantAnimation> makeAnimation(int ms) {
  auto a = std::make_unique<QVariantAnimation>();
  a->setStartValue(0.0);
  a->setEndValue(1.0);
  a->setDuration(ms);
  return a;
}

// Runs the animation towards 1 (forward) or 0 (backward) from where it stands.
void runTowards(QVariantAnimation* a, bool forward) {
  const double v = value(a);
  const auto dir = forward ? QAbstractAnimation::Forward : QAbstractAnimation::Backward;
  if (a->state() == QAbstractAnimation::Running && a->direction() == dir) return;
  if ((forward && v >= 1.0) || (!forward && v <= 0.0)) {
    a->stop();
    return;
  }
  a->stop();
  a->setDirection(dir);
  a->start();
  a->setCurrentTime(int(std::lround(v * a->duration())));
}

}  // namespace

struct DragSortList::Gap {
  double start = 0;
  std::unique_ptr<QVariantAnimation> animation;
};

struct DragSortList::Highlight {
  std::unique_ptr<QVariantAnimation> animation = makeAnimation(kHighlightMs);
  QPixmap picture;
  double level() const { return easeInOut(value(animation.get())); }
};

struct DragSortList::Drag {
  int index = 0;
  QPointF dragPosition;  // global pointer position
  QPointF dragOffset;    // pointer inside the item at the start
  QSizeF itemSize;
  double extent = 0;
  QPixmap picture;
  std::unique_ptr<QVariantAnimation> lift = makeAnimation(kLiftMs);
  bool dropping = false;
  QPointer<QWidget> proxy;
};

// The floating copy: a window-sized, input-transparent view that draws the dragged item where it floats.
class DragSortList::Proxy : public QWidget {
 public:
  Proxy(DragSortList* list, QWidget* window) : QWidget(window), list_(list) {
    setObjectName(QStringLiteral("DragSortProxy"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
    show();
    raise();
  }

  // Where the copy is drawn, in this view's coordinates, before decoration.
  QRectF place() const {
    const Drag* d = list_->drag_.get();
    if (!d) return {};
    const QPointF origin = mapToGlobal(QPointF(0, 0));
    QPointF topLeft = list_->copyTopLeft() - origin;
    if (list_->finalDropPosition_) {
      topLeft = lerp(*list_->finalDropPosition_ - origin, topLeft, easeOut(value(d->lift.get())));
    }
    return QRectF(topLeft, d->itemSize);
  }

  void refresh() {
    const QRectF now = place();
    // the decoration may draw beyond the item (a lift grows it): repaint a generous margin
    const QRect dirty = drawn_.united(now).toAlignedRect().adjusted(-40, -40, 40, 40);
    drawn_ = now;
    if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    update(dirty);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Drag* d = list_->drag_.get();
    if (!d) return;
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF rect = place();
    const double lift = value(d->lift.get());
    const auto& decorate = list_->callbacks_.proxyDecorator;
    if (!decorate || !decorate(p, d->picture, rect, d->index, lift)) p.drawPixmap(rect, d->picture, d->picture.rect());
  }

 private:
  DragSortList* list_;
  QRectF drawn_;
};

// Draws the merge-target highlights over the items: each highlighted item enlarged about its centre, in its
// tinted colours.
class DragSortList::HighlightLayer : public QWidget {
 public:
  explicit HighlightLayer(DragSortList* list) : QWidget(list), list_(list) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    for (const auto& [index, h] : list_->highlights_) {
      if (h->level() <= 0 || h->picture.isNull()) continue;
      if (list_->drag_ && list_->dragIndex_ == index) continue;
      p.drawPixmap(list_->itemDrawRect(index), h->picture, h->picture.rect());
    }
  }

 private:
  DragSortList* list_;
};

DragSortList::DragSortList(DragSortCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), highlightLayer_(new HighlightLayer(this)) {
  setObjectName(QStringLiteral("DragSortList"));
  // a scroll area keeps it as tall as its rows, so that it scrolls instead of clipping them
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  prefix_.assign(1, 0.0);
  autoScroll_.setInterval(16);
  connect(&autoScroll_, &QTimer::timeout, this, [this] { autoScrollTick(); });
  if (parent) {
    port_ = parent;
    port_->installEventFilter(this);
  }
}

DragSortList::~DragSortList() {
  watchPointer(false);
  if (drag_ && drag_->proxy) delete drag_->proxy.data();
}

DragSortList* DragSortList::maybeOf(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* list = dynamic_cast<DragSortList*>(w)) return list;
  }
  return nullptr;
}

QWidget* DragSortList::item(int index) const {
  const auto it = built_.find(index);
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
  auto views = std::make_shared<std::vector<QPointer<QWidget>>>(widgets.begin(), widgets.end());
  DragSortRows rows;
  rows.count = int(widgets.size());
  rows.extent = [views](int i) { return (*views)[size_t(i)] ? (*views)[size_t(i)]->sizeHint().height() : 0; };
  rows.build = [views](int i, QWidget*) { return (*views)[size_t(i)].data(); };
  rows.key = [views](int i) { return static_cast<const void*>((*views)[size_t(i)].data()); };
  for (QWidget* w : widgets) rows.width = std::max(rows.width, w->sizeHint().width());
  setRowsKeeping(std::move(rows), true);
}

void DragSortList::setRows(DragSortRows rows) { setRowsKeeping(std::move(rows), false); }

void DragSortList::setRowsKeeping(DragSortRows rows, bool buildAll) {
  if (rows.count < 0 || !rows.build) throw std::invalid_argument("DragSortList: rows without a count or views");
  if (rows.count != count()) {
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
    prefix_[size_t(i) + 1] = prefix_[size_t(i)] + std::max(0, extent);
  }
  const auto [first, last] = visibleRange();
  std::vector<int> wanted;
  for (int i = first; i < last; ++i) wanted.push_back(i);
  if (dragIndex_ && (*dragIndex_ < first || *dragIndex_ >= last)) wanted.push_back(*dragIndex_);
  for (const int i : wanted) {
    QWidget* own = nullptr;
    if (auto it = previous.find(keyOf(i)); it != previous.end()) {
      own = it->second;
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
  const auto it = std::upper_bound(prefix_.begin() + 1, prefix_.end(), y);
  return int(it - (prefix_.begin() + 1));
}

void DragSortList::bind(int index, QWidget* candidate) {
  if (!candidate && !buildAll_) {
    while (!spare_.empty() && !candidate) {
      candidate = spare_.back();
      spare_.pop_back();
    }
  }
  QWidget* w = rows_.build(index, candidate);
  if (candidate && w != candidate) retire(candidate);
  if (!w) throw std::invalid_argument("DragSortList: an item without a view");
  // a view that served a highlighted row is tinted
  if (w->testAttribute(Qt::WA_SetPalette) && !highlights_.count(index)) w->setPalette(QPalette());
  if (w->parentWidget() != this) w->setParent(this);
  w->show();
  built_[index] = Built{w, keyOf(index)};
}

void DragSortList::retire(QWidget* w) {
  if (!w) return;
  w->hide();
  spare_.push_back(w);
}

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

double DragSortList::baseY(int index) const {
  if (index <= 0) return 0.0;
  const int i = std::min(index, count());
  double y = prefix_[size_t(i)];
  if (drag_ && dragIndex_ && *dragIndex_ < i) y -= extentOf(*dragIndex_);
  return y;
}

double DragSortList::targetOffset(int index) const {
  if (!drag_ || !dragIndex_ || index == *dragIndex_) return 0.0;
  return index >= insertIndex_ ? drag_->extent : 0.0;
}

double DragSortList::drawnOffset(int index) const {
  const auto it = gaps_.find(index);
  if (it == gaps_.end() || !it->second->animation) return targetOffset(index);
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
    const double s = 1 + 0.2 * h;
    const QPointF c = r.center();
    r = QRectF(c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s);
  }
  return r;
}

QRectF DragSortList::globalTargetRect(int index) const {
  const QWidget* w = item(index);
  const QPointF topLeft = mapToGlobal(QPointF(0, baseY(index) + targetOffset(index)));
  return QRectF(topLeft, QSizeF(w ? w->width() : width(), extentOf(index)));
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
  if (!item(index)) throw std::out_of_range("Attempting to start a drag on a non-visible item");
  dragIndex_ = index;
  pending_ = Pending{index, mode, globalPos, globalPos};
  if (mode != StartMode::onMove) startLongPress();
  watchPointer(true);
}

void DragSortList::startLongPress() {
  const quint64 turn = ++longPressTurn_;
  clock_->callAfter(kLongPressMs, [list = QPointer<DragSortList>(this), turn] {
    if (!list || list->longPressTurn_ != turn) return;
    if (list->pending_ && list->pending_->mode != StartMode::onMove && !list->drag_)
      list->dragStart(list->pending_->lastPos);
  });
}

void DragSortList::watchPointer(bool on) {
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
    if (!drag_->dropping && !finalDropPosition_) dragUpdate(globalPos);
    return true;
  }
  if (!pending_) return false;
  pending_->lastPos = globalPos;
  const double slop = QApplication::startDragDistance();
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
    if (!drag_->dropping && !finalDropPosition_) {
      auto end = dragEnd();
      Q_UNUSED(end);
    }
    return true;
  }
  if (pending_) {
    stopLongPress();
    pending_.reset();
    dragIndex_.reset();
    watchPointer(false);
  }
  return false;
}

void DragSortList::dragStart(QPointF globalPos) {
  if (!pending_ || !item(pending_->index)) return;
  stopLongPress();
  const int index = pending_->index;
  // the drag starts where the pointer went down; the movement since then follows as its first update
  const QPointF pressPos = pending_->pressPos;
  pending_.reset();
  QWidget* w = item(index);

  auto drag = std::make_unique<Drag>();
  drag->index = index;
  drag->dragPosition = pressPos;
  drag->dragOffset = pressPos - w->mapToGlobal(QPointF(0, 0));
  drag->itemSize = QSizeF(w->size());
  drag->extent = extentOf(index);
  drag->picture = w->grab();
  if (callbacks_.onReorderStart) callbacks_.onReorderStart(index);
  if (!item(index)) return;  // the owner rebuilt the list meanwhile

  insertIndex_ = index;
  mergeTarget_.reset();
  dragIndex_ = index;
  drag_ = std::move(drag);
  Drag* d = drag_.get();
  connect(d->lift.get(), &QVariantAnimation::valueChanged, this, [this] {
    if (drag_ && drag_->proxy) static_cast<Proxy*>(drag_->proxy.data())->refresh();
  });
  connect(d->lift.get(), &QAbstractAnimation::finished, this, [this] {
    if (drag_ && drag_->dropping && value(drag_->lift.get()) <= 0.0) dropCompleted();
  });
  d->lift->setDirection(QAbstractAnimation::Forward);
  d->lift->start();
  if (QWidget* top = window()) d->proxy = new Proxy(this, top);
  // the item is drawn as nothing from now on; the others take their gap offsets at once
  dropGaps();
  layoutItems();
  autoScroll_.start();
  dragUpdate(globalPos);
}

void DragSortList::dragUpdate(QPointF globalPos) {
  if (!drag_) return;
  // moves count along the list's axis only
  drag_->dragPosition.setY(drag_->dragPosition.y() + (globalPos.y() - drag_->dragPosition.y()));
  computeTarget();
  if (drag_->proxy) static_cast<Proxy*>(drag_->proxy.data())->refresh();
}

void DragSortList::computeTarget() {
  if (!drag_ || !dragIndex_) return;
  const int dragged = *dragIndex_;
  const double E = drag_->extent;
  const double s = copyTopLeft().y();
  const double e = s + E;
  const double origin = mapToGlobal(QPointF(0, 0)).y();
  const int g = insertIndex_;
  int newIndex = g;
  std::optional<int> merge;
  // Rows that end more than a gap above the copy only move the gap below them: the visit starts at the
  // first row that may reach the copy.
  const int first = rowAt(s - origin - E - 1);
  int lastAbove = first - 1;
  if (lastAbove == dragged) --lastAbove;
  if (lastAbove >= 0) newIndex = std::max(newIndex, lastAbove + 1);
  for (int k = first; k < count(); ++k) {
    if (k == dragged) continue;
    const double a = origin + baseY(k) + targetOffset(k), b = a + extentOf(k), mid = a + (b - a) / 2;
    if (k < g && s < a && a < e) {
      newIndex = k;
      break;
    }
    if (k >= g && s < b && b < e) {
      newIndex = k + 1;
      break;
    }
    if (a <= s && s <= mid) {
      merge = k;
      break;
    }
    if (mid <= e && e <= b) {
      merge = k;
      break;
    }
    if (s > b && newIndex < k + 1) {
      newIndex = k + 1;
    } else if (e < a && k < newIndex) {
      newIndex = k;
    }
    // the rows after this one lie wholly below the copy: none changes anything
    if (a > e) break;
  }
  if (newIndex != insertIndex_) {
    // where the rows that move stand now, before their targets change
    std::vector<std::pair<int, double>> moving;
    for (int k = std::min(g, newIndex); k < std::max(g, newIndex); ++k) {
      if (k != dragged) moving.emplace_back(k, drawnOffset(k));
    }
    for (const auto& [k, gap] : gaps_) {
      if (k < std::min(g, newIndex) || k >= std::max(g, newIndex)) moving.emplace_back(k, drawnOffset(k));
    }
    insertIndex_ = newIndex;
    for (const auto& [k, from] : moving) animateGap(k, from);
    layoutItems();
  }
  if (merge != mergeTarget_) setMergeTarget(merge);
}

void DragSortList::animateGap(int index, double from) {
  auto& gap = gaps_[index];
  if (!gap) gap = std::make_unique<Gap>();
  if (gap->animation) {
    gap->animation->stop();
    gap->animation.release()->deleteLater();
  }
  gap->start = from;
  gap->animation = makeAnimation(kGapMs);
  QVariantAnimation* anim = gap->animation.get();
  connect(anim, &QVariantAnimation::valueChanged, this, [this] { layoutItems(); });
  connect(anim, &QAbstractAnimation::finished, this, [this, index, anim] {
    const auto it = gaps_.find(index);
    if (it == gaps_.end() || it->second->animation.get() != anim) return;
    it->second->animation.release()->deleteLater();
    gaps_.erase(it);
    layoutItems();
  });
  anim->start();
}

void DragSortList::dropGaps() {
  for (auto& [index, gap] : gaps_) {
    if (!gap->animation) continue;
    gap->animation->stop();
    // disposed later: this may run inside one of the animation's own signals
    gap->animation.release()->deleteLater();
  }
  gaps_.clear();
}

void DragSortList::setMergeTarget(std::optional<int> target) {
  mergeTarget_ = target;
  if (drag_) runTowards(drag_->lift.get(), !target.has_value());
  const bool isDragged = target && dragIndex_ && *target == *dragIndex_;
  if (target && !isDragged) updateHighlight(*target, true);
  // items not highlighted yet are left alone until they first are
  for (const auto& [k, h] : highlights_) {
    if (k != target && !(dragIndex_ && k == *dragIndex_)) updateHighlight(k, false);
  }
}

void DragSortList::updateHighlight(int index, bool on) {
  auto& slot = highlights_[index];
  if (!slot) {
    slot = std::make_unique<Highlight>();
    QVariantAnimation* anim = slot->animation.get();
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim, index] {
      const auto it = highlights_.find(index);
      if (it == highlights_.end() || it->second->animation.get() != anim) return;
      Highlight& h = *it->second;
      const double level = h.level();
      if (QWidget* w = item(index)) {
        if (level > 0) {
          // the item's background colour turns towards the inverse primary
          const AppColorScheme& c = AppTheme::colors();
          QPalette pal = w->palette();
          pal.setColor(QPalette::Window, blend(c.background, c.inversePrimary, level));
          w->setPalette(pal);
          h.picture = w->grab();
        } else {
          w->setPalette(QPalette());
          h.picture = QPixmap();
        }
      }
      layoutItems();
    });
  }
  runTowards(slot->animation.get(), on);
}

QCoro::Task<void> DragSortList::dragEnd() {
  if (!drag_ || !dragIndex_) co_return;
  autoScroll_.stop();
  Drag* d = drag_.get();
  const QPointer<DragSortList> alive(this);
  const int index = *dragIndex_;
  const std::optional<int> merge = mergeTarget_;
  // parks the copy: later pointer input no longer moves it
  finalDropPosition_.reset();
  d->dropping = false;
  DragItemEndActions action = DragItemEndActions::continueAnimation;
  // the pointer is free while the owner decides: a menu it shows takes the clicks
  watchPointer(false);
  if (callbacks_.onDragEnd) {
    // blocks further moves while the owner decides
    finalDropPosition_ = copyTopLeft();
    try {
      auto ask = callbacks_.onDragEnd(index, merge, copyTopLeft());
      action = co_await std::move(ask);
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("drag end: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!alive) co_return;
    // the drag was cancelled while the owner decided
    if (drag_.get() != d) co_return;
  }
  for (const auto& [k, h] : highlights_) {
    if (k != index) updateHighlight(k, false);
  }
  mergeTarget_.reset();
  const int g = insertIndex_;
  finalDropPosition_ = mapToGlobal(QPointF((width() - d->itemSize.width()) / 2, baseY(g)));
  if (action == DragItemEndActions::continueAnimation) {
    d->dropping = true;
    d->lift->stop();
    d->lift->setDirection(QAbstractAnimation::Backward);
    d->lift->start();
    d->lift->setCurrentTime(d->lift->duration());
  }
}

void DragSortList::dropCompleted() {
  if (!drag_ || !dragIndex_) return;
  const int from = *dragIndex_, to = insertIndex_;
  auto onReorder = callbacks_.onReorder;
  reset();
  if (from != to && onReorder) onReorder(from, to);
}

void DragSortList::cancelReorder() { reset(); }

void DragSortList::reset(bool relayout) {
  watchPointer(false);
  stopLongPress();
  pending_.reset();
  autoScroll_.stop();
  dragIndex_.reset();
  if (drag_) {
    if (drag_->proxy) drag_->proxy->deleteLater();
    drag_->lift->stop();
    // disposed later: the reset may run inside one of the animation's own signals
    drag_->lift.release()->deleteLater();
    drag_.reset();
  }
  dropGaps();
  mergeTarget_.reset();
  finalDropPosition_.reset();
  insertIndex_ = 0;
  if (relayout) layoutItems();
}

void DragSortList::autoScrollTick() {
  if (!drag_ || drag_->dropping || finalDropPosition_) return;
  QScrollArea* area = scrollArea();
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  const QWidget* port = area->viewport();
  const double top = port->mapToGlobal(QPointF(0, 0)).y();
  const double bottom = top + port->height();
  const double s = copyTopLeft().y(), e = s + drag_->itemSize.height();
  int step = 0;
  if (s < top && bar->value() > bar->minimum()) step = -int(std::clamp((top - s) / 2, 2.0, 20.0));
  if (e > bottom && bar->value() < bar->maximum()) step = int(std::clamp((e - bottom) / 2, 2.0, 20.0));
  if (step == 0) return;
  bar->setValue(bar->value() + step);
  computeTarget();
}
