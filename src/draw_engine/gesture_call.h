#pragma once
// What every receiver of gesture events offers: the project, the layers, the layer operations.

#include <QPointF>

#include "utils/gesture_events.h"

// Each handler answers true when the receiver changed something that needs a repaint.
class GestureCall {
 public:
  virtual ~GestureCall() = default;

  virtual bool onTap(const TapEvent& event) = 0;
  virtual bool onDoubleTap(const TapEvent& event) = 0;
  virtual bool onMoveStart(const MoveEvent& event) = 0;
  virtual bool onMoveUpdate(const MoveEvent& event) = 0;
  virtual bool onMoveEnd(const MoveEvent& event) = 0;
  virtual bool onScaleStart(QPointF focalPoint, QPointF firstTouch, QPointF secondTouch) = 0;
  virtual bool onScaleUpdate(const ScaleEvent& event) = 0;
  virtual bool onScaleEnd() = 0;
  virtual bool onWheelScrollEvent(const PointerScrollEvent& event) = 0;
};
