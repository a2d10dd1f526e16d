#include "ui/common/reorderable_list.h"

#include <QAction>
#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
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

struct DragSortList::Item {
  QPointer<QWidget> widget;
  double startOffset = 0;
  double targetOffset = 0;
  std::unique_ptr<QVariantAnimation> gap;        // none at rest
  std::unique_ptr<QVariantAnimation> highlight;  // made at the first highlight, kept
  QPixmap highlightPicture;
  bool dragging = false;

  double drawnOffset() const {
    if (!gap) return targetOffset;
    return lerp(startOffset, targetOffset, easeInOut(value(gap.get())));
  }
  double highlightValue() const { return highlight ? easeInOut(value(highlight.get())) : 0.0; }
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
    for (int i = 0; i < list_->count(); ++i) {
      const Item& item = *list_->items_[size_t(i)];
      if (item.highlightValue() <= 0 || item.highlightPicture.isNull() || item.dragging) continue;
      const QPixmap& pm = item.highlightPicture;
      p.drawPixmap(list_->itemDrawRect(i), pm, pm.rect());
    }
  }

 private:
  DragSortList* list_;
};

DragSortList::DragSortList(DragSortCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), highlightLayer_(new HighlightLayer(this)) {
  setObjectName(QStringLiteral("DragSortList"));
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    if (pending_ && pending_->mode != StartMode::onMove && !drag_) dragStart(pending_->lastPos);
  });
  autoScroll_.setInterval(16);
  connect(&autoScroll_, &QTimer::timeout, this, [this] { autoScrollTick(); });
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
  if (index < 0 || index >= count()) return nullptr;
  return items_[size_t(index)]->widget;
}

int DragSortList::indexOf(const QWidget* item) const {
  for (int i = 0; i < count(); ++i) {
    if (items_[size_t(i)]->widget == item) return i;
  }
  return -1;
}

void DragSortList::setItems(std::vector<QWidget*> widgets) {
  if (int(widgets.size()) != count() && (drag_ || pending_)) cancelReorder();
  std::vector<std::unique_ptr<Item>> old = std::move(items_);
  items_.clear();
  for (QWidget* w : widgets) {
    if (!w) throw std::invalid_argument("DragSortList: an item without a view");
    auto item = std::make_unique<Item>();
    // an item that stays keeps its animations
    for (auto& o : old) {
      if (o && o->widget == w) {
        item = std::move(o);
        break;
      }
    }
    item->widget = w;
    if (w->parentWidget() != this) w->setParent(this);
    w->show();
    items_.push_back(std::move(item));
  }
  for (auto& o : old) {
    if (o && o->widget) o->widget->deleteLater();
  }
  if (dragIndex_) {
    for (int i = 0; i < count(); ++i) items_[size_t(i)]->dragging = i == *dragIndex_;
  }
  highlightLayer_->raise();
  updateGeometry();
  layoutItems();
}

double DragSortList::extentOf(int index) const {
  const QWidget* w = item(index);
  return w ? std::max(0, w->sizeHint().height()) : 0.0;
}

double DragSortList::baseY(int index) const {
  double y = 0;
  for (int j = 0; j < index && j < count(); ++j) {
    if (dragIndex_ && drag_ && j == *dragIndex_) continue;
    y += extentOf(j);
  }
  return y;
}

double DragSortList::targetOffset(int index) const { return items_[size_t(index)]->targetOffset; }

double DragSortList::drawnOffset(int index) const { return items_[size_t(index)]->drawnOffset(); }

