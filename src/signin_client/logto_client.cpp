#include "signin_client/logto_client.h"

#include <QJsonDocument>

#include "platform/process_lock.h"
#include "platform/scheme_callback.h"
#include "platform/secure_store.h"
#include "signin_client/direct_sign_in.h"
#include "signin_client/exceptions.h"
#include "threads/detach.h"
#include "threads/pool.h"
#include "utils/log.h"

using namespace logto_core;

namespace {
LogtoAuthException notAuthenticated() {
  return LogtoAuthException(LogtoAuthExceptions::authenticationError, QStringLiteral("not_authenticated"));
}
}  // namespace

void checkProviderConfig(const OidcProviderConfig& provider, const QString& endpoint) {
  const QUrl origin(endpoint);
  if (origin.scheme() != QLatin1String("https")) {
    throw ProviderConfigException(QStringLiteral("discovery: the service's address is not https"));
  }
  QString base = endpoint;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  if (provider.issuer != base + QStringLiteral("/oidc")) {
    throw ProviderConfigException(QStringLiteral("discovery: \"issuer\" is not the configured service"));
  }
  const std::pair<const char*, const QString*> endpoints[] = {
      {"authorization_endpoint", &provider.authorizationEndpoint},
      {"token_endpoint", &provider.tokenEndpoint},
      {"userinfo_endpoint", &provider.userinfoEndpoint},
      {"revocation_endpoint", &provider.revocationEndpoint},
      {"end_session_endpoint", &provider.endSessionEndpoint},
      {"jwks_uri", &provider.jwksUri},
  };
  for (const auto& [key, value] : endpoints) {
    const QUrl u(*value, QUrl::StrictMode);
    if (!u.isValid() || u.scheme() != QLatin1String("https") || !u.userInfo().isEmpty() || !sameOrigin(u, origin)) {
      throw ProviderConfigException(
          QStringLiteral("discovery: \"%1\" is not an https address of the service").arg(QLatin1String(key)));
    }
  }
}

SignInFailure classifySignInFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformException& e) {
    if (e.code() == QLatin1String("CANCELED")) return SignInFailure::cancelled;
    if (e.code() == QLatin1String("INVALID")) return SignInFailure::configuration;
    if (e.code() == QLatin1String("TIMEOUT")) return SignInFailure::network;
    return SignInFailure::callbackUnavailable;
  } catch (const HttpClientException& e) {
    switch (e.kind()) {
      case HttpClientException::Kind::cancelled:
        return SignInFailure::cancelled;
      case HttpClientException::Kind::connection:
      case HttpClientException::Kind::timeout:
      case HttpClientException::Kind::tls:
        return SignInFailure::network;
      case HttpClientException::Kind::status:
        return e.status() >= 500 ? SignInFailure::network : SignInFailure::refused;
      case HttpClientException::Kind::redirect:
      case HttpClientException::Kind::offOrigin:
      case HttpClientException::Kind::tooLarge:
        return SignInFailure::refused;
    }
  } catch (const ProviderConfigException&) {
    return SignInFailure::configuration;
  } catch (const LogtoAuthException& e) {
    if (e.type() == LogtoAuthExceptions::callbackUriValidationError && e.error() == QLatin1String("access_denied")) {
      return SignInFailure::declined;
    }
  } catch (...) {
  }
  return SignInFailure::refused;
}

LogtoClient::LogtoClient(LogtoConfig cfg, HttpClient& httpClient, LogtoClientOptions options)
    : config(std::move(cfg)), http_(httpClient) {
  http_.setBaseUrl(QUrl(config.endpoint));
  webAuth_ = options.webAuth ? std::move(options.webAuth) : WebAuth(desktopWebAuthenticate);
  cancelWebAuth_ = options.cancelWebAuth ? std::move(options.cancelWebAuth)
                                         : std::function<void()>([] { SchemeCallback::instance().cancel(); });
  auto store = options.store ? std::move(options.store) : std::make_shared<KeychainSecureStore>();
  tokenStorage_ = std::make_unique<TokenStorage>(std::move(store), std::move(options.nowUtc), options.storeMarkPath);
  refreshLockPath_ = options.refreshLockPath.isEmpty() ? ProcessLock::runtimePath(QStringLiteral("signin-refresh.lock"))
                                                       : options.refreshLockPath;
  if (options.warmUp) {
    detach(directSignInWarmUp(config.endpoint));
  }
}

