#pragma once
// The pieces of DragSortList that its two source files share: the easing helpers and the nested types (the
// animated gaps and highlights, the drag, the floating copy and the highlight layer). Private to those files.

#include <QEasingCurve>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/common/reorderable_list.h"

namespace drag_sort_parts {

inline double easeInOut(double t) {
  return QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(std::clamp(t, 0.0, 1.0));
}
inline double easeOut(double t) {
  return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0));
}
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

inline QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(lerp(a.redF(), b.redF(), t)), float(lerp(a.greenF(), b.greenF(), t)),
                          float(lerp(a.blueF(), b.blueF(), t)), float(lerp(a.alphaF(), b.alphaF(), t)));
}

inline double value(const QVariantAnimation* animation) {
  return animation ? animation->currentValue().toDouble() : 0.0;
}

inline std::unique_ptr<QVariantAnimation> makeAnimation(int ms) {
  auto a = std::make_unique<QVariantAnimation>();
  a->setStartValue(0.0);
  a->setEndValue(1.0);
  a->setDuration(ms);
  return a;
}

// Runs the animation towards 1 (forward) or 0 (backward) from where it stands.
inline void runTowards(QVariantAnimation* a, bool forward) {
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

}  // namespace drag_sort_parts

using namespace drag_sort_parts;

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
