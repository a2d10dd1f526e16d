#pragma once
// Turns the mouse, touch and wheel input of one widget into taps, double taps, moves and two-pointer
// scales. UI thread only.

#include <QObject>
#include <QPointF>
#include <functional>
#include <memory>
#include <vector>

#include "utils/burst_clock.h"
#include "utils/gesture_events.h"

class QWidget;

class XGestureDetector : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDoubleTapMs = 250;
  static constexpr double kDoubleTapSlopSquared = 200.0;
  // Qt's angle delta of one wheel notch (15 degrees); onWheelScrollEvent reports one event per notch.
  static constexpr int kWheelNotch = 120;
  // The pointer id of the mouse; touch points keep the ids the platform gives them (never negative).
  static constexpr int kMousePointer = -1;

  // Listens to `child`'s input (as an event filter) and takes its mouse, touch and wheel events.
  explicit XGestureDetector(QWidget* child);
  ~XGestureDetector() override;

  // Any of them may stay empty: that gesture is then not reported.
  std::function<bool(const TapEvent&)> onTap;
  std::function<bool(const MoveEvent&)> onMoveStart;
  std::function<bool(const MoveEvent&)> onMoveUpdate;
  std::function<bool(const MoveEvent&)> onMoveEnd;
  std::function<bool(QPointF focal, QPointF first, QPointF second)> onScaleStart;
  std::function<bool(const ScaleEvent&)> onScaleUpdate;
  std::function<bool()> onScaleEnd;
  std::function<bool(const TapEvent&)> onDoubleTap;
  std::function<bool(const PointerScrollEvent&)> onWheelScrollEvent;

  QWidget* child() const { return child_; }
  // The clock of the double-tap window; the system's unless a test gives its own.
  void setClock(std::shared_ptr<BurstClock> clock);

  // Raw pointer input; the event filter calls these, and so may anything that feeds pointers itself.
  void onPointerDown(int pointer, QPointF localPos, QPointF globalPos);
  void onPointerMove(int pointer, QPointF localPos, QPointF globalPos);
  // A lifted and a cancelled pointer are handled alike.
  void onPointerUp(int pointer, QPointF localPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class GestureState { PointerDown, MoveStart, ScaleStart, Scalling, LongPress, Unknown };
  struct Touch {
    int id;
    QPointF startOffset;
    QPointF currentOffset;
    QPointF globalOffset;
  };

  Touch* findTouch(int pointer);
  void startDoubleTapTimer();
  void cleanupTimer();
  double angleBetweenLines() const;
  bool handleMouse(QEvent* event);
  bool handleTouch(QEvent* event);
  bool handleWheel(QWheelEvent* event);

  QWidget* child_;
  std::vector<Touch> touches_;
  double scaleBaseDistance_ = 1.0;
  GestureState gestureState_ = GestureState::Unknown;
  std::shared_ptr<BurstClock> clock_;
  // The open double-tap window (0: none); each window gets the next number, so a late close is ignored.
  int tapWindow_ = 0;
  int windowsOpened_ = 0;
  QPointF lastUpPosition_;
  int wheelTurn_ = 0;  // angle delta not yet reported, less than a notch
};
