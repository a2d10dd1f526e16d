/*
 * Each test feeds a widget a list of scripted input steps and compares the text log of the
 * gestures its detector reports with the expected lines. Rig holds the widget, the detector and a
 * manual clock, and its run turns each Step into a Qt event or a clock advance. The detector's
 * callbacks all end in log, so the order of lines is the order of the reports. Positions and
 * deltas go through pt, which makes the comparison one of strings. The last two tests send their
 * own events, for a widget deleted inside a callback and for a touchpad.
 */
#include "ui/common/gesture_x_detector.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <limits>
#include <set>

#include "manual_clock.h"
#include "qt_print.h"

namespace {

// One decimal is kept, so a point is compared as text to a tenth of a pixel: QPointF(10, 10) gives
// "10.0,10.0" in the expected lines.
QString pt(QPointF p) { return QString("%1,%2").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1); }

// One input step sent to the widget as a real Qt event.
struct Step {
  // MouseMove is sent with the left button held and HoverMove with none, which is what tells a
  // drag from hovering. The two Nan kinds carry their own coordinates and don't read pos.
  enum Kind {
    MousePress,
    MouseMove,
    MouseRelease,
    RightPress,
    HoverMove,
    NanMouseMove,
    NanMousePress,
    TouchDown,
    TouchMove,
    TouchUp,
    TouchCancel,
    Wheel,
    Wait
  };
  Kind kind;
  // In whole pixels of the widget's own coordinates. Wait leaves it at its default, since run
  // doesn't read it there.
  QPoint pos{};
  int id = 0;     // touch id
  int value = 0;  // wheel angle delta (y), or milliseconds to wait
  // Passed on as the wheel event's inverted flag; the angle delta itself is sent as given.
  bool inverted = false;
};

Step press(int x, int y) { return {Step::MousePress, {x, y}}; }
Step move(int x, int y) { return {Step::MouseMove, {x, y}}; }
Step release(int x, int y) { return {Step::MouseRelease, {x, y}}; }
Step down(int id, int x, int y) { return {Step::TouchDown, {x, y}, id}; }
Step tmove(int id, int x, int y) { return {Step::TouchMove, {x, y}, id}; }
Step up(int id, int x, int y) { return {Step::TouchUp, {x, y}, id}; }
Step wait(int ms) { return {Step::Wait, {}, 0, ms}; }
// The angle goes into value, the field that wait uses for milliseconds, so wheel(-120, 41, 30) is
// a turn of -120 at (41, 30).
Step wheel(int angleY, int x, int y, bool inverted = false) { return {Step::Wheel, {x, y}, 0, angleY, inverted}; }

// A widget with a detector that logs every reported gesture as one line.
class Rig {
 public:
  // The touch sequence is built from the widget and the device, so both must be initialised before
  // it. The last argument turns automatic commit off: nothing is sent until touch calls commit.
  Rig() : touchDevice(QTest::createTouchDevice()), touches(QTest::touchEvent(&widget, touchDevice, false)) {
    widget.resize(400, 400);
    widget.setMouseTracking(true);  // so that hover moves reach the detector at all
    detector = new XGestureDetector(&widget);
    // Time moves only when a Wait step advances this clock, so the double-tap window is tested to
    // the millisecond without sleeping.
    detector->setClock(clock);
    // log returns true, and each callback hands that on as its own result to the detector.
    detector->onTap = [this](const TapEvent& e) { return log("tap " + pt(e.localPos)); };
    detector->onDoubleTap = [this](const TapEvent& e) { return log("double " + pt(e.localPos)); };
    detector->onMoveStart = [this](const MoveEvent& e) {
      // "d" stands before the local delta and "g" before the other delta, so a mix-up of the two
      // would show in the expected text.
      return log("moveStart " + pt(e.localPos) + " d" + pt(e.localDelta) + " g" + pt(e.delta));
    };
    detector->onMoveUpdate = [this](const MoveEvent& e) {
      return log("move " + pt(e.localPos) + " d" + pt(e.localDelta) + " g" + pt(e.delta));
    };
    detector->onMoveEnd = [this](const MoveEvent& e) {
      // No "g" part here, so the end lines are shorter than those of start and update.
      return log("moveEnd " + pt(e.localPos) + " d" + pt(e.localDelta));
    };
    detector->onScaleStart = [this](QPointF f, QPointF a, QPointF b) {
      return log("scaleStart " + pt(f) + " " + pt(a) + " " + pt(b));
    };
    detector->onScaleUpdate = [this](const ScaleEvent& e) {
      // Three decimals for the scale and four for the rotation, so a quarter turn in radians reads
      // 1.5708 apart from its sign.
      return log(QString("scale %1 %2 %3").arg(pt(e.focalPoint)).arg(e.scale, 0, 'f', 3).arg(e.rotation, 0, 'f', 4));
    };
    detector->onScaleEnd = [this] { return log("scaleEnd"); };
    detector->onWheelScrollEvent = [this](const PointerScrollEvent& e) {
      // Only a negative vertical delta is logged as "in"; zero or more is "out".
      return log(QString("wheel %1 at %2").arg(e.scrollDelta.y() < 0 ? "in" : "out").arg(pt(e.localPos)));
    };
    widget.show();
    // Kept in a field because googletest's ASSERT macros return from the function they stand in
    // and can't be used in a constructor.
    exposed = QTest::qWaitForWindowExposed(&widget);
  }

