#pragma once
// The sign-in client: one sign-in at a time through the login states, in the browser or through the
// interaction API; sign-out, access tokens, user information and the recovery of a kept sign-in.
// UI thread only; the owner keeps it alive until its tasks have ended.

#include <QCoroTask>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>

#include "signin_client/http_client.h"
#include "signin_client/interfaces.h"
#include "signin_client/logto_client_state.h"
#include "signin_client/logto_core.h"
#include "signin_client/token_storage.h"
#include "threads/completion.h"

class SecureStore;

struct LogtoClientOptions {
  std::shared_ptr<SecureStore> store;   // the Secret Service store when none
  WebAuth webAuth;                      // the system browser with the scheme callback when none
  std::function<void()> cancelWebAuth;  // stops a waiting webAuth; the scheme callback's when none
  TokenStorage::Clock nowUtc;           // the system clock when none
  bool warmUp = true;                   // fetch the sign-in experience at construction
  // held by every program of this user around a refresh; the runtime folder's "signin-refresh.lock" when empty
  QString refreshLockPath;
  // what the secure store owes when it opens again; the application data folder's "signin-store.json" when empty
  QString storeMarkPath;
};

// How a sign-in that did not complete ended, for what the user is told.
enum class SignInFailure {
  cancelled,            // the user cancelled
  declined,             // the user declined at the identity service (access_denied)
  network,              // no connection, a time-out or a failing service: worth a retry
  refused,              // an answer, token or callback failed a check: a retry would repeat it
  configuration,        // the service names another issuer, or endpoints off its origin or over plain HTTP
  callbackUnavailable,  // the browser's answer cannot reach this program (another window owns the socket)
};
SignInFailure classifySignInFailure(std::exception_ptr error);

class LogtoClient {
 public:
  using UserInfoCallback = std::function<void(const LogtoUserInfoResponse&)>;

  LogtoClient(LogtoConfig config, HttpClient& httpClient, LogtoClientOptions options = {});

  const LogtoConfig config;

  void changeState(LogtoClientState state);
  LogtoClientState currentState() const { return currentState_; }
  bool loading() const { return loading_; }

  QCoro::Task<bool> isAuthenticated();
  // The API resource's token: the cached one while it lasts, else one refresh grant shared by every caller
  // (and, through a lock, by every program of this user on the same store).
  static constexpr int kRefreshLockWaitMs = 30000;
  // The key set's answer is cut off past this (a few keys take a few kilobytes).
  static constexpr qint64 kMaxJwksBytes = 64 * 1024;
  QCoro::Task<std::optional<AccessToken>> getAccessToken();
  QCoro::Task<void> signIn(std::optional<DirectSignInConfig> direct, UserInfoCallback onUserInfo);
  QCoro::Task<LogtoUserInfoResponse> fetchUserInfo();
  // Cancels and waits for a running sign-in and waits for a running refresh first; nothing is stored once it
  // has begun, and the newest refresh token is the one revoked.
  QCoro::Task<void> signOut(bool completelySignOut = false);
  // Restores a kept sign-in after its ID token has been verified again.
  QCoro::Task<void> tryRecoverId(UserInfoCallback onUserInfo);
  void cancelSignIn();

  std::function<void(LogtoClientState)> onStateChange;
  // cancelled and declined sign-ins
  std::function<void()> onUserCancel;
  std::function<void()> onNetworkError;
  // refused, configuration and callback failures, before signIn() fails with them
  std::function<void(SignInFailure)> onFailure;
  // a refresh answer was refused or the refresh token is no longer valid: the kept sign-in was removed
  std::function<void()> onSessionEnded;
  // a sign-in completed but the secure store refused it: it lives in memory until the program ends
  std::function<void()> onNotStored;
  // signed out, but the secure store could not be emptied now: it is emptied when it opens again
  std::function<void()> onStoreNotCleared;

  TokenStorage& tokenStorage() { return *tokenStorage_; }
  HttpClient& httpClient() { return http_; }

 private:
  struct RefreshResult {
    std::optional<AccessToken> token;
    std::exception_ptr error;
  };
  QCoro::Task<OidcProviderConfig> oidcConfig();
  QCoro::Task<QJsonObject> fetchJwks(const OidcProviderConfig& provider);
  QCoro::Task<void> verify(const IdToken& token, std::optional<QString> nonce, bool checkExpiry);
  QCoro::Task<void> runSignIn(std::optional<DirectSignInConfig> direct, UserInfoCallback onUserInfo);
  QCoro::Task<std::optional<AccessToken>> refreshAccessToken();
  QCoro::Task<void> endSession();
  // Revokes and removes what the store holds of a sign-in that is over, when the mark says so; false while
  // the store cannot be opened.
  QCoro::Task<bool> settleStore();
  // Each at the identity service; one that cannot be revoked is logged and the rest go on.
  QCoro::Task<void> revokeAll(QStringList tokens);
  QCoro::Task<void> storeSignIn(LogtoCodeTokenResponse tokens, IdToken idToken, LogtoUserInfoResponse info);

  HttpClient& http_;
  HttpClient jwksClient_;
  WebAuth webAuth_;
  std::function<void()> cancelWebAuth_;
  std::unique_ptr<TokenStorage> tokenStorage_;
  logto_core::PKCE pkce_;
  QString state_;
  QString nonce_;
  bool loading_ = false;
  std::optional<Completion<bool>> signInDone_;
  std::optional<Completion<RefreshResult>> refreshing_;
  std::optional<OidcProviderConfig> oidcConfig_;
  QString refreshLockPath_;
  // counts sign-outs: an answer that comes back to another count than it started with is not stored
  quint64 sessionEpoch_ = 0;
  bool signingOut_ = false;
  // the refresh token of a refresh answer that came after a sign-out began
  std::optional<QString> rotatedAway_;
  LogtoClientState currentState_ = LogtoClientState::unlogin;
  // the requests and the browser step of the running sign-in
  Cancellation signInCancel_;
};

// Throws ProviderConfigException unless the document's issuer is `<endpoint>/oidc` exactly and every
// endpoint it names is an https address on the endpoint's origin.
void checkProviderConfig(const OidcProviderConfig& provider, const QString& endpoint);