void LogtoClient::changeState(LogtoClientState state) {
  currentState_ = state;
  if (onStateChange) onStateChange(state);
}

QCoro::Task<bool> LogtoClient::isAuthenticated() {
  const auto token = co_await tokenStorage_->idToken();
  co_return token.has_value();
}

QCoro::Task<OidcProviderConfig> LogtoClient::oidcConfig() {
  if (oidcConfig_) co_return OidcProviderConfig(*oidcConfig_);  // a copy: co_return moves from lvalues
  OidcProviderConfig c =
      co_await fetchOidcConfig(http_, QUrl(config.endpoint + QStringLiteral("/oidc/.well-known/openid-configuration")),
                               loading_ ? &signInCancel_ : nullptr);
  checkProviderConfig(c, config.endpoint);
  oidcConfig_ = c;
  co_return c;
}

QCoro::Task<QJsonObject> LogtoClient::fetchJwks(const OidcProviderConfig& provider) {
  // on the service's origin: checkProviderConfig
  HttpRequest request;
  request.url = QUrl(provider.jwksUri);
  request.maxBytes = kMaxJwksBytes;
  request.cancel = loading_ ? &signInCancel_ : nullptr;
  const HttpResponse r = co_await jwksClient_.send(std::move(request));
  co_return json_read::parseObject(httpResponseHandler(r));
}

QCoro::Task<void> LogtoClient::verify(const IdToken& token, std::optional<QString> nonce, bool checkExpiry) {
  const OidcProviderConfig provider = co_await oidcConfig();
  const QJsonObject jwks = co_await fetchJwks(provider);
  // off the UI thread, on copies: a signature check is the one costly step of a sign-in
  auto checking = tenvo::runOnPool(
      [token, jwks, provider, check = IdTokenCheck{config.appId, nonce, tokenStorage_->now(), checkExpiry}] {
        verifyIdToken(token, jwks, provider, check);
      });
  co_await checking;
}