  bool log(const QString& line) {
    events << line;
    return true;
  }

  // Takes a QPointF, unlike the QTest mouse functions, which take whole pixels; that is what lets
  // a NaN position through. The event goes straight to the widget, so the sender decides which
  // buttons count as held.
  void sendMouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, widget.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &e);
  }

  // Every touch event carries all touches in contact, the others as stationary, as a touch screen sends them.
  template <typename Change>
  void touch(int id, Change change) {
    // With finger 1 down and finger 2 arriving, the event carries 1 as stationary and 2 as
    // pressed. The changing finger is skipped, as one event must not give it two states.
    for (int other : active)
      if (other != id) touches.stationary(other);
    change(id);
    // Sends the collected points as a single event and empties the sequence for the next step.
    touches.commit();
  }

  // Plays the steps in order on one thread, each event being delivered before the next step
  // begins. Time passes for the detector only at Wait.
  void run(const std::vector<Step>& steps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Step& s : steps) {
      switch (s.kind) {
        case Step::MousePress:
          QTest::mousePress(&widget, Qt::LeftButton, {}, s.pos);
          break;
        case Step::MouseMove:
          // No button causes a move, so the button argument is empty, while the held buttons still
          // name the left one.
          sendMouse(QEvent::MouseMove, s.pos, Qt::NoButton, Qt::LeftButton);
          break;
        case Step::MouseRelease:
          QTest::mouseRelease(&widget, Qt::LeftButton, {}, s.pos);
          break;
        case Step::RightPress:
          // Press and release go together, so one step is a whole right click.
          QTest::mousePress(&widget, Qt::RightButton, {}, s.pos);
          QTest::mouseRelease(&widget, Qt::RightButton, {}, s.pos);
          break;
        case Step::HoverMove:
          sendMouse(QEvent::MouseMove, s.pos, Qt::NoButton, Qt::NoButton);
          break;
        case Step::NanMouseMove:
          // Only x is NaN here, while the press below has both coordinates NaN; one bad coordinate
          // has to be enough for the event to be ignored.
          sendMouse(QEvent::MouseMove, QPointF(nan, 3), Qt::NoButton, Qt::LeftButton);
          break;
        case Step::NanMousePress:
          sendMouse(QEvent::MouseButtonPress, QPointF(nan, nan), Qt::LeftButton, Qt::LeftButton);
          break;
        case Step::TouchDown:
          touch(s.id, [&](int id) { touches.press(id, s.pos); });
          // From now on the finger goes along as stationary in the events of other fingers, until
          // its TouchUp step erases it.
          active.insert(s.id);
          break;
        case Step::TouchMove:
          touch(s.id, [&](int id) { touches.move(id, s.pos); });
          break;
        case Step::TouchUp:
          touch(s.id, [&](int id) { touches.release(id, s.pos); });
          active.erase(s.id);
          break;
        case Step::TouchCancel: {
          // A cancel names no finger, so it is built without touch points and sent directly
          // instead of through the sequence.
          QTouchEvent cancel(QEvent::TouchCancel, touchDevice);
          QCoreApplication::sendEvent(&widget, &cancel);
          break;
        }
        case Step::Wheel: {
          const QPointF p(s.pos);
          // The pixel delta is left empty, so the turn is told by the angle delta alone, as a
          // plain mouse wheel does.
          QWheelEvent e(p, widget.mapToGlobal(p), QPoint(), QPoint(0, s.value), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, s.inverted);
          QCoreApplication::sendEvent(&widget, &e);
          break;
        }
        case Step::Wait:
          clock->advance(s.value);
          break;
      }
    }
  }

  // Declared first, so it is built before the detector and the touch sequence that point to it and
  // is destroyed after the sequence.
  QWidget widget;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  XGestureDetector* detector = nullptr;
  QPointingDevice* touchDevice;
  QTest::QTouchEventWidgetSequence touches;
  // The fingers now in contact, by touch id; touch reads it to fill in the stationary points.
  std::set<int> active;
  QStringList events;
  bool exposed = false;
};

