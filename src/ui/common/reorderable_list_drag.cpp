// The drag of DragSortList: lifting a row, the gaps that open under it, merging onto a row, the drop and the
// scrolling at the edges.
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
#include "ui/common/reorderable_list.h"
#include "ui/common/reorderable_list_parts.h"
#include "utils/log.h"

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
      tenvo::log(QStringLiteral("drag end: %1").arg(tenvo::exceptionText(e)));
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
