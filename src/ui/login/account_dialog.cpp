/*
 * Runs one sign-in or sign-out behind a card that follows what the account manager publishes. The
 * constructor subscribes to the manager and starts the action last; from then on the listeners
 * update message_ and errorType_, and render rebuilds the card from these and the login state. An
 * ending goes through finish, which drops the listeners, hides the dialog and queues its deletion.
 * The destructor completes closed_, on which showAccountDialog waits, so its caller resumes only
 * when the dialog is going away.
 */
#include "ui/login/account_dialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "plain_text/plain_label.h"
#include "signin_client/account_manager.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/item_card.h"
#include "ui/common/navigator_key.h"
#include "ui/common/progress_spinner.h"
#include "ui/common/report.h"
#include "ui/common/round_button.h"
#include "ui/icons/icon_glyph.h"
#include "utils/log.h"

namespace {
// The QPointer empties itself when the dialog is deleted. Between finish and that deferred
// deletion it still yields the hidden dialog.
QPointer<AccountDialog>& currentDialog() {
  static QPointer<AccountDialog> d;
  return d;
}

constexpr int kCardWidth = 320;
}  // namespace

AccountDialog* AccountDialog::current() { return currentDialog(); }

AccountDialog::AccountDialog(AccountAction action, std::optional<SignInConnector> connector,
                             std::optional<QString> directUserName, std::optional<QString> directPassword,
                             QWidget* host)
    : QWidget(host),
      action_(action),
      connector_(connector),
      directUserName_(std::move(directUserName)),
      directPassword_(std::move(directPassword)),
      message_(S::current().Waiting + QStringLiteral("...")),
      host_(host) {
  setObjectName(QStringLiteral("AccountDialog"));
  setFocusPolicy(Qt::StrongFocus);
  if (host) {
    host->installEventFilter(this);
  } else {
    // Without a host the dialog is a window of its own. Its width of 320 + 48 = 368 leaves 24 on
    // each side of the card.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    resize(kCardWidth + 48, 260);
  }
  card_ = new RoundedCard(AppTheme::colors().background, 16, 1, this);
  card_->setObjectName(QStringLiteral("AccountDialogCard"));
  new QVBoxLayout(card_);
  currentDialog() = this;

  AccountManger& m = accountManger();
  // The counters may hold events from before this dialog, so only a rise counts. With 3 network
  // errors found here, a change to 4 is reported; a fall to 0 is not, but it lowers the mark so
  // that the next 1 is.
  networkErrors_ = m.networkErrorCount();
  userCancels_ = m.userCancelCount();
  failures_ = m.failureCount();
  stateListener_ = m.loginState.addListener([this] { onLoginStateChange(); });
  networkListener_ = m.networkErrorCount.addListener([this] {
    const int now = accountManger().networkErrorCount();
    if (now > networkErrors_) onNetworkError();
    networkErrors_ = now;
  });
  cancelListener_ = m.userCancelCount.addListener([this] {
    const int now = accountManger().userCancelCount();
    if (now > userCancels_) finish();
    userCancels_ = now;
  });
  failureListener_ = m.failureCount.addListener([this] {
    const int now = accountManger().failureCount();
    if (now > failures_) onSignInFailure();
    failures_ = now;
  });
  render();
  place();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  // This comes last so that a state or failure published straight away finds the listeners
  // attached and the card built.
  runAction();
}

AccountDialog::~AccountDialog() {
  if (host_) host_->removeEventFilter(this);
  // Completing here and not in finish also releases the waiting caller when the host takes the
  // dialog down with it.
  closed_.complete();
}

// The task is detached: a sign-in reports back through the listeners alone. The stored connector,
// name and password are not moved out, because Retry runs this again with them.
void AccountDialog::runAction() {
  AccountManger& m = accountManger();
  if (action_ == AccountAction::signIn) {
    detach(m.signIn(connector_, directUserName_, directPassword_));
  } else {
    detach(signOutAndEnd());
  }
}

QCoro::Task<void> AccountDialog::signOutAndEnd() {
  // A state published during the await may already have finished and deleted the dialog, so self
  // is tested before any member is touched.
  QPointer<AccountDialog> self(this);
  co_await accountManger().signOut(false);
  // a sign-out that publishes nothing (no ID token was kept) has ended all the same
  if (self && !self->finished_) {
    tenvo::log("account: the sign-out ended without a new state; closing its dialog");
    self->finish();
  }
}

