#pragma once
// The gestures a view reports to the canvas and the operations: taps, moves, two-pointer scales and scrolls.
// Plain values: any thread.

#include <QPointF>

struct TapEvent {
  int pointer = 0;
  QPointF localPos;  // in the widget's logical pixels
};

struct MoveEvent : TapEvent {
  QPointF localDelta;  // movement since the pointer's previous event, widget coordinates
  QPointF delta;       // the same movement in global coordinates
};

struct ScaleEvent {
  QPointF focalPoint;     // midpoint of the two touches
  double scale = 1.0;     // current distance over the distance when the scale started
  double rotation = 0.0;  // radians in (-pi, pi]; a clockwise turn on the screen is negative
};

// A wheel or touchpad scroll. scrollDelta.y() > 0 scrolls the content down, the way a wheel turned
// towards the user does; receivers zoom out for it and zoom in for a negative value.
struct PointerScrollEvent {
  QPointF scrollDelta;
  QPointF localPos;
};