QCoro::Task<void> LogtoClient::signIn(std::optional<DirectSignInConfig> direct, UserInfoCallback onUserInfo) {
  if (loading_) throw LogtoAuthException(LogtoAuthExceptions::isLoadingError, QStringLiteral("Already signing in..."));
  loading_ = true;
  signInCancel_.reset();
  Completion<bool> done;
  signInDone_ = done;
  struct End {
    LogtoClient* self;
    Completion<bool> done;
    ~End() {
      self->loading_ = false;
      self->signInDone_.reset();
      done.complete(true);
    }
  } end{this, done};

  std::exception_ptr failure;
  try {
    co_await runSignIn(std::move(direct), std::move(onUserInfo));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const SignInFailure kind = classifySignInFailure(failure);
  const QString what = tenvo::exceptionText(failure);
  switch (kind) {
    case SignInFailure::cancelled:
    case SignInFailure::declined:
      tenvo::log(QStringLiteral("sign-in: ended by the user: %1").arg(what));
      if (onUserCancel) onUserCancel();
      changeState(LogtoClientState::unlogin);
      co_return;
    case SignInFailure::network:
      tenvo::log(QStringLiteral("sign-in: network failure: %1").arg(what));
      if (onNetworkError) onNetworkError();
      changeState(LogtoClientState::unlogin);
      co_return;
    case SignInFailure::refused:
    case SignInFailure::configuration:
    case SignInFailure::callbackUnavailable:
      tenvo::log(QStringLiteral("sign-in: failed: %1").arg(what));
      if (onFailure) onFailure(kind);
      break;
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> LogtoClient::runSignIn(std::optional<DirectSignInConfig> direct, UserInfoCallback onUserInfo) {
  const quint64 epoch = sessionEpoch_;
  changeState(LogtoClientState::prepareLogin);
  pkce_ = PKCE::generate();
  state_ = generateRandomString();
  nonce_ = generateRandomString();
  // the kept sign-in stays until a new one is complete: a cancelled sign-in leaves it as it was

  const OidcProviderConfig provider = co_await oidcConfig();
  const QUrl signInUri = generateSignInUri(provider.authorizationEndpoint, pkce_.codeChallenge, config.resources,
                                           config.scopes, state_, nonce_, config.appId);
  const QString callbackScheme = QUrl(kRedirectUri).scheme();

  QString callbackUri;
  if (!direct) {
    changeState(LogtoClientState::waitingUserLogin);
    callbackUri = co_await webAuth_(signInUri, callbackScheme, true);
  } else {
    callbackUri = co_await directSignInAuthenticate(
        callbackScheme, [this](LogtoClientState s) { changeState(s); }, http_, *direct, signInUri, webAuth_,
        &signInCancel_);
    if (currentState_ != LogtoClientState::connectorAgree) co_return;
  }
  if (signInCancel_.cancelled()) {
    throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"));
  }

  changeState(LogtoClientState::authorization);
  const QString code = verifyAndParseCodeFromCallbackUri(callbackUri, kRedirectUri, state_);
  const LogtoCodeTokenResponse tokens = co_await fetchTokenByAuthorizationCode(
      code, pkce_.codeVerifier, config.appId, http_, QUrl(provider.tokenEndpoint), &signInCancel_);
  const IdToken idToken = IdToken::unverified(tokens.idToken);
  co_await verify(idToken, nonce_, true);

  // The user information comes before anything is stored, so a failure leaves no half-stored sign-in.
  changeState(LogtoClientState::gettingUserInfo);
  const LogtoUserInfoResponse info = co_await logto_core::fetchUserInfo(
      tokens.accessToken, http_, config.scopes, QUrl(config.endpoint + QStringLiteral("/oidc/me")), &signInCancel_);
  if (info.sub != idToken.claims().subject()) {
    throw LogtoAuthException(LogtoAuthExceptions::idTokenValidationError, QStringLiteral("subject mismatch"));
  }
  if (epoch != sessionEpoch_) {
    throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("User canceled login"));
  }
  co_await storeSignIn(tokens, idToken, info);
  if (onUserInfo) onUserInfo(info);
  tenvo::log(direct ? "sign-in: signed in without the service's pages" : "sign-in: signed in in the browser");
  changeState(LogtoClientState::loginFinish);
}

QCoro::Task<void> LogtoClient::storeSignIn(LogtoCodeTokenResponse tokens, IdToken idToken, LogtoUserInfoResponse info) {
  std::exception_ptr refused;
  // what the store still owes of an earlier sign-in goes first, so that the mark cannot take this one
  const bool settled = co_await settleStore();
  if (settled) {
    try {
      co_await tokenStorage_->store().write(
          storage_keys::userInfo, QString::fromUtf8(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact)));
      co_await tokenStorage_->save(tokens.accessToken, tokens.expiresIn, idToken, tokens.refreshToken);
      co_return;
    } catch (const std::exception&) {
      refused = std::current_exception();
    }
  }
  // Kept for this session only. What the store holds is another sign-in, which this one replaced: it must not
  // come back at the next start, so it is revoked and removed when the store opens.
  tenvo::log(QStringLiteral("sign-in: the secure store refused the sign-in (%1); it is kept until the program ends")
                 .arg(refused ? tenvo::exceptionText(refused) : QStringLiteral("locked")));
  tokenStorage_->keepInMemoryOnly();
  co_await tokenStorage_->save(tokens.accessToken, tokens.expiresIn, idToken, tokens.refreshToken);
  co_await tokenStorage_->setDiscardPending(true);
  if (onNotStored) onNotStored();
}

QCoro::Task<bool> LogtoClient::settleStore() {
  const bool pending = co_await tokenStorage_->discardPending();
  if (!pending) co_return true;
  SecureStore& store = tokenStorage_->store();
  QStringList tokens;
  try {
    if (const auto refresh = co_await store.read(storage_keys::refreshToken)) tokens << *refresh;
    if (const auto access = co_await store.read(storage_keys::accessToken)) {
      try {
        const QJsonObject map = json_read::parseObject(access->toUtf8());
        for (const QJsonValue& v : map) {
          if (const QString t = v.toObject().value(QLatin1String("token")).toString(); !t.isEmpty()) tokens << t;
        }
      } catch (const std::exception&) {
        // an unreadable map holds nothing to revoke
      }
    }
  } catch (const SecureStoreUnavailable&) {
    co_return false;
  }
  co_await revokeAll(tokens);
  try {
    // a list made before the loop: GCC ends a braced list's temporaries at the loop's first suspension
    const QStringList keys{storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken};
    for (const QString& key : keys) co_await store.remove(key);
  } catch (const SecureStoreUnavailable&) {
    co_return false;
  }
  co_await tokenStorage_->setDiscardPending(false);
  tenvo::log(QStringLiteral("sign-in: the sign-in the secure store still held is revoked and removed"));
  co_return true;
}

QCoro::Task<void> LogtoClient::revokeAll(QStringList tokens) {
  tokens.removeDuplicates();
  if (tokens.isEmpty()) co_return;
  OidcProviderConfig provider;
  try {
    provider = co_await oidcConfig();
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("sign-out: nothing revoked: %1").arg(tenvo::exceptionText(e)));
    co_return;
  }
  int revoked = 0;
  for (const QString& token : tokens) {
    try {
      co_await revoke(http_, config.appId, QUrl(provider.revocationEndpoint), token);
      ++revoked;
    } catch (const std::exception& e) {
      tenvo::log(QStringLiteral("sign-out: a token was not revoked: %1").arg(tenvo::exceptionText(e)));
    }
  }
  tenvo::log(QStringLiteral("sign-out: %1 of %2 tokens revoked").arg(revoked).arg(tokens.size()));
}