// One state can mean different things for the two actions: unlogin completes a sign-out but tells
// a sign-in that it broke off. Branches that end the dialog return before the final render.
void AccountDialog::onLoginStateChange() {
  const S& s = S::current();
  const bool signingIn = action_ == AccountAction::signIn;
  switch (accountManger().loginState()) {
    case LogtoClientState::prepareLogin:
      message_ = s.Sign_in + QStringLiteral("...");
      break;
    case LogtoClientState::waitingUserLogin:
      message_ = s.Please_sign_in_on_browser + QStringLiteral("...");
      break;
    case LogtoClientState::connectorAgree:
    case LogtoClientState::authorization:
    case LogtoClientState::gettingUserInfo:
      message_ = s.Checking + QStringLiteral("...");
      break;
    case LogtoClientState::loginFinish:
      finish();
      return;
    case LogtoClientState::prepareLogout:
      message_ = s.Sign_out + QStringLiteral("...");
      if (signingIn) onNetworkError();
      break;
    case LogtoClientState::unlogin:
      if (!signingIn) {
        finish();
        return;
      }
      // a failure told before the sign-in ended keeps its own message
      if (errorType_ == AccountDialogError::none) onNetworkError();
      break;
    case LogtoClientState::invalidCredentials:
      if (!signingIn) {
        finish();
        return;
      }
      onInvalidCredentials();
      break;
    case LogtoClientState::connectorDecline:
    case LogtoClientState::connectorCancel:
    case LogtoClientState::connectorError:
      // the social step was declined, cancelled or failed: the sign-in is over
      finish();
      return;
    case LogtoClientState::waitingLogout:
      break;
  }
  render();
}

void AccountDialog::onNetworkError() {
  if (finished_) return;
  message_ = S::current().Network_Error;
  errorType_ = AccountDialogError::networkError;
  render();
}

void AccountDialog::onSignInFailure() {
  if (finished_) return;
  const S& s = S::current();
  QString detail;
  switch (accountManger().lastFailure) {
    case SignInFailure::configuration:
      detail = s.signInConfigError;
      break;
    case SignInFailure::callbackUnavailable:
      detail = s.signInCallbackUnavailable;
      break;
    default:
      detail = s.signInRefused;
      break;
  }
  message_ = s.signInFailed + QLatin1Char('\n') + detail;
  errorType_ = AccountDialogError::signInFailed;
  render();
}

void AccountDialog::onInvalidCredentials() {
  message_ = S::current().IncorrectPassword;
  // This error gets no Retry button, which would only send the same stored name and password
  // again.
  errorType_ = AccountDialogError::invalidCredentials;
  render();
}

void AccountDialog::finish() {
  // More than one path can end the dialog, such as the state listener and then the resumed
  // signOutAndEnd; the first wins and later calls do nothing.
  if (finished_) return;
  finished_ = true;
  stateListener_.reset();
  networkListener_.reset();
  cancelListener_.reset();
  failureListener_.reset();
  hide();
  // Deletion waits for the event loop because callers still use the object: the cancel listener
  // writes userCancels_ after finish returns.
  deleteLater();
}

