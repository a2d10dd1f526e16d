#pragma once
// The account manager: owns the sign-in client and its HTTP client, publishes the login state, keeps the
// signed-in user's information and counts network failures and cancels of sign-ins. One global instance.
// UI thread only.

#include <QCoroTask>
#include <QObject>
#include <memory>
#include <optional>

#include "signin_client/http_client.h"
#include "signin_client/logto_client.h"
#include "utils/notifier.h"

class BuildEnvironment;

struct AccountManagerOptions {
  LogtoConfig config;
  LogtoClientOptions client;
  bool supportPatchMethod = true;
  QString googleRedirectUri;  // the maker's login-callback page
  QString wechatRedirectUri;  // the same page on the domestic web host

  // The build's configuration from the environment.
  static AccountManagerOptions fromEnvironment(const BuildEnvironment& env);
};

class AccountManger {
 public:
  explicit AccountManger(AccountManagerOptions options);
  ~AccountManger();

  LogtoClient& logtoClient() { return *logtoClient_; }
  std::optional<LogtoUserInfoResponse> userInfo;
  Notifier<int> networkErrorCount{0};
  Notifier<int> userCancelCount{0};
  // sign-ins that were refused or could not run; lastFailure says how the latest one ended
  Notifier<int> failureCount{0};
  SignInFailure lastFailure = SignInFailure::refused;
  // kept sign-ins the service no longer honours (a refused refresh)
  Notifier<int> sessionEndedCount{0};
  // sign-ins the secure store refused, kept for this session only
  Notifier<int> notStoredCount{0};
  // sign-outs after which the secure store still holds the sign-in, until it opens again
  Notifier<int> storeNotClearedCount{0};
  Notifier<LogtoClientState> loginState{LogtoClientState::unlogin};
  bool isRecovering = false;
  std::function<void()> onRecovered;

  // Never fail.
  QCoro::Task<void> signIn(std::optional<SignInConnector> connector = std::nullopt,
                           std::optional<QString> username = std::nullopt,
                           std::optional<QString> password = std::nullopt);
  QCoro::Task<void> signOut(bool completelySignOut = false);
  void cancelSignIn();
  QCoro::Task<void> tryRecover();
  void onLoginStateChange(LogtoClientState state);

  QString username() const;
  std::optional<QString> userAvatarUrl() const;

  // Path and query of an address: every request of the sign-in client goes to the identity service's origin.
  static QUrl removeDomainFromUrl(const QUrl& url);

  // Completes when the recovery started by the constructor has ended; for tests and the drawer.
  QCoro::Task<void> recovered();

 private:
  QCoro::Task<void> publishLoginFinish();

  AccountManagerOptions options_;
  HttpClient http_;
  std::unique_ptr<LogtoClient> logtoClient_;
  Completion<bool> recovered_;
  // gone with the manager: a task that outlives it checks it after each wait
  std::unique_ptr<QObject> lifetime_ = std::make_unique<QObject>();
};

// The global manager, set by initAccountManger.
AccountManger& accountManger();
bool accountMangerReady();
void initAccountManger();
// Creates the global manager with these options; for tests.
void initAccountManger(AccountManagerOptions options);
void resetAccountMangerForTests();

// The client of the maker's API: sends the access token as a bearer token, only to the API's own origin.
class API {
 public:
  // A second call fails.
  static void initApiManger(LogtoClient* client);
  static QCoro::Task<HttpResponse> get(QString url, std::optional<QUrlQuery> queryParameters = std::nullopt,
                                       bool withToken = true);
  static QCoro::Task<HttpResponse> post(QString url, QByteArray body, bool withToken = true);
  static void resetForTests();

 private:
  static QCoro::Task<HttpResponse> send(HttpRequest request, bool withToken);
};