QCoro::Task<LogtoUserInfoResponse> LogtoClient::fetchUserInfo() {
  const quint64 epoch = sessionEpoch_;
  const auto token = co_await tokenStorage_->getAccessToken();
  if (!token) throw notAuthenticated();
  const LogtoUserInfoResponse info = co_await logto_core::fetchUserInfo(
      token->token, http_, config.scopes, QUrl(config.endpoint + QStringLiteral("/oidc/me")));
  if (epoch != sessionEpoch_) throw notAuthenticated();
  if (!tokenStorage_->inMemoryOnly()) {
    try {
      co_await tokenStorage_->store().write(
          storage_keys::userInfo, QString::fromUtf8(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact)));
    } catch (const SecureStoreUnavailable& e) {
      tenvo::log(QStringLiteral("sign-in: the user information is not stored now: %1").arg(tenvo::exceptionText(e)));
    }
  }
  co_return info;
}

QCoro::Task<std::optional<AccessToken>> LogtoClient::getAccessToken() {
  // a sign-out under way: its tokens are being revoked, and no new one may be stored
  if (signingOut_) throw notAuthenticated();
  const QString resource = config.apiResource();
  if (auto cached = co_await tokenStorage_->getAccessToken(resource)) co_return cached;
  // With rotation a second refresh grant with the same token would revoke the grant: callers share one.
  if (refreshing_) {
    const RefreshResult r = co_await *refreshing_;
    if (r.error) std::rethrow_exception(r.error);
    co_return r.token;
  }
  Completion<RefreshResult> done;
  refreshing_ = done;
  RefreshResult result;
  try {
    result.token = co_await refreshAccessToken();
  } catch (...) {
    result.error = std::current_exception();
  }
  refreshing_.reset();
  done.complete(result);
  if (result.error) std::rethrow_exception(result.error);
  co_return result.token;
}

