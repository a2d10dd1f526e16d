#pragma once
// The key of the application's page navigator: set once by the root view, read by the global dialog,
// the toasts and the loading overlay to find the window to show themselves in.

#include <QPointer>
#include <QWidget>

class NavigatorKey {
 public:
  // The navigator view, or null while no root view exists.
  QWidget* currentWidget() const { return widget_; }
  QWidget* window() const { return widget_ ? widget_->window() : nullptr; }
  void attach(QWidget* navigator) { widget_ = navigator; }

 private:
  QPointer<QWidget> widget_;
};

// The one key of the process, made at first use and never replaced.
NavigatorKey& navigatorKey();

// The window that overlays show over: the navigator's window, else the active window,
// else a visible top-level window; null when there is none.
QWidget* overlayHostWindow();
