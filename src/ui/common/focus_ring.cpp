#include "ui/common/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/app_theme.h"
#include "ui/common/material_slider.h"

namespace {

constexpr int kWidth = 2;

QPointer<FocusRing>& installed() {
  static QPointer<FocusRing> r;
  return r;
}

bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         dynamic_cast<const MaterialSlider*>(w);
}

// Drawn over the control as its last child; it lets every mouse event through.
class RingView : public QWidget {
 public:
  explicit RingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal inset = kWidth / 2.0;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    p.setPen(QPen(AppTheme::colors().primary, kWidth));
    p.drawPath(path);
  }
};

// The control a window's activation would give the focus to when the window has chosen none: the first one
// in its focus chain that takes Tab.
bool firstInChainIsControl(QWidget* window) {
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(window))
      continue;
    return isControl(w);
  }
  return false;
}

}  // namespace

FocusRing::FocusRing(QObject* parent) : QObject(parent) {}

void FocusRing::install(QObject* application) {
  if (installed()) return;
  auto* ring = new FocusRing(application);
  installed() = ring;
  application->installEventFilter(ring);
  QObject::connect(qApp, &QApplication::focusChanged, ring, [ring](QWidget*, QWidget* now) { ring->follow(now); });
}

QWidget* FocusRing::current() {
  FocusRing* r = installed();
  return r && r->ring_ && r->ring_->isVisible() ? r->ring_.data() : nullptr;
}

void FocusRing::follow(QWidget* focused) {
  if (!focused || !isControl(focused) || !focused->isVisible()) {
    if (ring_) ring_->hide();
    return;
  }
  if (!ring_) ring_ = new RingView(focused);
  if (ring_->parentWidget() != focused) ring_->setParent(focused);
  ring_->setGeometry(focused->rect());
  ring_->raise();
  ring_->show();
}

bool FocusRing::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::Polish) {
    // a click does not take the focus: only Tab (or the program) gives it to a button
    if (auto* b = qobject_cast<QAbstractButton*>(o); b && b->focusPolicy() == Qt::StrongFocus)
      b->setFocusPolicy(Qt::TabFocus);
  } else if (e->type() == QEvent::Show) {
    // a window that chose no focus keeps it itself rather than on a control nobody tabbed to
    auto* w = qobject_cast<QWidget*>(o);
    const bool plain = w && w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    if (plain && !w->focusWidget() && firstInChainIsControl(w)) w->setFocus(Qt::OtherFocusReason);
  } else if (ring_ && o == ring_->parentWidget() && e->type() == QEvent::Resize) {
    ring_->setGeometry(ring_->parentWidget()->rect());
  } else if (ring_ && o == ring_->parentWidget() && e->type() == QEvent::Hide) {
    ring_->hide();
  }
  return QObject::eventFilter(o, e);
}
