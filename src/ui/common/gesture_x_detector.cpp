#include "ui/common/gesture_x_detector.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Below this two touches count as one spot: no scale can be measured from them.
constexpr double kMinPinchDistance = 1e-6;

}  // namespace

XGestureDetector::XGestureDetector(QWidget* child) : QObject(child), child_(child), clock_(systemBurstClock()) {
  child->setAttribute(Qt::WA_AcceptTouchEvents);
  child->installEventFilter(this);
}

XGestureDetector::~XGestureDetector() = default;

XGestureDetector::Touch* XGestureDetector::findTouch(int pointer) {
  for (Touch& t : touches_)
    if (t.id == pointer) return &t;
  return nullptr;
}

void XGestureDetector::onPointerDown(int pointer, QPointF localPos, QPointF globalPos) {
  if (!finite(localPos) || findTouch(pointer)) return;
  touches_.push_back({pointer, localPos, localPos, finite(globalPos) ? globalPos : localPos});
  switch (touches_.size()) {
    case 1:
      gestureState_ = GestureState::PointerDown;  // a long press is never armed
      break;
    case 2:
      gestureState_ = GestureState::ScaleStart;
      break;
    default:
      gestureState_ = GestureState::Unknown;
  }
}

void XGestureDetector::onPointerMove(int pointer, QPointF localPos, QPointF globalPos) {
  Touch* touch = findTouch(pointer);
  if (!touch || !finite(localPos)) return;
  if (!finite(globalPos)) globalPos = touch->globalOffset + (localPos - touch->currentOffset);
  const QPointF localDelta = localPos - touch->currentOffset;
  const QPointF globalDelta = globalPos - touch->globalOffset;
  touch->currentOffset = localPos;
  touch->globalOffset = globalPos;
  cleanupTimer();  // any movement closes the double-tap window

  switch (gestureState_) {
    case GestureState::PointerDown:
      gestureState_ = GestureState::MoveStart;
      touch->startOffset = localPos;
      if (onMoveStart) onMoveStart(MoveEvent{{pointer, localPos}, {}, {}});
      break;
    case GestureState::MoveStart:
      if (onMoveUpdate) onMoveUpdate(MoveEvent{{pointer, localPos}, localDelta, globalDelta});
      break;
    case GestureState::ScaleStart: {
      touch->startOffset = touch->currentOffset;
      const QPointF a = touches_[0].currentOffset, b = touches_[1].currentOffset;
      const double base = distance(a, b);
      if (!(base > kMinPinchDistance)) break;  // both on one spot: wait until they part
      gestureState_ = GestureState::Scalling;
      scaleBaseDistance_ = base;
      if (onScaleStart) onScaleStart((a + b) / 2.0, a, b);
      break;
    }
    case GestureState::Scalling: {
      const QPointF a = touches_[0].currentOffset, b = touches_[1].currentOffset;
      const double current = distance(a, b);
      if (!(current > kMinPinchDistance)) break;  // no scale or angle can be read from one spot
      if (onScaleUpdate) onScaleUpdate(ScaleEvent{(a + b) / 2.0, current / scaleBaseDistance_, angleBetweenLines()});
      break;
    }
    case GestureState::LongPress:
      break;
    case GestureState::Unknown:
      touch->startOffset = touch->currentOffset;
      break;
  }
}

void XGestureDetector::onPointerUp(int pointer, QPointF localPos) {
  const auto it = std::find_if(touches_.begin(), touches_.end(), [pointer](const Touch& t) { return t.id == pointer; });
  if (it == touches_.end()) return;
  if (!finite(localPos)) localPos = it->currentOffset;
  touches_.erase(it);

  const QPointer<XGestureDetector> alive(this);  // a callback may close the view and this with it
  switch (gestureState_) {
    case GestureState::PointerDown:
      if (onTap) onTap(TapEvent{pointer, localPos});
      if (!alive) return;
      if (onDoubleTap) {
        if (tapWindow_ == 0) {
          startDoubleTapTimer();
        } else {
          cleanupTimer();
          const QPointF d = localPos - lastUpPosition_;
          if (d.x() * d.x() + d.y() * d.y() < kDoubleTapSlopSquared)
            onDoubleTap(TapEvent{pointer, localPos});
          else
            startDoubleTapTimer();
        }
      }
      break;
    case GestureState::ScaleStart:
    case GestureState::Scalling:
      gestureState_ = GestureState::Unknown;
      if (onScaleEnd) onScaleEnd();
      break;
    case GestureState::MoveStart:
      gestureState_ = GestureState::Unknown;
      if (onMoveEnd) onMoveEnd(MoveEvent{{pointer, localPos}, {}, {}});
      break;
    case GestureState::LongPress:
      gestureState_ = GestureState::Unknown;
      break;
    case GestureState::Unknown:
      if (touches_.size() == 2) gestureState_ = GestureState::ScaleStart;
      break;
  }
  if (alive) lastUpPosition_ = localPos;
}

void XGestureDetector::setClock(std::shared_ptr<BurstClock> clock) { clock_ = std::move(clock); }