// The name is printed when the logged lines differ from the expected ones, so it should tell what
// the case is about.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
  QStringList expected;
};

}  // namespace

// For the pinch, the scale is the distance between the fingers divided by that at the start, and
// the focal point is their middle. Fingers at (100,100) and (200,100) start 100 apart. With the
// second at (100,200) the middle is (100,150), the scale 1 and the turn -1.5708; at (100,300) the
// distance is 200 and the scale 2. In the case on one spot the start waits for a distance above
// zero: 10 at (60,50), then 20 at (70,50) gives 2.
TEST(GestureXDetector, SequencesReportTheirGestures) {
  // Double tap: (10,10) to (15,15) is 25 + 25 = 50 squared, near enough; (1,1) to (11,11) is 200,
  // which is already too far. The fine wheel reports one step per 120 of turn: 60 + 60 gives the
  // first. The 90 that follows is dropped when the direction changes, so -30 and -100 reach -130
  // and give one step out. The 10 left over is dropped in the same way, so 240 gives two steps in.
  const Sequence cases[] = {
      {"single tap", {press(10, 10), release(10, 10)}, {"tap 10.0,10.0"}},
      {"double tap within the slop",
       {press(10, 10), release(10, 10), press(15, 15), release(15, 15)},
       {"tap 10.0,10.0", "tap 15.0,15.0", "double 15.0,15.0"}},
      {"a third tap opens a new window",
       {press(10, 10), release(10, 10), press(11, 10), release(11, 10), press(12, 10), release(12, 10)},
       {"tap 10.0,10.0", "tap 11.0,10.0", "double 11.0,10.0", "tap 12.0,10.0"}},
      {"squared distance of exactly 200 is no double tap",
       {press(1, 1), release(1, 1), press(11, 11), release(11, 11), press(11, 11), release(11, 11)},
       {"tap 1.0,1.0", "tap 11.0,11.0", "tap 11.0,11.0", "double 11.0,11.0"}},
      {"a second tap after the window is a new first tap",
       {press(10, 10), release(10, 10), wait(320), press(10, 10), release(10, 10)},
       {"tap 10.0,10.0", "tap 10.0,10.0"}},
      {"a second tap just inside the window is a double tap",
       {press(10, 10), release(10, 10), wait(XGestureDetector::kDoubleTapMs - 1), press(10, 10), release(10, 10)},
       {"tap 10.0,10.0", "tap 10.0,10.0", "double 10.0,10.0"}},
      {"the window closes when its time is up",
       {press(10, 10), release(10, 10), wait(XGestureDetector::kDoubleTapMs), press(10, 10), release(10, 10)},
       {"tap 10.0,10.0", "tap 10.0,10.0"}},
      {"hovering does not close the window",
       {press(10, 10), release(10, 10), {Step::HoverMove, {40, 40}}, press(10, 10), release(10, 10)},
       {"tap 10.0,10.0", "tap 10.0,10.0", "double 10.0,10.0"}},
      {"movement by another pointer closes the window",
       {press(10, 10), release(10, 10), down(7, 100, 100), tmove(7, 110, 100), up(7, 110, 100), press(10, 10),
        release(10, 10)},
       {"tap 10.0,10.0", "moveStart 110.0,100.0 d0.0,0.0 g0.0,0.0", "moveEnd 110.0,100.0 d0.0,0.0", "tap 10.0,10.0"}},
      {"a move reports start, updates and end",
       {press(10, 10), move(20, 10), move(25, 12), move(25, 20), release(25, 20)},
       {"moveStart 20.0,10.0 d0.0,0.0 g0.0,0.0", "move 25.0,12.0 d5.0,2.0 g5.0,2.0", "move 25.0,20.0 d0.0,8.0 g0.0,8.0",
        "moveEnd 25.0,20.0 d0.0,0.0"}},
      {"a press held until the window closes reports nothing",
       {press(10, 10), release(10, 10), press(10, 10), wait(320), move(30, 30), release(30, 30)},
       {"tap 10.0,10.0"}},
      {"right button and a press at NaN are ignored",
       {{Step::RightPress, {10, 10}}, {Step::NanMousePress}, press(10, 10), {Step::NanMouseMove}, release(10, 10)},
       {"tap 10.0,10.0"}},
      {"touch tap and cancel count as taps",
       {down(1, 30, 30), up(1, 30, 30), wait(320), down(2, 50, 50), {Step::TouchCancel}},
       {"tap 30.0,30.0", "tap 50.0,50.0"}},
      {"two pointers lifted without movement end a scale that never started",
       {down(1, 10, 10), down(2, 50, 50), up(2, 50, 50), up(1, 10, 10)},
       {"scaleEnd"}},
      {"pinch with a quarter turn clockwise",
       {down(1, 100, 100), down(2, 201, 100), tmove(2, 200, 100), tmove(2, 100, 200), tmove(2, 100, 300),
        up(2, 100, 300), up(1, 100, 100)},
       {"scaleStart 150.0,100.0 100.0,100.0 200.0,100.0", "scale 100.0,150.0 1.000 -1.5708",
        "scale 100.0,200.0 2.000 -1.5708", "scaleEnd"}},
      {"a second pointer during a move starts a scale without ending the move",
       {down(1, 10, 10), tmove(1, 20, 10), tmove(1, 30, 10), down(2, 130, 10), tmove(2, 130, 11), up(1, 30, 10),
        tmove(2, 150, 50), up(2, 150, 50)},
       {"moveStart 20.0,10.0 d0.0,0.0 g0.0,0.0", "move 30.0,10.0 d10.0,0.0 g10.0,0.0",
        "scaleStart 80.0,10.5 30.0,10.0 130.0,11.0", "scaleEnd"}},
      {"three pointers report nothing until one lifts",
       {down(1, 0, 0), down(2, 100, 0), down(3, 50, 50), tmove(1, 1, 0), up(3, 50, 50), tmove(1, 0, 0),
        tmove(2, 200, 0), up(1, 0, 0), up(2, 200, 0)},
       {"scaleStart 50.0,0.0 0.0,0.0 100.0,0.0", "scale 100.0,0.0 2.000 0.0000", "scaleEnd"}},
      {"a pinch on one spot waits until the fingers part",
       {down(1, 50, 50), down(2, 51, 50), tmove(2, 50, 50), tmove(2, 60, 50), tmove(2, 50, 50), tmove(2, 70, 50),
        up(2, 70, 50), up(1, 50, 50)},
       {"scaleStart 55.0,50.0 50.0,50.0 60.0,50.0", "scale 60.0,50.0 2.000 0.0000", "scaleEnd"}},
      {"wheel turned away zooms in, towards zooms out, inverted follows the wheel",
       {wheel(120, 40, 30), wheel(-120, 41, 30), wheel(120, 42, 30, true), wheel(0, 43, 30)},
       {"wheel in at 40.0,30.0", "wheel out at 41.0,30.0", "wheel out at 42.0,30.0"}},
      {"one step per notch of a fine wheel",
       {wheel(60, 1, 1), wheel(60, 2, 2), wheel(90, 3, 3), wheel(-30, 4, 4), wheel(-100, 5, 5), wheel(240, 6, 6)},
       {"wheel in at 2.0,2.0", "wheel out at 5.0,5.0", "wheel in at 6.0,6.0", "wheel in at 6.0,6.0"}},
  };
  for (const Sequence& c : cases) {
    // A new rig for every case, so no open window, finger or leftover wheel turn passes from one
    // case to the next.
    Rig rig;
    ASSERT_TRUE(rig.exposed);
    rig.run(c.steps);
    // An EXPECT, so one failing case doesn't keep the later ones from running.
    EXPECT_EQ(rig.events, c.expected) << c.name;
  }
}

