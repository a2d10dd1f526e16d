#pragma once
// The dialog that runs one account action (sign in or sign out) and follows the login state the account
// manager publishes: progress, a network error with Retry, a wrong user name or password, or a sign-in that
// failed for good (refused answer, set-up error, callback unreachable) with no Retry. A click outside
// does not close it, nor does Escape while the action runs; on a failure card Escape cancels and Enter retries
// (cancels where there is no Retry). UI thread only.

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "signin_client/logto_client_state.h"
#include "threads/completion.h"
#include "utils/notifier.h"

class QLabel;
class QHBoxLayout;
class ProgressSpinner;

enum class AccountAction { signIn, signOut };
// signInFailed: refused, misconfigured or unreachable callback; a retry would only repeat it.
enum class AccountDialogError { none, networkError, invalidCredentials, signInFailed };

class AccountDialog : public QWidget {
 public:
  AccountDialog(AccountAction action, std::optional<SignInConnector> connector, std::optional<QString> directUserName,
                std::optional<QString> directPassword, QWidget* host);
  ~AccountDialog() override;

  // The dialog on screen, or null.
  static AccountDialog* current();

  AccountDialogError errorType() const { return errorType_; }
  QString message() const { return message_; }
  QWidget* card() const { return card_; }
  // Completes when the dialog has closed.
  Completion<> closed() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void runAction();
  QCoro::Task<void> signOutAndEnd();
  void onLoginStateChange();
  void onNetworkError();
  void onInvalidCredentials();
  void onSignInFailure();
  void finish();
  void render();
  void place();

  AccountAction action_;
  std::optional<SignInConnector> connector_;
  std::optional<QString> directUserName_;
  std::optional<QString> directPassword_;
  AccountDialogError errorType_ = AccountDialogError::none;
  QString message_;
  ListenerHandle stateListener_;
  ListenerHandle networkListener_;
  ListenerHandle cancelListener_;
  ListenerHandle failureListener_;
  int failures_ = 0;
  int networkErrors_ = 0;
  int userCancels_ = 0;
  QPointer<QWidget> host_;
  QWidget* card_;
  Completion<> closed_;
  bool finished_ = false;
};

// Shows the dialog over the window of `context` and completes when it has closed.
QCoro::Task<void> showAccountDialog(QWidget* context, AccountAction action,
                                    std::optional<SignInConnector> connector = std::nullopt,
                                    std::optional<QString> directUserName = std::nullopt,
                                    std::optional<QString> directPassword = std::nullopt);
