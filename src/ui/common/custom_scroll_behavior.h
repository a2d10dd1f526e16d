#pragma once
// Lets a scrolling list be dragged with the mouse as with a finger; a press that turns into a drag does not
// also press the button under it. Vertical wheel turns scroll a horizontal-only list sideways.

#include <QList>

class QAbstractScrollArea;

enum class PointerKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };

class CustomScrollBehavior {
 public:
  // touch and mouse
  static QList<PointerKind> dragDevices();
  static void apply(QAbstractScrollArea* area);
};

// The same behaviour, used by the square-button strips.
using MyCustomScrollBehavior = CustomScrollBehavior;
