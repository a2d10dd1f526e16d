/*
 * Keeps an overlay the size of its host by watching the host's resize events, and hands the
 * keyboard focus back at the end. The watcher is a child of the overlay, so the two go together
 * unless leaveHost() deletes it sooner.
 */
#include "ui/common/window_overlay.h"

#include <QApplication>
#include <QEvent>
#include <utility>

#include "platform/window_translucency.h"

namespace {

class HostWatch : public QObject {
 public:
  HostWatch(QObject* parent, QWidget* host, std::function<void()> onResized)
      : QObject(parent), host_(host), onResized_(std::move(onResized)) {
    host->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The event is only observed; the host still handles it.
    if (o == host_ && e->type() == QEvent::Resize) onResized_();
    return QObject::eventFilter(o, e);
  }

 private:
  QPointer<QWidget> host_;
  std::function<void()> onResized_;
};

}  // namespace

QObject* followHost(QWidget* overlay, QWidget* host, std::function<void()> onHostResized) {
  // Set before the host check, so overlays without a host carry the mark too.
  overlay->setProperty("tenvoOverlayWindow", true);
  if (!host) return nullptr;
  return new HostWatch(overlay, host, std::move(onHostResized));
}

WindowOverlay::WindowOverlay(QWidget* host, const QString& objectName) : QWidget(host), host_(host) {
  setObjectName(objectName);
  setFocusPolicy(Qt::StrongFocus);
  hostWatch_ = followHost(this, host, [this] {
    setGeometry(host_->rect());
    // A hidden overlay gets its resize event only when shown, so the content is placed here as
    // well.
    place();
  });
  if (host) {
    setGeometry(host->rect());
  } else {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    if (windowsCanBeTranslucent()) setAttribute(Qt::WA_TranslucentBackground);
  }
  previousFocus_ = QApplication::focusWidget();
}

WindowOverlay::~WindowOverlay() { restoreFocus(); }

void WindowOverlay::leaveHost() { delete hostWatch_.data(); }

void WindowOverlay::restoreFocus() {
  // Emptied before use, so the destructor does nothing after an earlier call.
  const QPointer<QWidget> previous = std::exchange(previousFocus_, nullptr);
  if (previous) previous->setFocus(Qt::OtherFocusReason);
}

bool WindowOverlay::event(QEvent* e) {
  // modal: shortcuts of the pages below do not fire while it is up
  if (e->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of running
    // a shortcut.
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

void WindowOverlay::resizeEvent(QResizeEvent*) { place(); }