QRectF DragSortList::itemDrawRect(int index) const {
  if (index < 0 || index >= count()) return {};
  const QWidget* w = item(index);
  const double extent = extentOf(index);
  const int hintW = w->sizeHint().width();
  const double width = hintW > 0 ? std::min<double>(hintW, this->width()) : this->width();
  QRectF r((this->width() - width) / 2, baseY(index) + drawnOffset(index), width, extent);
  const double h = items_[size_t(index)]->highlightValue();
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

void DragSortList::layoutItems() {
  for (int i = 0; i < count(); ++i) {
    QWidget* w = item(i);
    if (!w) continue;
    if (drag_ && dragIndex_ && i == *dragIndex_) {
      // drawn as nothing; it stays shown, so the pointer it holds keeps reaching it
      w->setGeometry(QRect(QPoint(0, -100000), w->size()));
      continue;
    }
    QRectF r = itemDrawRect(i);
    const double h = items_[size_t(i)]->highlightValue();
    if (h > 0) {
      // the enlarged copy is drawn by the highlight layer; the item keeps its own size beneath it
      const double s = 1 + 0.2 * h;
      const QPointF c = r.center();
      r = QRectF(c.x() - r.width() / s / 2, c.y() - r.height() / s / 2, r.width() / s, r.height() / s);
    }
    w->setGeometry(r.toRect());
  }
  highlightLayer_->setGeometry(rect());
  highlightLayer_->raise();
  highlightLayer_->update();
}

QSize DragSortList::sizeHint() const {
  double h = 0;
  int w = 0;
  for (int i = 0; i < count(); ++i) {
    h += extentOf(i);
    if (const QWidget* item = this->item(i)) w = std::max(w, item->sizeHint().width());
  }
  return QSize(w, int(std::ceil(h)));
}

void DragSortList::resizeEvent(QResizeEvent*) { layoutItems(); }

QScrollArea* DragSortList::scrollArea() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  }
  return nullptr;
}

QPointF DragSortList::copyTopLeft() const { return drag_ ? drag_->dragPosition - drag_->dragOffset : QPointF(); }

double DragSortList::highlight(int index) const {
  if (index < 0 || index >= count()) return 0;
  return items_[size_t(index)]->highlightValue();
}

double DragSortList::liftValue() const { return drag_ ? value(drag_->lift.get()) : 0.0; }

QWidget* DragSortList::floatingCopy() const { return drag_ ? drag_->proxy.data() : nullptr; }

// ---- starting

void DragSortList::startItemDragReorder(int index, QPointF globalPos, StartMode mode) {
  if (drag_) {
    cancelReorder();
  } else if (pending_) {
    longPress_.stop();
    pending_.reset();
  }
  if (!item(index)) throw std::out_of_range("Attempting to start a drag on a non-visible item");
  dragIndex_ = index;
  pending_ = Pending{index, mode, globalPos, globalPos};
  if (mode != StartMode::onMove) longPress_.start();
  watchPointer(true);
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
  longPress_.stop();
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
    longPress_.stop();
    pending_.reset();
    dragIndex_.reset();
    watchPointer(false);
  }
  return false;
}

void DragSortList::dragStart(QPointF globalPos) {
  if (!pending_ || !item(pending_->index)) return;
  longPress_.stop();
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
  // the item is drawn as nothing from now on
  items_[size_t(index)]->dragging = true;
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
  applyGapOffsets(false);
  layoutItems();
  autoScroll_.start();
  dragUpdate(globalPos);
}

// ---- dragging

void DragSortList::dragUpdate(QPointF globalPos) {
  if (!drag_) return;
  // moves count along the list's axis only
  drag_->dragPosition.setY(drag_->dragPosition.y() + (globalPos.y() - drag_->dragPosition.y()));
  computeTarget();
  if (drag_->proxy) static_cast<Proxy*>(drag_->proxy.data())->refresh();
}

void DragSortList::computeTarget() {
  if (!drag_ || !dragIndex_) return;
  const double E = drag_->extent;
  const double s = copyTopLeft().y();
  const double e = s + E;
  const int g = insertIndex_;
  int newIndex = g;
  std::optional<int> merge;
  for (int k = 0; k < count(); ++k) {
    if (k == *dragIndex_ || !item(k)) continue;
    const QRectF r = globalTargetRect(k);
    const double a = r.top(), b = r.bottom(), mid = a + (b - a) / 2;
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
  }
  if (newIndex != insertIndex_) {
    insertIndex_ = newIndex;
    applyGapOffsets(true);
  }
  if (merge != mergeTarget_) setMergeTarget(merge);
}

