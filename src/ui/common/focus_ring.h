#pragma once
// The keyboard focus made visible: a ring in the theme's primary colour lined with white, so that it shows on
// light faces and on faces of its own colour, around the focused control; Enter
// presses the focused button as Space does. Buttons
// take the focus from the keyboard only, so that Space and Enter never act on a control the user merely
// clicked and cannot see as focused; after a click, the focus Qt moves on by itself goes to the window. Installed once
// on the application by the theme. UI thread only.

#include <QObject>
#include <QPointer>

class QWidget;

class QKeyEvent;

// A view that acts like a button (Tab stops at it, Space or Enter presses it) without being one: the ring shows
// around it as around a button. A view with a border of its own that may have the ring's colour gives the
// border's width as a share of its own width: the ring goes inside it.
void markAsFocusRingControl(QWidget* w, double insetPerWidth = 0);
// Space, Enter or Return without modifiers (the keypad's Enter included), not repeated.
bool isActivationKey(const QKeyEvent& e);

class FocusRing : public QObject {
 public:
  static void install(QObject* application);
  // The ring's view while a control has the focus, or null.
  static QWidget* current();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit FocusRing(QObject* parent);
  void follow(QWidget* focused);

  QPointer<QWidget> ring_;
  // The last input was a key, not a pointer.
  bool keyboard_ = false;
  // The control the focus was handed to after a click, until the window takes it back.
  QPointer<QWidget> stray_;
};
