/*
 * Keeps one dialog card for the whole process and answers its callers through coroutines.
 * rawDialog stores the request in shared state, then re-renders the overlay that exists or creates
 * one, whose constructor opens a new pending result for the callers to await. Buttons, back
 * attempts, the timer and dismiss all lead to closeDialog, which fades the overlay out and
 * schedules its deletion. The destructor completes the pending result and then queues the action
 * of a pressed button. The state has no lock and the code handles widgets, so calls belong on the
 * UI thread.
 */
#include "ui/common/ez_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "plain_text/plain_label.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/app_theme.h"
#include "ui/common/focus_scope.h"
#include "ui/common/navigator_key.h"
#include "ui/common/progress_spinner.h"
#include "ui/common/round_button.h"
#include "ui/common/window_overlay.h"
#include "ui/icons/icon_glyph_view.h"

namespace {

constexpr int kFadeInMs = 150;
constexpr int kFadeOutMs = 100;
constexpr int kCardMinWidth = 280;
constexpr int kCardMaxWidth = EZDialog::kCardMaxWidth;
const QColor kBarrier(0, 0, 0, 0x8A);

class DialogOverlay;

// Module state: one set for the process.
struct DialogState {
  NavigatorKey* navigatorKey = nullptr;
  EZDialogParamsPtr globalParams;
  // What the waiters receive when the overlay goes. Each request resets it to cancel, so only a
  // button press can make it confirm.
  SelectResult selectResult = SelectResult::cancel;
  // Set from the overlay's construction until its removal; requests made in between share it.
  std::optional<Completion<SelectResult>> pending;
  QPointer<DialogOverlay> view;
  // False only from the decision to create an overlay until its constructor has registered it.
  bool canShow = true;
  // The timer of the request in force, if that request has a duration.
  QPointer<QTimer> autoClose;
};

DialogState& state() {
  static DialogState s;
  return s;
}

// The card: a white rounded panel holding title, content, message and buttons.
class DialogCard : public QWidget {
 public:
  explicit DialogCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EZDialogCard"));
    setAttribute(Qt::WA_StyledBackground, false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The 1 px inset leaves room for the shadow, which is the same shape drawn 1 px lower.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    p.fillPath(path.translated(0, 1), QColor(0, 0, 0, 30));
    p.fillPath(path, AppTheme::colors().background);
  }
};

// The dialog view: a dimmed barrier over the host window (or a window of its own) with the card in the middle.
class DialogOverlay : public WindowOverlay {
 public:
  explicit DialogOverlay(QWidget* host) : WindowOverlay(host, QStringLiteral("EZDialog")) {
    // Window opacity works only on top-level windows, so an overlay inside a host fades through a
    // graphics effect instead.
    if (host) {
      effect_ = new QGraphicsOpacityEffect(this);
      effect_->setOpacity(0);
      setGraphicsEffect(effect_);
    } else {
      setWindowOpacity(0);
    }
    card_ = new DialogCard(this);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(16, 16, 16, 16);
    // The content width is the card's maximum less the two 16 px side margins set above; change
    // them together.
    static_assert(EZDialog::kContentMaxWidth == kCardMaxWidth - 2 * 16);
    column->setSpacing(0);
    // layoutCard sets the card's size itself, so the layout must not force one of its own.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // inserted: register the hooks and a new pending result
    DialogState& s = state();
    s.view = this;
    // Must exist before the constructor returns, because rawDialog awaits it straight afterwards.
    s.pending.emplace();
    s.canShow = true;
    render();

    fade_ = new QVariantAnimation(this);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOpacity(v.toDouble()); });
    if (host) {
      raise();
      show();
    } else {
      // Leaves 24 px on each side of the card, the same 48 in all that layoutCard subtracts.
      const QSize size = card_->sizeHint() + QSize(48, 48);
      resize(size);
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
      }
      show();
      raise();
      activateWindow();
    }
    setFocus(Qt::OtherFocusReason);
    fade_->setDuration(kFadeInMs);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->start();
  }

  // Tied to destruction rather than to the fade, so the waiters get an answer however the overlay
  // is deleted.
  ~DialogOverlay() override { removed(); }

  // re-render from the latest request
  void render() {
    const EZDialogParams& prm = *state().globalParams;
    auto* column = static_cast<QVBoxLayout*>(card_->layout());
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // One nested level is enough, since the button row is the only sublayout built here.
    while (QLayoutItem* item = column->takeAt(0)) {
      if (QWidget* w = item->widget()) retire(w);
      if (QLayout* l = item->layout()) {
        while (QLayoutItem* sub = l->takeAt(0)) {
          if (QWidget* w = sub->widget()) retire(w);
          delete sub;
        }
      }
      delete item;
    }
    const QColor text = AppTheme::colors().onSurfaceVariant;
    if (prm.title) {
      auto* title = new PlainLabel(*prm.title, card_);
      title->setObjectName(QStringLiteral("EZDialogTitle"));
      title->setFont(AppTheme::font(20, QFont::Bold));
      title->setStyleSheet(QStringLiteral("color: %1; padding: 4px 0;").arg(text.name()));
      title->setWordWrap(true);
      title->setAlignment(Qt::AlignHCenter);
      column->addWidget(title, 0, Qt::AlignHCenter);
    }
    if (prm.content) {
      // The factory runs again at each render and may return null; the card takes ownership of
      // what it returns.
      if (QWidget* content = prm.content()) {
        content->setParent(card_);
        column->addWidget(content, 0, Qt::AlignHCenter);
      }
    }
    auto* message = new PlainLabel(prm.message, card_);
    message->setObjectName(QStringLiteral("EZDialogMessage"));
    message->setFont(AppTheme::font(16));
    message->setStyleSheet(QStringLiteral("color: %1; padding: 4px 0;").arg(text.name()));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hiding it explicitly also makes showParts leave an empty message hidden.
    message->setVisible(!prm.message.isEmpty());
    column->addWidget(message);

    if (prm.showCancel || prm.showConfirm) {
      auto* row = new QHBoxLayout();
      row->setContentsMargins(0, 8, 0, 0);
      row->setSpacing(0);
      const auto addButton = [&](const QString& label, QColor bg, QColor fg, const char* name, SelectResult r) {
        auto* b = new RoundButton({.text = label,
                                   .onPressed = [this, r] { buttonPressed(r); },
                                   .backgroundColor = bg,
                                   .foregroundColor = fg,
                                   .radius = 4,
                                   .padding = QMargins(12, 12, 12, 12)},
                                  card_);
        b->setObjectName(QString::fromLatin1(name));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row->addSpacing(2);
        row->addWidget(b, 1);
        row->addSpacing(2);
      };
      const S& texts = S::current();
      if (prm.showCancel) {
        // The colours can be dereferenced because rawDialog runs fillColorDefaults before any
        // render.
        addButton(prm.cancelText.value_or(texts.Cancel), *prm.cancelBackground, *prm.cancelForeground, "EZDialogCancel",
                  SelectResult::cancel);
      }
      if (prm.showConfirm) {
        addButton(prm.confirmText.value_or(texts.Confirm), *prm.confirmBackground, *prm.confirmForeground,
                  "EZDialogConfirm", SelectResult::confirm);
      }
      column->addLayout(row);
    }
    // new parts of a card already on screen stay hidden until shown; measured hidden, they take no room
    showParts(column);
    // Makes the layout take in the new parts now, so that layoutCard measures them and not the old
    // ones.
    column->activate();
    layoutCard();
  }

  // Starts leaving the screen; the view is removed when the fade has run.
  void closeDialog() {
    if (closing_) return;
    closing_ = true;
    fade_->stop();
    fade_->setDuration(kFadeOutMs);
    // Starts from the present opacity, so closing halfway through the fade-in goes from 0.5 to 0
    // without a jump to 1.
    fade_->setStartValue(opacity());
    fade_->setEndValue(0.0);
    // Connected only now, because the same animation runs the fade-in, whose end must not hide the
    // dialog.
    connect(fade_, &QVariantAnimation::finished, this, [this] {
      hide();
      deleteLater();
    });
    fade_->start();
  }

  QWidget* card() const { return card_; }

 private:
  // Old parts may be inside their own event handler (a request made from a click): take them out now,
  // delete them later.
  static void showParts(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QLayout* sub = item->layout()) showParts(sub);
      QWidget* w = item->widget();
      // A new widget is hidden merely because it was never shown; the attribute tells it from one
      // that was hidden on purpose.
      if (w && !(w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))) w->show();
    }
  }

  static void retire(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
  }

 protected:
  void place() override { layoutCard(); }
  // Tab walks the card's buttons only, never the page behind
  bool focusNextPrevChild(bool next) override {
    if (!isVisible()) return WindowOverlay::focusNextPrevChild(next);
    focusNextInside(card_, next);
    return true;
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
      tryBack();
      return;
    }
    // Enter presses the focused button, else the default one: Confirm, or the only button there is
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state().globalParams) {
      const EZDialogParams& prm = *state().globalParams;
      const QWidget* focused = QApplication::focusWidget();
      // Only Cancel needs a check by name, since Confirm is the default anyway. A card with no
      // buttons ignores Enter.
      if (focused && card_->isAncestorOf(focused) && focused->objectName() == QLatin1String("EZDialogCancel"))
        buttonPressed(SelectResult::cancel);
      else if (prm.showConfirm)
        buttonPressed(SelectResult::confirm);
      else if (prm.showCancel)
        buttonPressed(SelectResult::cancel);
    }
    // Accepted even when unused, since an ignored key would travel on to the parent widget.
    e->accept();
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!card_->geometry().contains(e->position().toPoint())) pressedOutside_ = true;
    e->accept();
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    // Both ends of the click must lie outside the card: a press on the card that is released over
    // the barrier does not close it.
    if (pressedOutside_ && !card_->geometry().contains(e->position().toPoint())) tryBack();
    pressedOutside_ = false;
    e->accept();
  }

  void paintEvent(QPaintEvent*) override {
    if (!host()) return;
    QPainter p(this);
    p.fillRect(rect(), kBarrier);
  }

 private:
  double opacity() const { return effect_ ? effect_->opacity() : windowOpacity(); }
  void setOpacity(double v) {
    if (effect_)
      effect_->setOpacity(v);
    else
      setWindowOpacity(v);
  }

  void layoutCard() {
    const int avail = std::max(0, width() - 48);
    const int hint = card_->layout()->sizeHint().width();
    // In a host 300 wide avail is 252, so the lower bound drops from 280 to 252. Capping both
    // bounds keeps the lower one from exceeding the upper, which std::clamp requires.
    const int w = std::clamp(hint, std::min(kCardMinWidth, avail), std::min(kCardMaxWidth, avail));
    card_->setFixedWidth(std::max(w, 1));
    // Wrapped text grows taller as it gets narrower, so the height is worked out after the width.
    const int h =
        card_->layout()->hasHeightForWidth() ? card_->layout()->totalHeightForWidth(w) : card_->sizeHint().height();
    card_->setFixedHeight(h);
    // A window of its own follows the card's size; comparing first avoids a needless resize when
    // it already fits.
    if (!host()) {
      const QSize want(w + 48, h + 48);
      if (size() != want) resize(want);
    }
    card_->move((width() - w) / 2, (height() - h) / 2);
  }

  void tryBack() {
    // read at the moment of the attempt; the answer stays what the request set (cancel)
    if (state().globalParams && state().globalParams->allowBack) closeDialog();
  }

  void buttonPressed(SelectResult r) {
    // A second click during the fade-out cannot change the answer.
    if (closing_) return;
    state().selectResult = r;
    // Kept apart from the result, because a timeout, a back attempt and dismiss also answer cancel
    // but must not run onCancel.
    afterClose_ = r;
    closeDialog();
  }

  void removed() {
    if (removed_) return;
    removed_ = true;
    DialogState& s = state();
    leaveHost();
    if (s.view == this || !s.view) s.view = nullptr;
    // Taken out of the shared state before it is completed, and after view is cleared, so a waiter
    // that opens another dialog on resuming gets a new overlay and a pending result of its own.
    auto pending = std::move(s.pending);
    s.pending.reset();
    const SelectResult result = s.selectResult;
    restoreFocus();
    if (pending) pending->complete(result);
    if (afterClose_) {
      // after every waiter has its answer, run the action of the request in force
      const SelectResult pressed = *afterClose_;
      EZDialogParamsPtr params = s.globalParams;
      // The application is the context because this overlay is being destroyed; the captured
      // pointer keeps the request and its callbacks alive until the call runs.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [pressed, params] {
            if (!params) return;
            const auto& action = pressed == SelectResult::confirm ? params->onConfirm : params->onCancel;
            if (action) action();
          },
          Qt::QueuedConnection);
    }
  }

  DialogCard* card_ = nullptr;
  QGraphicsOpacityEffect* effect_ = nullptr;
  QVariantAnimation* fade_ = nullptr;
  bool closing_ = false;
  bool removed_ = false;
  bool pressedOutside_ = false;
  std::optional<SelectResult> afterClose_;
};