void DragSortList::applyGapOffsets(bool animate) {
  if (!drag_ || !dragIndex_) return;
  const double E = drag_->extent;
  for (int k = 0; k < count(); ++k) {
    if (k == *dragIndex_) continue;
    Item& it = *items_[size_t(k)];
    const double target = k >= insertIndex_ ? E : 0.0;
    if (target == it.targetOffset && (!animate || !it.gap)) continue;
    if (!animate) {
      it.gap.reset();
      it.startOffset = target;
      it.targetOffset = target;
      continue;
    }
    const double current = it.drawnOffset();
    it.startOffset = current;
    it.targetOffset = target;
    it.gap = makeAnimation(kGapMs);
    QVariantAnimation* anim = it.gap.get();
    connect(anim, &QVariantAnimation::valueChanged, this, [this] { layoutItems(); });
    connect(anim, &QAbstractAnimation::finished, this, [this, k, anim] {
      if (k >= count()) return;
      Item& done = *items_[size_t(k)];
      if (done.gap.get() != anim) return;
      done.startOffset = done.targetOffset;
      done.gap.release()->deleteLater();
      layoutItems();
    });
    anim->start();
  }
  layoutItems();
}

void DragSortList::setMergeTarget(std::optional<int> target) {
  mergeTarget_ = target;
  if (drag_) runTowards(drag_->lift.get(), !target.has_value());
  for (int k = 0; k < count(); ++k) {
    if (dragIndex_ && k == *dragIndex_) continue;
    // items not highlighted yet are left alone until they first are
    if (target == k || items_[size_t(k)]->highlight) updateHighlight(k, target == k);
  }
}

void DragSortList::updateHighlight(int index, bool on) {
  Item& it = *items_[size_t(index)];
  if (!it.highlight) {
    it.highlight = makeAnimation(kHighlightMs);
    QVariantAnimation* anim = it.highlight.get();
    QPointer<QWidget> w = it.widget;
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim, w] {
      const int k = indexOf(w);
      if (k < 0 || !w) return;
      Item& item = *items_[size_t(k)];
      if (item.highlight.get() != anim) return;
      const double h = item.highlightValue();
      if (h > 0) {
        // the item's background colour turns towards the inverse primary
        const AppColorScheme& c = AppTheme::colors();
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, blend(c.background, c.inversePrimary, h));
        w->setPalette(pal);
        item.highlightPicture = w->grab();
      } else {
        w->setPalette(QPalette());
        item.highlightPicture = QPixmap();
      }
      layoutItems();
    });
  }
  runTowards(it.highlight.get(), on);
}