TEST(GestureXDetector, MissingCallbacksAreNotReported) {
  Rig rig;
  rig.detector->onDoubleTap = nullptr;
  // With no start callback the move still begins at (20,20), only without a line. The next move is
  // therefore measured from there: (21,20) gives a delta of 1,0.
  rig.detector->onMoveStart = nullptr;
  // Without a double-tap callback no window opens, so a double tap is just two taps.
  rig.run({press(10, 10), release(10, 10), press(10, 10), release(10, 10), press(10, 10), move(20, 20), move(21, 20),
           release(21, 20)});
  EXPECT_EQ(rig.events, QStringList({"tap 10.0,10.0", "tap 10.0,10.0", "move 21.0,20.0 d1.0,0.0 g1.0,0.0",
                                     "moveEnd 21.0,20.0 d0.0,0.0"}));
}

// A widget gets press, release, press, double-click, release; older Qt sent the double click in place of the
// second press. Both are one double tap.
TEST(GestureXDetector, DoubleClickEventsAreOneDoubleTap) {
  const std::vector<std::vector<QEvent::Type>> orders = {
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
       QEvent::MouseButtonRelease},
      {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease},
  };
  for (const auto& order : orders) {
    Rig rig;
    // The held buttons are those after the event, so a release carries none, while a press or
    // double click carries the left one.
    for (QEvent::Type type : order)
      rig.sendMouse(type, QPointF(20, 20), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton);
    // The order's length, 5 or 4, tells in a failure which of the two was played.
    EXPECT_EQ(rig.events, QStringList({"tap 20.0,20.0", "tap 20.0,20.0", "double 20.0,20.0"})) << order.size();
  }
}

