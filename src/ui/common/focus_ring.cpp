#include "ui/common/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QtMath>
#include <algorithm>

#include "ui/common/app_theme.h"
#include "ui/common/material_slider.h"
#include "ui/common/square_button.h"

namespace {

constexpr int kWidth = 2;

QPointer<FocusRing>& installed() {
  static QPointer<FocusRing> r;
  return r;
}

constexpr char kControlMark[] = "tenvoFocusRingControl";
constexpr char kInsetMark[] = "tenvoFocusRingInset";

bool isControl(const QWidget* w) {
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         dynamic_cast<const MaterialSlider*>(w) || w->property(kControlMark).toBool();
}

// Drawn over the control's face as its last child; it lets every mouse event through.
class RingView : public QWidget {
 public:
  explicit RingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  double radius = 6;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // two bands, so that the ring shows on a light face and on a face or a border of its own colour
    stroke(p, kWidth / 2.0, radius, AppTheme::colors().primary);
    stroke(p, kWidth * 1.5, std::max(0.0, radius - kWidth), Qt::white);
  }

 private:
  void stroke(QPainter& p, qreal inset, qreal r, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r, r);
    p.setPen(QPen(colour, kWidth));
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

// Around what the control draws: a tile's face leaves out its margin.
void place(QWidget& ring) {
  auto* ringView = static_cast<RingView*>(&ring);
  QWidget* control = ring.parentWidget();
  if (const auto* tile = dynamic_cast<const SquareButton*>(control)) {
    ring.setGeometry(tile->face().toAlignedRect());
    ringView->radius = SquareButton::kRadius;
  } else if (const double inset = control->property(kInsetMark).toDouble(); inset > 0) {
    const int border = qCeil(inset * control->width());
    ring.setGeometry(control->rect().adjusted(border, border, -border, -border));
    ringView->radius = 4;
  } else {
    ring.setGeometry(control->rect());
    ringView->radius = 6;
  }
}

}  // namespace

void markAsFocusRingControl(QWidget* w, double insetPerWidth) {
  w->setProperty(kControlMark, true);
  w->setProperty(kInsetMark, insetPerWidth);
}

bool isActivationKey(const QKeyEvent& e) {
  const bool key = e.key() == Qt::Key_Space || e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter;
  return key && !e.isAutoRepeat() && (e.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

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
  if (!focused || !isControl(focused) || !focused->isVisible() || focused == stray_) {
    if (ring_) ring_->hide();
    return;
  }
  if (!ring_) ring_ = new RingView(focused);
  if (ring_->parentWidget() != focused) ring_->setParent(focused);
  place(*ring_);
  ring_->raise();
  ring_->show();
}

bool FocusRing::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    keyboard_ = true;
    // Enter presses the focused button, as Space does, whatever kind of button it is
    const auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (enter && !k->isAutoRepeat() && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      auto* b = qobject_cast<QAbstractButton*>(o);
      if (b && b == QApplication::focusWidget() && b->isEnabled() && b->isVisible()) {
        b->click();
        return true;
      }
    }
  } else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::TouchBegin) {
    keyboard_ = false;
  } else if (e->type() == QEvent::FocusIn) {
    // After a click, the focus that Qt hands on by itself (from a hidden control to the next one, from a page
    // left to the first control of the next) lands on a control nobody chose: the window takes it instead.
    auto* w = qobject_cast<QWidget*>(o);
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    const bool handedOn = !keyboard_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                                         reason == Qt::OtherFocusReason);
    if (w && isControl(w) && handedOn && !w->isWindow()) {
      stray_ = w;
      QMetaObject::invokeMethod(
          this,
          [this, w = QPointer<QWidget>(w)] {
            if (w && w == stray_ && w->hasFocus()) w->window()->setFocus(Qt::OtherFocusReason);
            stray_ = nullptr;
          },
          Qt::QueuedConnection);
    }
  } else if (e->type() == QEvent::Polish) {
    // a click does not take the focus: only Tab (or the program) gives it to a button
    if (auto* b = qobject_cast<QAbstractButton*>(o); b && b->focusPolicy() == Qt::StrongFocus)
      b->setFocusPolicy(Qt::TabFocus);
    // a page's scrolling frame is no stop of its own: Tab goes through it to its controls, which it scrolls
    // into view
    if (auto* a = qobject_cast<QScrollArea*>(o); a && (a->focusPolicy() & Qt::TabFocus))
      a->setFocusPolicy(Qt::ClickFocus);
  } else if (e->type() == QEvent::Show) {
    // a window that chose no focus keeps it itself rather than on a control nobody tabbed to
    auto* w = qobject_cast<QWidget*>(o);
    const bool plain = w && w->isWindow() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    if (plain && !w->focusWidget() && firstInChainIsControl(w)) w->setFocus(Qt::OtherFocusReason);
  } else if (ring_ && o == ring_->parentWidget() && e->type() == QEvent::Resize) {
    place(*ring_);
  } else if (ring_ && o == ring_->parentWidget() && e->type() == QEvent::Hide) {
    ring_->hide();
  }
  return QObject::eventFilter(o, e);
}