QCoro::Task<std::optional<AccessToken>> LogtoClient::refreshAccessToken() {
  const quint64 epoch = sessionEpoch_;
  const QString resource = config.apiResource();
  // Every program of this user shares the store: one refresh at a time among them, and the tokens are read
  // again under the lock, so that a refresh token another program has rotated away is never presented.
  std::unique_ptr<ProcessLock> lock;
  try {
    lock = co_await ProcessLock::acquire(refreshLockPath_, kRefreshLockWaitMs);
  } catch (const ProcessLockBusy&) {
    throw;
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("sign-in: refreshing without the lock: %1").arg(tenvo::exceptionText(e)));
  }
  if (epoch != sessionEpoch_) throw notAuthenticated();
  // a token the store refused before is written first; one it still refuses stays the one presented
  co_await tokenStorage_->flush();
  tokenStorage_->forget();
  if (auto stored = co_await tokenStorage_->getAccessToken(resource)) co_return stored;  // another program's
  std::optional<QString> refreshToken = co_await tokenStorage_->refreshToken();
  if (!refreshToken) throw notAuthenticated();
  const bool replaced = co_await tokenStorage_->rotatedAway(*refreshToken);
  if (replaced) {
    // the store kept a token the service has replaced, and the new one is lost: presenting it would end the
    // grant for every program
    tenvo::log("sign-in: the kept refresh token was rotated away; the kept sign-in is removed");
    co_await endSession();
    throw notAuthenticated();
  }
  const OidcProviderConfig provider = co_await oidcConfig();
  // An answer that fails a check, or a refresh token the service no longer takes, ends the session here: the
  // service may have rotated the token already, so the kept one is of no further use. Network failures keep it.
  LogtoRefreshTokenResponse r;
  std::optional<IdToken> idToken;
  for (int attempt = 0;; ++attempt) {
    std::exception_ptr refused;
    try {
      r = co_await fetchTokenByRefreshToken(http_, config.appId, *refreshToken, resource, QUrl(provider.tokenEndpoint));
      if (r.idToken) {
        idToken = IdToken::unverified(*r.idToken);
        co_await verify(*idToken, std::nullopt, true);
        // Core 12.2: the same user as the kept token
        const auto kept = co_await tokenStorage_->idToken();
        if (kept && kept->claims().subject() != idToken->claims().subject()) {
          throw LogtoAuthException(LogtoAuthExceptions::idTokenValidationError, QStringLiteral("subject mismatch"));
        }
      }
    } catch (...) {
      if (classifySignInFailure(std::current_exception()) == SignInFailure::network) throw;
      refused = std::current_exception();
    }
    if (epoch != sessionEpoch_) {
      // a sign-out began while the answer was on its way: nothing is stored, and it revokes the newest token
      if (!refused) rotatedAway_ = r.refreshToken;
      throw notAuthenticated();
    }
    if (!refused) break;
    tokenStorage_->forget();
    const auto storedNow = co_await tokenStorage_->refreshToken();
    if (storedNow != refreshToken) {
      // another program (one without the lock) rotated it meanwhile: what it stored is its to keep, and this
      // call goes on once with it
      tenvo::log("sign-in: the refresh was refused after another program's; its sign-in is left in place");
      if (attempt > 0 || !storedNow) std::rethrow_exception(refused);
      if (auto theirs = co_await tokenStorage_->getAccessToken(resource)) co_return theirs;
      refreshToken = storedNow;
      continue;
    }
    co_await endSession();
    std::rethrow_exception(refused);
  }
  // Stored under the key it is read back with, whatever scopes the answer names. A write the store refuses
  // keeps the new tokens in memory, to be written again; the one presented is noted as rotated away, so that
  // it is never presented again, by this program or the next.
  bool refusedWrite = false;
  try {
    co_await tokenStorage_->setAccessToken(r.accessToken, r.expiresIn, resource);
  } catch (const std::exception& e) {
    refusedWrite = true;
    tenvo::log(
        QStringLiteral("sign-in: the refreshed access token is kept in memory: %1").arg(tenvo::exceptionText(e)));
  }
  try {
    co_await tokenStorage_->setRefreshToken(r.refreshToken);
  } catch (const std::exception& e) {
    refusedWrite = true;
    tenvo::log(QStringLiteral("sign-in: the rotated refresh token is kept in memory: %1").arg(tenvo::exceptionText(e)));
  }
  if (idToken) {
    try {
      co_await tokenStorage_->setIdToken(idToken);
    } catch (const std::exception& e) {
      refusedWrite = true;
      tenvo::log(QStringLiteral("sign-in: the refreshed ID token is kept in memory: %1").arg(tenvo::exceptionText(e)));
    }
  }
  if (refusedWrite && r.refreshToken != *refreshToken) co_await tokenStorage_->noteRotatedAway(*refreshToken);
  tenvo::log(QStringLiteral("sign-in: access token refreshed, valid for %1 s").arg(r.expiresIn));
  {
    auto result = co_await tokenStorage_->getAccessToken(resource);
    co_return result;
  }
}

QCoro::Task<void> LogtoClient::endSession() {
  tenvo::log("sign-in: the refresh was refused; the kept sign-in is removed");
  co_await tokenStorage_->clear();
  changeState(LogtoClientState::unlogin);
  if (onSessionEnded) onSessionEnded();
}

void LogtoClient::cancelSignIn() {
  signInCancel_.cancel();
  if (cancelWebAuth_) cancelWebAuth_();
}

