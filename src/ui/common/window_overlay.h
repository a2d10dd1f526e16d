#pragma once
// What the overlays over the window share (the global dialog, the loading overlay, the toast): the mark that
// keeps them from being taken for the window to show over, and the host window whose size they follow.
// UI thread only.

#include <QPointer>
#include <QWidget>
#include <functional>

// Marks `overlay` as an overlay; with a host, calls `onHostResized` after each resize of the host while the
// returned watcher (a child of `overlay`) lives. Null without a host.
QObject* followHost(QWidget* overlay, QWidget* host, std::function<void()> onHostResized);

// An overlay over the whole window: on a host it covers the host and follows its size; without one it is a
// frameless application-modal window of its own, translucent where windows can be. It takes the keyboard, keeps
// the pages' shortcuts from firing while it is up, and gives the focus back to the widget that had it when it
// goes.
class WindowOverlay : public QWidget {
 public:
  WindowOverlay(QWidget* host, const QString& objectName);
  ~WindowOverlay() override;

 protected:
  // Lays the content out for the overlay's size; after each resize of the overlay.
  virtual void place() {}
  QWidget* host() const { return host_; }
  // Stops following the host.
  void leaveHost();
  // Gives the focus back to the widget that had it when the overlay was made; only the first call does.
  void restoreFocus();

  bool event(QEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QPointer<QWidget> host_;
  QPointer<QWidget> previousFocus_;
  QPointer<QObject> hostWatch_;
};
