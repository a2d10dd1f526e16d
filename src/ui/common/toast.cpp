/*
 * Shows one short text at a time over the host window, or in a window of its own when there is no
 * host. Showing a toast first dismisses the one before, then a timer starts the fade-out, whose
 * end deletes the label. A shared guarded pointer tracks the current label and empties itself when
 * that label is deleted.
 */
#include "ui/common/toast.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include "plain_text/plain_label.h"
#include "ui/common/app_theme.h"
#include "ui/common/navigator_key.h"
#include "ui/common/window_overlay.h"

namespace {

class ToastLabel : public PlainLabel {
 public:
  ToastLabel(const QString& text, QWidget* host) : PlainLabel(text, host), host_(host) {
    setObjectName(QStringLiteral("Toast"));
    followHost(this, host, [this] { place(); });
    // Clicks pass through to whatever lies under the text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setFont(AppTheme::font(14));
    setStyleSheet(
        QStringLiteral("color: white; background: rgba(40, 40, 40, 220); border-radius: 18px; padding: 9px 18px;"));
    // Changing window flags hides a widget, so this has to come before show().
    if (!host) setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    effect_ = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect_);
    place();
    show();
    raise();
    auto* in = new QPropertyAnimation(effect_, "opacity", this);
    in->setDuration(150);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    in->start(QAbstractAnimation::DeleteWhenStopped);
  }

  void fadeOut() {
    auto* out = new QPropertyAnimation(effect_, "opacity", this);
    out->setDuration(200);
    // Starts from the opacity of the moment, so a toast that ends during its 150 ms fade-in
    // doesn't flash to full first.
    out->setStartValue(effect_->opacity());
    out->setEndValue(0.0);
    connect(out, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    out->start(QAbstractAnimation::DeleteWhenStopped);
  }

 private:
  void place() {
    // Leaves 40 px on each side but never goes below 120: a host 400 wide gives 320, one 150 wide
    // gives 120.
    const int maxW = host_ ? std::max(120, host_->width() - 80) : 480;
    setMaximumWidth(maxW);
    adjustSize();
    if (host_) {
      move((host_->width() - width()) / 2, host_->height() - height() - 64);
    }
  }

  QPointer<QWidget> host_;
  QGraphicsOpacityEffect* effect_;
};

QPointer<ToastLabel>& currentToast() {
  static QPointer<ToastLabel> t;
  return t;
}

}  // namespace

void Toast::show(const QString& text, std::chrono::milliseconds duration) {
  dismissAll();
  auto* t = new ToastLabel(text, overlayHostWindow());
  currentToast() = t;
  QPointer<ToastLabel> guard(t);
  // The label is the timer's context, so deleting the label early also cancels the call.
  QTimer::singleShot(duration, t, [guard] {
    if (guard) guard->fadeOut();
  });
}

void Toast::dismissAll() {
  if (ToastLabel* t = currentToast()) {
    // Hidden at once because deleteLater() waits for the event loop.
    t->hide();
    t->deleteLater();
  }
  currentToast() = nullptr;
}

QWidget* Toast::current() { return currentToast(); }