void XGestureDetector::startDoubleTapTimer() {
  const int window = ++windowsOpened_;
  tapWindow_ = window;
  const QPointer<XGestureDetector> alive(this);
  clock_->callAfter(kDoubleTapMs, [alive, window] {
    if (!alive || alive->tapWindow_ != window) return;
    alive->gestureState_ = GestureState::Unknown;
    alive->cleanupTimer();
  });
}

void XGestureDetector::cleanupTimer() { tapWindow_ = 0; }

double XGestureDetector::angleBetweenLines() const {
  const QPointF s = touches_[0].startOffset - touches_[1].startOffset;
  const QPointF c = touches_[0].currentOffset - touches_[1].currentOffset;
  const double a = std::atan2(s.y(), s.x());
  const double b = std::atan2(c.y(), c.x());
  double d = std::fmod((a - b) * 57.29577951308232, 360.0);
  if (d < 0) d += 360.0;
  if (d > 180) d -= 360.0;
  return d * 0.017453292519943295;
}

bool XGestureDetector::eventFilter(QObject* watched, QEvent* event) {
  if (watched != child_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return handleMouse(event);
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return handleTouch(event);
    case QEvent::Wheel:
      return handleWheel(static_cast<QWheelEvent*>(event));
    default:
      return false;
  }
}

bool XGestureDetector::handleMouse(QEvent* event) {
  auto* e = static_cast<QMouseEvent*>(event);
  // Qt makes mouse events of touches nobody took; the touches themselves are handled below.
  if (e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen) return true;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (e->button() != Qt::LeftButton) return false;
      if (const Touch* t = findTouch(kMousePointer)) {  // the last release went elsewhere
        const QPointer<XGestureDetector> alive(this);
        onPointerUp(kMousePointer, t->currentOffset);
        if (!alive) return true;
      }
      onPointerDown(kMousePointer, e->position(), e->globalPosition());
      return true;
    case QEvent::MouseButtonDblClick:  // follows the second press, or stands in for it
      if (e->button() != Qt::LeftButton) return false;
      if (!findTouch(kMousePointer)) onPointerDown(kMousePointer, e->position(), e->globalPosition());
      return true;
    case QEvent::MouseMove:
      if (!findTouch(kMousePointer)) return false;  // hovering
      if (!(e->buttons() & Qt::LeftButton)) {
        onPointerUp(kMousePointer, e->position());  // the release went elsewhere
        return true;
      }
      onPointerMove(kMousePointer, e->position(), e->globalPosition());
      return true;
    case QEvent::MouseButtonRelease:
      if (e->button() != Qt::LeftButton) return false;
      onPointerUp(kMousePointer, e->position());
      return true;
    default:
      return false;
  }
}

bool XGestureDetector::handleTouch(QEvent* event) {
  auto* e = static_cast<QTouchEvent*>(event);
  // Touchpad fingers are not positions on the canvas; the touchpad's pointer comes as mouse events.
  if (e->pointingDevice() && e->pointingDevice()->type() != QInputDevice::DeviceType::TouchScreen) return false;
  if (event->type() == QEvent::TouchCancel) {
    // Every touch ends; a cancel counts as a lift at its last known position.
    std::vector<int> ids;
    for (const Touch& t : touches_)
      if (t.id != kMousePointer) ids.push_back(t.id);
    for (int id : ids) onPointerUp(id, findTouch(id)->currentOffset);
    event->accept();
    return true;
  }
  for (const QEventPoint& p : e->points()) {
    switch (p.state()) {
      case QEventPoint::Pressed:
        onPointerDown(p.id(), p.position(), p.globalPosition());
        break;
      case QEventPoint::Updated:
        if (const Touch* t = findTouch(p.id()); t && t->currentOffset != p.position())
          onPointerMove(p.id(), p.position(), p.globalPosition());
        break;
      case QEventPoint::Released:
        onPointerUp(p.id(), p.position());
        break;
      default:
        break;
    }
  }
  event->accept();
  return true;
}

bool XGestureDetector::handleWheel(QWheelEvent* event) {
  // One step per notch: high-resolution wheels and touchpads send a notch in several smaller events.
  int turn = event->angleDelta().y();
  if (event->inverted()) turn = -turn;  // follow the wheel, not the system's natural-scrolling setting
  const QPointF pos = event->position();
  if (turn == 0 || !finite(pos)) return false;
  if ((turn > 0) != (wheelTurn_ > 0)) wheelTurn_ = 0;  // a change of direction starts afresh
  wheelTurn_ += turn;
  const QPointer<XGestureDetector> alive(this);
  while (std::abs(wheelTurn_) >= kWheelNotch) {
    const int sign = wheelTurn_ > 0 ? 1 : -1;
    wheelTurn_ -= sign * kWheelNotch;
    // Turned away from the user scrolls the content up: a negative scroll delta.
    if (onWheelScrollEvent) onWheelScrollEvent(PointerScrollEvent{QPointF(0, -sign * kWheelNotch / 8.0), pos});
    if (!alive) return true;
  }
  event->accept();
  return true;
}