// ---- ending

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
  for (int k = 0; k < count(); ++k) {
    if (k != index && items_[size_t(k)]->highlight) updateHighlight(k, false);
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

void DragSortList::reset() {
  watchPointer(false);
  longPress_.stop();
  pending_.reset();
  autoScroll_.stop();
  if (dragIndex_ && *dragIndex_ < count()) items_[size_t(*dragIndex_)]->dragging = false;
  dragIndex_.reset();
  if (drag_) {
    if (drag_->proxy) drag_->proxy->deleteLater();
    drag_->lift->stop();
    // disposed later: the reset may run inside one of the animation's own signals
    drag_->lift.release()->deleteLater();
    drag_.reset();
  }
  for (auto& it : items_) {
    if (it->gap) {
      it->gap->stop();
      it->gap.release()->deleteLater();
    }
    it->startOffset = 0;
    it->targetOffset = 0;
  }
  mergeTarget_.reset();
  finalDropPosition_.reset();
  insertIndex_ = 0;
  layoutItems();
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

// ---- list view

DragSortListView::DragSortListView(DragSortCallbacks callbacks, QWidget* parent)
    : QScrollArea(parent), callbacks_(std::move(callbacks)) {
  setObjectName(QStringLiteral("DragSortListView"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  list_ = new DragSortList(callbacks_);
  list_->setAutoFillBackground(false);
  setWidget(list_);
}

void DragSortListView::setChildren(std::vector<QWidget*> children) {
  for (QWidget* child : children) {
    if (!child) throw std::invalid_argument("DragSortListView: a child without a view");
  }
  list_->setItems(children);
  for (QWidget* child : children) addMoveActions(child);
  updateGeometry();
}

void DragSortListView::addMoveActions(QWidget* child) {
  for (QAction* a : child->actions()) {
    if (a->property("dragSortMove").toBool()) {
      child->removeAction(a);
      a->deleteLater();
    }
  }
  struct Move {
    const char* text;
    QKeySequence keys;
    int kind;  // 0 start, 1 up, 2 down, 3 end
  };
  const Move moves[] = {
      {QT_TRANSLATE_NOOP("DragSortList", "Move to the start"), QKeySequence(Qt::ALT | Qt::Key_Home), 0},
      {QT_TRANSLATE_NOOP("DragSortList", "Move up"), QKeySequence(Qt::ALT | Qt::Key_Up), 1},
      {QT_TRANSLATE_NOOP("DragSortList", "Move down"), QKeySequence(Qt::ALT | Qt::Key_Down), 2},
      {QT_TRANSLATE_NOOP("DragSortList", "Move to the end"), QKeySequence(Qt::ALT | Qt::Key_End), 3},
  };
  QPointer<QWidget> target(child);
  for (const Move& m : moves) {
    auto* action = new QAction(QCoreApplication::translate("DragSortList", m.text), child);
    action->setProperty("dragSortMove", true);
    action->setShortcut(m.keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const int kind = m.kind;
    connect(action, &QAction::triggered, this, [this, target, kind] {
      const int i = list_->indexOf(target);
      const int n = list_->count();
      if (i < 0 || !callbacks_.onReorder) return;
      int to = i;
      if (kind == 0 && i > 0) to = 0;
      if (kind == 1 && i > 0) to = i - 1;
      if (kind == 2 && i < n - 1) to = i + 2;
      if (kind == 3 && i < n - 1) to = n;
      if (to != i) callbacks_.onReorder(i, to);
    });
    child->addAction(action);
  }
}

QSize DragSortListView::sizeHint() const {
  const QSize inner = list_->sizeHint();
  const QMargins m = contentsMargins();
  return QSize(inner.width() + m.left() + m.right(), inner.height() + m.top() + m.bottom());
}

QSize DragSortListView::minimumSizeHint() const { return QSize(sizeHint().width(), 0); }

// ---- start listeners

DragSortStartListener::DragSortStartListener(QWidget* child, int index, bool enabled, QWidget* parent)
    : DragSortStartListener(child, index, enabled, DragSortList::StartMode::onMove, parent) {}

DragSortStartListener::DragSortStartListener(QWidget* child, int index, bool enabled, DragSortList::StartMode mode,
                                             QWidget* parent)
    : QWidget(parent), child_(child), index_(index), enabled_(enabled), mode_(mode) {
  if (!child) throw std::invalid_argument("DragSortStartListener: no child");
  child->setParent(this);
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
      DragSortList* list = DragSortList::maybeOf(this);
      if (!list) break;
      // only a finger waits for the long press
      const bool touch = m->pointingDevice() && m->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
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

DragSortDelayedStartListener::DragSortDelayedStartListener(QWidget* child, int index, bool enabled, QWidget* parent)
    : DragSortStartListener(child, index, enabled, DragSortList::StartMode::onLongPress, parent) {}