// Fills only the colours left unset, and does so in the caller's shared object, so a request used
// again keeps them.
void fillColorDefaults(EZDialogParams& p) {
  if (!p.cancelBackground) p.cancelBackground = QColor::fromRgba(0xFFF0F0F0);
  if (!p.cancelForeground) p.cancelForeground = QColor::fromRgba(0xFF1D1D1D);
  if (!p.confirmBackground) p.confirmBackground = QColor::fromRgba(0xFF946AFF);
  if (!p.confirmForeground) p.confirmForeground = QColor::fromRgba(0xFFFFFFFF);
}

// Prefers the navigator's window and falls back to the general overlay host when there is no key
// or it has no window.
QWidget* hostWindow() {
  DialogState& s = state();
  if (s.navigatorKey) {
    if (QWidget* w = s.navigatorKey->window()) return w;
  }
  return overlayHostWindow();
}

}  // namespace

void EZDialog::setNavigatorKey(NavigatorKey* key) { state().navigatorKey = key; }

// A QCoro task starts at once, so the dialog is up before the caller awaits the result.
QCoro::Task<SelectResult> EZDialog::rawDialog(EZDialogParamsPtr params) {
  if (!params) params = std::make_shared<EZDialogParams>();
  DialogState& s = state();
  s.selectResult = SelectResult::cancel;
  s.globalParams = params;
  // Otherwise the deadline of the previous request would close this one.
  if (s.autoClose) {
    s.autoClose->stop();
    s.autoClose->deleteLater();
    s.autoClose = nullptr;
  }
  fillColorDefaults(*params);
  if (params->duration) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
      DialogState& st = state();
      // closing by itself leaves the answer at cancel and runs no action
      if (st.view) st.view->closeDialog();
      if (st.autoClose == timer) st.autoClose = nullptr;
      timer->deleteLater();
    });
    s.autoClose = timer;
    timer->start(*params->duration);
  }

  if (s.view) {
    // Earlier callers keep waiting on the same pending result: if error follows loading, both
    // tasks finish with the answer given to the error card.
    s.view->render();
    co_return co_await *s.pending;
  }
  if (s.canShow) {
    s.canShow = false;
    // Nobody holds this pointer as owner; the overlay deletes itself after its fade-out.
    new DialogOverlay(hostWindow());
    co_return co_await *s.pending;
  }
  if (s.pending) co_return co_await *s.pending;
  co_return s.selectResult;
}