QCoro::Task<void> LogtoClient::signOut(bool completelySignOut) {
  // From here on no answer is stored: a late one would sign the user back in.
  ++sessionEpoch_;
  signingOut_ = true;
  struct End {
    LogtoClient* self;
    ~End() {
      self->signingOut_ = false;
      self->rotatedAway_.reset();
    }
  } end{this};
  if (loading_ && signInDone_) {
    auto done = *signInDone_;
    cancelSignIn();
    co_await done;
  }
  // A refresh under way ends first: the service may be rotating the token, and the newest one is revoked.
  if (refreshing_) {
    const Completion<RefreshResult> running = *refreshing_;
    co_await running;
  }
  std::unique_ptr<ProcessLock> lock;
  try {
    lock = co_await ProcessLock::acquire(refreshLockPath_, kRefreshLockWaitMs);
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("sign-out: without the lock: %1").arg(tenvo::exceptionText(e)));
  }
  // Every token this program holds is revoked, whatever the store says, and every one the store holds (what
  // another program may have stored since) when it can be read.
  const TokenStorage::Held held = tokenStorage_->held();
  std::optional<IdToken> idToken = held.idToken;
  QStringList tokens;
  if (rotatedAway_) tokens << *rotatedAway_;
  if (held.refreshToken) tokens << *held.refreshToken;
  const bool memoryOnly = tokenStorage_->inMemoryOnly();
  if (!memoryOnly) {
    SecureStore& store = tokenStorage_->store();
    try {
      if (const auto refresh = co_await store.read(storage_keys::refreshToken)) tokens << *refresh;
      if (const auto id = co_await store.read(storage_keys::idToken); id && !idToken) {
        try {
          idToken = IdToken::unverified(*id);
        } catch (const std::exception&) {
        }
      }
    } catch (const SecureStoreUnavailable& e) {
      tenvo::log(QStringLiteral("sign-out: the secure store cannot be read now: %1").arg(tenvo::exceptionText(e)));
    }
  }
  tokens << held.accessTokens;
  tokens.removeAll(QString());
  if (!tokens.isEmpty()) changeState(LogtoClientState::prepareLogout);
  co_await revokeAll(tokens);
  // A sign-in kept in memory only leaves the one it replaced in the store: revoked and removed with it.
  if (memoryOnly) co_await settleStore();
  bool cleared = false;
  try {
    co_await tokenStorage_->clear();  // memory first, then the store; the user information stays
    cleared = true;
  } catch (const std::exception& e) {
    tenvo::log(QStringLiteral("sign-out: the secure store is emptied when it opens: %1").arg(tenvo::exceptionText(e)));
  }
  if (!cleared) co_await tokenStorage_->setDiscardPending(true);
  lock.reset();
  if (!cleared && onStoreNotCleared) onStoreNotCleared();
  if (completelySignOut && idToken) {
    try {
      const OidcProviderConfig provider = co_await oidcConfig();
      changeState(LogtoClientState::waitingLogout);
      const QUrl signOutUri = generateSignOutUri(provider.endSessionEndpoint, idToken->serialization());
      co_await webAuth_(signOutUri, QUrl(kRedirectUri).scheme(), true);
    } catch (const std::exception&) {
      // the browser step of a sign-out may fail; the local sign-out goes on
    }
  }
  changeState(LogtoClientState::unlogin);
  tenvo::log("sign-out: signed out");
}

QCoro::Task<void> LogtoClient::tryRecoverId(UserInfoCallback onUserInfo) {
  std::optional<IdToken> idToken;
  std::optional<QString> text;
  try {
    // a sign-in that is over goes before anything reads it; with the store shut, nothing is restored
    const bool settled = co_await settleStore();
    if (!settled) co_return;
    idToken = co_await tokenStorage_->idToken();
    if (!idToken) co_return;
    text = co_await tokenStorage_->store().read(storage_keys::userInfo);
  } catch (const SecureStoreUnavailable& e) {
    // kept as it is: it is restored at a start that finds the store open
    tenvo::log(QStringLiteral("sign-in: the kept sign-in is not restored now: %1").arg(tenvo::exceptionText(e)));
    co_return;
  }
  if (!text) co_return;
  const LogtoUserInfoResponse info = LogtoUserInfoResponse::fromJson(json_read::parseObject(text->toUtf8()));
  if (info.sub != idToken->claims().subject()) {
    throw LogtoAuthException(LogtoAuthExceptions::idTokenValidationError, QStringLiteral("subject mismatch"));
  }
  // The kept token is checked again (signature, issuer, audience; its end is the refresh token's business).
  // Without a connection the sign-in is kept and checked at the next start.
  try {
    co_await verify(*idToken, std::nullopt, false);
  } catch (const HttpClientException& e) {
    tenvo::log(QStringLiteral("sign-in: the kept ID token could not be checked now: %1").arg(tenvo::exceptionText(e)));
  }
  if (onUserInfo) onUserInfo(info);
  changeState(LogtoClientState::loginFinish);
}
