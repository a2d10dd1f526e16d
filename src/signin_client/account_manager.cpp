/*
 * Ties the LogtoClient to the values the rest of the program watches, and sends API requests that
 * carry its access token. The constructor wires the client's callbacks, registers the client with
 * API and starts tryRecover(), whose end completes recovered(). State changes pass through
 * onLoginStateChange(), which holds a new loginFinish back for one turn of the event loop. Sign-in
 * and sign-out errors are logged here and not passed on to the caller. One manager serves the
 * process: initAccountManger() has to run before accountManger(), which otherwise throws.
 */
#include "signin_client/account_manager.h"

#include <QCoroTimer>
#include <QPointer>

#include "signin_client/exceptions.h"
#include "threads/detach.h"
#include "utils/env.h"
#include "utils/log.h"
#include "utils/service_config.h"
#include "utils/url_info.h"

namespace {
std::unique_ptr<AccountManger>& globalManager() {
  static std::unique_ptr<AccountManger> m;
  return m;
}

// Walks target, "details", key. A missing level reads as an empty object, so a gap anywhere ends
// in nullopt, as does a value that is not a string. With "google" and "name" it gives the text at
// google, details, name.
std::optional<QString> detail(const QJsonObject& identities, const char* target, const char* key) {
  const QJsonValue v = identities.value(QLatin1String(target))
                           .toObject()
                           .value(QLatin1String("details"))
                           .toObject()
                           .value(QLatin1String(key));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

AccountManagerOptions AccountManagerOptions::fromEnvironment(const BuildEnvironment& env) {
  AccountManagerOptions o;
  o.config.endpoint = UrlInfo::accountOrigin(env);
  o.config.appId = QLatin1String(service_config::kSigninAppId);
  o.config.scopes = {QStringLiteral("custom_data"), QStringLiteral("identities")};
  // the API lives on the account server's origin (under its API path)
  o.config.resources = {UrlInfo::accountOrigin(env)};
  o.supportPatchMethod = env.supportPatchMethod();
  o.googleRedirectUri = UrlInfo::customRedirectUri(env);
  o.wechatRedirectUri = QStringLiteral("https://") + QLatin1String(service_config::kWebHostInternal) +
                        QStringLiteral("/login_callback.html");
  return o;
}

// Keeps path and query, and drops scheme, host, port and fragment. Both parts are carried over in
// encoded form, so a "%2F" inside a path segment does not turn into a separator.
QUrl AccountManger::removeDomainFromUrl(const QUrl& url) {
  QUrl out;
  out.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
  if (!url.query().isEmpty()) out.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
  return out;
}

AccountManger::AccountManger(AccountManagerOptions options) : options_(std::move(options)) {
  const bool patch = options_.supportPatchMethod;
  // Applies to the sign-in client's requests through http_; API::send uses an HttpClient of its
  // own, without this interceptor. A server without PATCH gets the same request as POST.
  http_.addInterceptor({[patch](HttpRequest& r) {
                          if (!patch && r.method == "PATCH") r.method = "POST";
                          r.url = removeDomainFromUrl(r.url);
                        },
                        {}});
  logtoClient_ = std::make_unique<LogtoClient>(options_.config, http_, options_.client);
  logtoClient_->onStateChange = [this](LogtoClientState s) { onLoginStateChange(s); };
  logtoClient_->onNetworkError = [this] { networkErrorCount.set(networkErrorCount() + 1); };
  logtoClient_->onUserCancel = [this] { userCancelCount.set(userCancelCount() + 1); };
  logtoClient_->onFailure = [this](SignInFailure kind) {
    // Set before the count, so code that reacts to the new count reads the kind that belongs to
    // it.
    lastFailure = kind;
    failureCount.set(failureCount() + 1);
  };
  logtoClient_->onSessionEnded = [this] {
    userInfo.reset();
    sessionEndedCount.set(sessionEndedCount() + 1);
  };
  logtoClient_->onNotStored = [this] { notStoredCount.set(notStoredCount() + 1); };
  logtoClient_->onStoreNotCleared = [this] { storeNotClearedCount.set(storeNotClearedCount() + 1); };
  try {
    // Throws when API already has a client; the manager then carries on, and API keeps using the
    // earlier one.
    API::initApiManger(logtoClient_.get());
  } catch (const std::logic_error& e) {
    tenvo::log(QStringLiteral("account: %1").arg(tenvo::exceptionText(e)));
  }
  // Comes last because a QCoro task runs at once up to its first wait, and by then the callbacks
  // have to be in place.
  detach(tryRecover());
}

AccountManger::~AccountManger() = default;

QCoro::Task<void> AccountManger::recovered() { co_await recovered_; }

void AccountManger::onLoginStateChange(LogtoClientState state) {
  // Tested before loginFinish, so a repeated loginFinish is passed on directly and not put off to
  // the event loop.
  if (loginState() == state) {
    loginState.force(state);
    return;
  }
  if (state == LogtoClientState::loginFinish) {
    detach(publishLoginFinish());
    return;
  }
  loginState.set(state);
}

QCoro::Task<void> AccountManger::publishLoginFinish() {
  // The manager may be destroyed during the wait. lifetime_ goes with it and clears this pointer,
  // and no member may be touched after that.
  const QPointer<QObject> alive(lifetime_.get());
  // published from the event loop, after the sign-in has handed over the user information
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!alive) co_return;
  // a sign-out may have come in between
  if (logtoClient_->currentState() == LogtoClientState::loginFinish) loginState.set(LogtoClientState::loginFinish);
}

QCoro::Task<void> AccountManger::signIn(std::optional<SignInConnector> connector, std::optional<QString> username,
                                        std::optional<QString> password) {
  // Stays empty without a connector. The user name and password are passed on for the direct
  // connector alone; a connector other than direct and wechat gets the Google redirect address.
  std::optional<DirectSignInConfig> direct;
  if (connector) {
    DirectSignInConfig c;
    c.connector = *connector;
    if (*connector == SignInConnector::direct) {
      c.username = username;
      c.password = password;
    } else if (*connector == SignInConnector::wechat) {
      c.redirectUri = options_.wechatRedirectUri;
    } else {
      c.redirectUri = options_.googleRedirectUri;
    }
    direct = c;
  }
  try {
    co_await logtoClient_->signIn(direct, [this](const LogtoUserInfoResponse& info) { userInfo = info; });
  } catch (...) {
    tenvo::log(QStringLiteral("account: sign-in failed: %1").arg(tenvo::exceptionText(std::current_exception())));
    // Puts the state back after an exception, so that watchers do not stay at a step of a sign-in
    // that has ended.
    onLoginStateChange(LogtoClientState::unlogin);
  }
}

QCoro::Task<void> AccountManger::signOut(bool completelySignOut) {
  // Cleared before the wait, so the user's details are gone even when the client's sign-out fails.
  userInfo.reset();
  try {
    co_await logtoClient_->signOut(completelySignOut);
  } catch (...) {
    tenvo::log(QStringLiteral("account: sign-out: %1").arg(tenvo::exceptionText(std::current_exception())));
  }
}

void AccountManger::cancelSignIn() { logtoClient_->cancelSignIn(); }

QCoro::Task<void> AccountManger::tryRecover() {
  isRecovering = true;
  // C++ allows no co_await inside a catch block, so the failure is noted here and the sign-out
  // follows after it.
  bool failed = false;
  try {
    co_await logtoClient_->tryRecoverId([this](const LogtoUserInfoResponse& info) { userInfo = info; });
  } catch (...) {
    tenvo::log(QStringLiteral("account: the kept sign-in was not restored: %1")
                   .arg(tenvo::exceptionText(std::current_exception())));
    failed = true;
  }
  if (failed) {
    userInfo.reset();
    try {
      co_await logtoClient_->signOut(false);
    } catch (...) {
      tenvo::log(QStringLiteral("account: sign-out: %1").arg(tenvo::exceptionText(std::current_exception())));
    }
  }
  // The flag goes down first, so whoever waits on recovered() or is called by onRecovered finds
  // isRecovering false. This point is reached after a failed recovery too; the completion does not
  // tell the two apart.
  isRecovering = false;
  recovered_.complete(true);
  if (onRecovered) onRecovered();
}

QString AccountManger::username() const {
  if (!userInfo) return QStringLiteral("None");
  if (userInfo->name) return *userInfo->name;
  if (userInfo->username) return *userInfo->username;
  if (!userInfo->identities) return QStringLiteral("None");
  const QJsonObject& ids = *userInfo->identities;
  // Google goes before WeChat, and the choice depends on the entry being there, not on its name:
  // with both present and no Google name the result is "None".
  const char* target = ids.contains(QLatin1String("google"))   ? "google"
                       : ids.contains(QLatin1String("wechat")) ? "wechat"
                                                               : nullptr;
  if (!target) return QStringLiteral("None");
  return detail(ids, target, "name").value_or(QStringLiteral("None"));
}

std::optional<QString> AccountManger::userAvatarUrl() const {
  if (!userInfo) return std::nullopt;
  if (userInfo->identities) {
    const QJsonObject& ids = *userInfo->identities;
    // A linked identity decides alone: a Google entry without an avatar gives nullopt, and
    // userInfo->avatar is not tried.
    if (ids.contains(QLatin1String("google"))) return detail(ids, "google", "avatar");
    if (ids.contains(QLatin1String("wechat"))) return detail(ids, "wechat", "avatar");
  }
  return userInfo->avatar;
}

AccountManger& accountManger() {
  if (!globalManager()) throw std::logic_error("accountManger is not set yet");
  return *globalManager();
}

bool accountMangerReady() { return globalManager() != nullptr; }

void initAccountManger() { initAccountManger(AccountManagerOptions::fromEnvironment(ENV::instance())); }

void initAccountManger(AccountManagerOptions options) {
  if (globalManager()) throw std::logic_error("accountManger is already set");
  // The slot is filled after the constructor returns, so code that runs during construction,
  // including the first part of tryRecover(), still finds accountMangerReady() false.
  globalManager() = std::make_unique<AccountManger>(std::move(options));
}

void resetAccountMangerForTests() {
  // The manager owns the client that API points to; API's pointer is cleared as well so that the
  // next manager can register its own.
  globalManager().reset();
  API::resetForTests();
}

namespace {
LogtoClient*& apiClient() {
  static LogtoClient* c = nullptr;
  return c;
}
std::unique_ptr<HttpClient>& apiHttp() {
  static std::unique_ptr<HttpClient> c;
  return c;
}
}  // namespace

void API::initApiManger(LogtoClient* client) {
  if (apiClient()) throw std::logic_error("Field '_logtoClient' has already been initialized.");
  apiClient() = client;
}

void API::resetForTests() { apiClient() = nullptr; }

QCoro::Task<HttpResponse> API::send(HttpRequest request, bool withToken) {
  if (!apiHttp()) apiHttp() = std::make_unique<HttpClient>();
  if (withToken) {
    if (!apiClient())
      throw LogtoAuthException(LogtoAuthExceptions::authenticationError, QStringLiteral("not_authenticated"));
    const QUrl resource(apiClient()->config.apiResource());
    // Checked before the token is fetched, so a refused request does not cause a token refresh.
    // Plain http is refused even for the right host.
    if (request.url.scheme() != QLatin1String("https") || !sameOrigin(request.url, resource)) {
      throw std::runtime_error("the access token is sent only to the API's own origin");
    }
    const auto token = co_await apiClient()->getAccessToken();
    // A client without a token ends in the same exception as no client at all, so callers handle
    // one case.
    if (!token) throw LogtoAuthException(LogtoAuthExceptions::authenticationError, QStringLiteral("not_authenticated"));
    request.setHeader("Authorization", "Bearer " + token->token.toUtf8());
  }
  {
    auto result = co_await apiHttp()->send(std::move(request));
    co_return result;
  }
}

QCoro::Task<HttpResponse> API::get(QString url, std::optional<QUrlQuery> queryParameters, bool withToken) {
  HttpRequest r;
  r.url = QUrl(url);
  if (queryParameters) {
    // Starts from the query already in the address and appends: "a=1" in the address and a=2 in
    // the parameters send both, in that order.
    QUrlQuery q(r.url);
    for (const auto& [k, v] : queryParameters->queryItems(QUrl::FullyDecoded)) q.addQueryItem(k, v);
    r.url.setQuery(q);
  }
  {
    auto result = co_await send(std::move(r), withToken);
    co_return result;
  }
}

QCoro::Task<HttpResponse> API::post(QString url, QByteArray body, bool withToken) {
  HttpRequest r;
  r.method = "POST";
  r.url = QUrl(url);
  r.setHeader("Content-Type", "application/json");
  // The body goes out as given; nothing here checks that it is the JSON the header promises.
  r.body = std::move(body);
  {
    auto result = co_await send(std::move(r), withToken);
    co_return result;
  }
}