void AccountDialog::render() {
  const S& s = S::current();
  auto* column = static_cast<QVBoxLayout*>(card_->layout());
  // the old content goes at once (hidden, deleted later); the new one is shown before the card is measured
  const auto retire = [](QWidget* w) {
    w->hide();
    // Retired widgets stay children of the card until the event loop deletes them. Without a name
    // they are skipped by the show loop below and by the lookups in keyPressEvent, which could
    // otherwise click an old button.
    w->setObjectName(QString());
    // A direct delete would destroy the Retry button while its own click is still calling render.
    w->deleteLater();
  };
  // takeAt hands over the item but deleting it spares the widget, so widgets are retired
  // separately. The button row is a nested layout and is emptied one level deep.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QLayout* l = item->layout()) {
      while (QLayoutItem* sub = l->takeAt(0)) {
        if (QWidget* w = sub->widget()) retire(w);
        delete sub;
      }
    }
    if (QWidget* w = item->widget()) retire(w);
    delete item;
  }
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(16);
  const auto& c = AppTheme::colors();
  if (errorType_ == AccountDialogError::none) {
    auto* spinner = new ProgressSpinner(4, card_);
    spinner->setObjectName(QStringLiteral("AccountDialogSpinner"));
    spinner->setColor(c.primary);
    spinner->setFixedSize(48, 48);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
  } else {
    auto* icon = new PlainLabel(card_);
    icon->setObjectName(QStringLiteral("AccountDialogIcon"));
    const QString glyph =
        errorType_ == AccountDialogError::networkError ? QStringLiteral("link_off") : QStringLiteral("error_outline");
    icon->setProperty("glyph", glyph);
    icon->setPixmap(iconGlyphPixmap(IconGlyph::material(glyph), 64, c.errorContainer, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
  }
  auto* message = new PlainLabel(message_, card_);
  message->setObjectName(QStringLiteral("AccountDialogMessage"));
  message->setFont(AppTheme::font(20, QFont::Bold));
  message->setWordWrap(true);
  message->setAlignment(Qt::AlignHCenter);
  column->addWidget(message);

  auto button = [this](const QString& text, const char* name, std::function<void()> onPressed) {
    auto* b = new RoundButton({.text = text, .onPressed = std::move(onPressed)}, card_);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumWidth(110);
    return b;
  };
  // a sign-in can be cancelled in every step, the code exchange and the user information included
  const LogtoClientState state = accountManger().loginState();
  const bool cancellable = action_ == AccountAction::signIn &&
                           (state == LogtoClientState::prepareLogin || state == LogtoClientState::waitingUserLogin ||
                            state == LogtoClientState::connectorAgree || state == LogtoClientState::authorization ||
                            state == LogtoClientState::gettingUserInfo);
  if (cancellable && errorType_ == AccountDialogError::none) {
    // This Cancel goes to the manager, and the dialog reacts to what is published then; the Cancel
    // on a failure card closes the dialog directly. Both share one object name.
    column->addWidget(button(s.Cancel, "AccountDialogCancel", [] { accountManger().cancelSignIn(); }), 0,
                      Qt::AlignHCenter);
  } else if (errorType_ != AccountDialogError::none) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    if (errorType_ == AccountDialogError::networkError) {
      row->addWidget(button(s.Retry, "AccountDialogRetry", [this] {
        runAction();
        errorType_ = AccountDialogError::none;
        render();
      }));
      row->addStretch(1);
    }
    // without Retry, Cancel stands alone in the middle
    row->addWidget(button(s.Cancel, "AccountDialogCancel", [this] { finish(); }));
    row->addStretch(1);
    column->addLayout(row);
  }
  // Children added to a visible card stay hidden at first, and a layout leaves hidden widgets out
  // of its size; without this step the card would be measured too low.
  for (QWidget* w : card_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!w->objectName().isEmpty()) w->show();
  }
  card_->setFixedWidth(kCardWidth);
  column->activate();
  place();
}

// Covers the host and centres the card. In a host of 1000 x 700 a card 240 high goes to x = (1000
// - 320) / 2 = 340 and y = (700 - 240) / 2 = 230.
void AccountDialog::place() {
  if (host_) setGeometry(host_->rect());
  // the message wraps: the card is as high as its content needs at its fixed width
  const QSize size(kCardWidth,
                   card_->hasHeightForWidth() ? card_->heightForWidth(kCardWidth) : card_->sizeHint().height());
  card_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool AccountDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void AccountDialog::keyPressEvent(QKeyEvent* e) {
  e->accept();
  // the failure card answers the keys as its buttons do: Escape cancels, Enter retries where it can
  if (errorType_ == AccountDialogError::none || e->isAutoRepeat()) return;
  const char* name = nullptr;
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
    name = "AccountDialogCancel";
  } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    name = card_->findChild<QAbstractButton*>(QStringLiteral("AccountDialogRetry")) ? "AccountDialogRetry"
                                                                                    : "AccountDialogCancel";
  }
  if (!name) return;
  if (auto* b = card_->findChild<QAbstractButton*>(QString::fromLatin1(name)); b && b->isEnabled()) b->click();
}

void AccountDialog::paintEvent(QPaintEvent*) {
  // Black at 0x8A = 138 of 255 dims the host to a bit under half its brightness; a window of its
  // own has nothing to dim.
  if (host_) QPainter(this).fillRect(rect(), QColor(0, 0, 0, 0x8A));
}

void AccountDialog::mousePressEvent(QMouseEvent* e) { e->accept(); }

QCoro::Task<void> showAccountDialog(QWidget* context, AccountAction action, std::optional<SignInConnector> connector,
                                    std::optional<QString> directUserName, std::optional<QString> directPassword) {
  QWidget* host = context ? context->window() : overlayHostWindow();
  auto* dialog = new AccountDialog(action, connector, std::move(directUserName), std::move(directPassword), host);
  // Taken by value before waiting, since the dialog is being destroyed when it completes and must
  // not be touched afterwards.
  const Completion<> closed = dialog->closed();
  co_await closed;
}