// The release of a drag can go elsewhere (a dialog opened meanwhile); the mouse does not stay down for good.
TEST(GestureXDetector, LostReleaseEndsTheMouseGesture) {
  // The end is reported where the detector last knew the mouse. A move without the button ends the
  // drag at that move, (30,10); a new press ends it at the last drag position, (20,10), and not at
  // the press. In both cases the press at (50,50) then makes a tap of its own.
  const Sequence cases[] = {
      {"a move without the button",
       {press(10, 10), move(20, 10), {Step::HoverMove, {30, 10}}, press(50, 50), release(50, 50)},
       {"moveStart 20.0,10.0 d0.0,0.0 g0.0,0.0", "moveEnd 30.0,10.0 d0.0,0.0", "tap 50.0,50.0"}},
      {"the next press",
       {press(10, 10), move(20, 10), press(50, 50), release(50, 50)},
       {"moveStart 20.0,10.0 d0.0,0.0 g0.0,0.0", "moveEnd 20.0,10.0 d0.0,0.0", "tap 50.0,50.0"}},
  };
  for (const Sequence& c : cases) {
    Rig rig;
    rig.run(c.steps);
    EXPECT_EQ(rig.events, c.expected) << c.name;
  }
}

TEST(GestureXDetector, ATapMayCloseTheView) {
  // The QPointer turns null when the widget is deleted, so the test can check the deletion without
  // touching freed memory.
  QPointer<QWidget> widget = new QWidget;
  widget->resize(100, 100);
  auto* detector = new XGestureDetector(widget);
  int doubleTaps = 0;
  detector->onTap = [&](const TapEvent&) {
    // Runs while the release is still being delivered, so after onTap returns false or true the
    // detector must not use the widget.
    delete widget.data();
    return true;
  };
  // Set so that the detector has a reason to go on after the tap, with the double-tap window; the
  // count must stay 0.
  detector->onDoubleTap = [&](const TapEvent&) { return ++doubleTaps, true; };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QCoreApplication::sendEvent(widget, &release);
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(doubleTaps, 0);
}

// Fingers on a touchpad do not lie on the canvas: two of them make no pinch there.
TEST(GestureXDetector, TouchpadFingersAreNotTouches) {
  Rig rig;
  // Same touch events as in Rig, but from a device of type TouchPad; the device type is the only
  // thing that tells the two apart.
  QPointingDevice* pad = QTest::createTouchDevice(QInputDevice::DeviceType::TouchPad);
  auto fingers = QTest::touchEvent(&rig.widget, pad, false);
  // Both fingers land in one event, 40 pixels apart, and then part to 70 and 100. On a touch
  // screen that would be a pinch.
  fingers.press(1, QPoint(20, 20)).press(2, QPoint(60, 20)).commit();
  fingers.stationary(1).move(2, QPoint(90, 20)).commit();
  fingers.stationary(1).move(2, QPoint(120, 20)).commit();
  fingers.release(1, QPoint(20, 20)).release(2, QPoint(120, 20)).commit();
  // Only lines starting with "scale" are refused, which covers start, update and end; the test
  // leaves open whether other gestures are reported.
  for (const QString& e : rig.events) EXPECT_FALSE(e.startsWith("scale")) << e.toStdString();
}
