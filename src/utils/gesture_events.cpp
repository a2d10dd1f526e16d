#include "utils/gesture_events.h"

#include <QWheelEvent>

PointerScrollEvent PointerScrollEvent::fromWheel(const QWheelEvent& event) {
  // Qt reports a wheel turned away from the user as a positive delta; that scrolls the content up.
  QPointF d = !event.pixelDelta().isNull() ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 8.0;
  if (event.inverted()) d = -d;  // follow the wheel, not the system's natural-scrolling setting
  return {-d, event.position()};
}