QCoro::Task<SelectResult> EZDialog::loading(const QString& message) {
  auto p = std::make_shared<EZDialogParams>();
  p->message = message;
  // A factory rather than a widget, since each render retires the old parts and needs a new
  // spinner.
  p->content = [] {
    auto* spinner = new ProgressSpinner(4);
    spinner->setObjectName(QStringLiteral("EZDialogSpinner"));
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 8, 0, 12);
    l->addWidget(spinner, 0, Qt::AlignHCenter);
    return box;
  };
  // With no buttons and no way back, the card stays until dismiss is called or another request
  // replaces it.
  p->showCancel = false;
  p->showConfirm = false;
  p->allowBack = false;
  return rawDialog(std::move(p));
}

QCoro::Task<SelectResult> EZDialog::error(const QString& message, std::optional<std::chrono::milliseconds> duration) {
  auto p = std::make_shared<EZDialogParams>();
  p->message = message;
  p->content = [] {
    auto* icon = new IconGlyphView(IconGlyph::material(QStringLiteral("error_outline")), 48, QColor(0xF4, 0x43, 0x36));
    icon->setObjectName(QStringLiteral("EZDialogErrorIcon"));
    return icon;
  };
  p->showConfirm = true;
  p->showCancel = false;
  p->allowBack = false;
  // Without a duration the card waits for Confirm, since going back is off as well.
  p->duration = duration;
  return rawDialog(std::move(p));
}

QCoro::Task<SelectResult> EZDialog::confirmOnly(const QString& message, EZDialogParamsPtr params) {
  if (!params) {
    params = std::make_shared<EZDialogParams>();
    params->message = message;
  }
  // This changes the caller's own object when one was passed in.
  params->showCancel = false;
  return rawDialog(std::move(params));
}

QCoro::Task<SelectResult> EZDialog::confirmOrCancel(EZDialogParamsPtr params) { return rawDialog(std::move(params)); }

QCoro::Task<SelectResult> EZDialog::confirmOrCancel(EZDialogParams params) {
  return rawDialog(std::make_shared<EZDialogParams>(std::move(params)));
}

QCoro::Task<SelectResult> EZDialog::dismiss() {
  DialogState& s = state();
  s.selectResult = SelectResult::cancel;
  if (s.view) s.view->closeDialog();
  // Waits for the overlay's removal, so the caller goes on only once the card has gone. With
  // nothing pending it answers cancel at once.
  if (s.pending) co_return co_await *s.pending;
  s.canShow = true;
  co_return SelectResult::cancel;
}

QWidget* EZDialog::currentCard() { return state().view ? state().view->card() : nullptr; }

// Stays true during the fade-out, until the overlay is destroyed.
bool EZDialog::isOpen() { return !state().view.isNull(); }

// Null before the first request; afterwards the latest one, even once its dialog has closed.
EZDialogParamsPtr EZDialog::currentParams() { return state().globalParams; }
