/*
 * Signs a user in by calling the identity service's interaction API step by step.
 * directSignInAuthenticate opens the interaction, identifies the user by password or through a
 * social connector, submits, consents and returns the final redirect address, reporting progress
 * through changeState. A CookieManager hooked into the caller's HttpClient carries the cookies
 * from one step to the next. The sign-in experience is shared in globals: directSignInWarmUp can
 * load it ahead, and a sign-in waits for that load or fetches its own copy.
 */
#include "signin_client/direct_sign_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrlQuery>

#include "signin_client/exceptions.h"
#include "signin_client/http_client.h"
#include "signin_client/interfaces.h"
#include "signin_client/logto_core.h"
#include "threads/completion.h"

namespace {
// Carries a failed warm-up's exception to the sign-ins waiting for it, since the warm-up task
// itself does not throw it.
struct WarmUpResult {
  bool ok = false;
  std::exception_ptr error;
};
std::optional<SignInInfo> gSignInInfo;
// Set from the start of a warm-up and kept after success. A failure clears it, so the next sign-in
// fetches for itself.
std::optional<Completion<WarmUpResult>> gWarmUp;

QByteArray jsonBody(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A jar that hands out cookies only for the addresses they were set for.
class CookieManager {
 public:
  // The interceptors capture `this`, so the object must stay in place and the client must outlive
  // it.
  explicit CookieManager(HttpClient& client) : client_(client) {
    id_ = client.addInterceptor({
        [this](HttpRequest& r) {
          // Interceptors run before send() resolves the address, so r.url may still be a bare
          // path, for which the jar would find no cookies.
          const auto cookies = jar_.cookiesForUrl(client_.resolve(r.url));
          if (cookies.isEmpty()) return;
          QByteArray header;
          for (const auto& c : cookies) {
            if (!header.isEmpty()) header += "; ";
            header += c.toRawForm(QNetworkCookie::NameAndValueOnly);
          }
          r.setHeader("Cookie", header);
        },
        [this](const HttpRequest&, const HttpResponse& response) {
          // An answer can carry several Set-Cookie headers, and header() would return only the
          // first. They are stored under the address that answered.
          for (const auto& v : response.headerValues("Set-Cookie")) {
            jar_.setCookiesFromUrl(QNetworkCookie::parseCookies(v), response.url);
          }
        },
    });
  }
  // Must run before the jar is gone, or a later request on the shared client would call into a
  // dead object.
  ~CookieManager() { client_.removeInterceptor(id_); }

 private:
  HttpClient& client_;
  QNetworkCookieJar jar_;
  int id_;
};

QCoro::Task<SignInInfo> fetchSignInInfo(HttpClient& client, Cancellation* cancel = nullptr) {
  const HttpResponse r = co_await client.get(QUrl(QStringLiteral("/api/.well-known/sign-in-exp")), {}, cancel);
  co_return SignInInfo::fromJson(r.body);
}

// Without a code, any 422 matches. With one, the body's "code" must equal it, and an unreadable
// body counts as no match, so the caller rethrows the original HTTP failure.
bool status422With(const HttpClientException& e, const char* code) {
  if (e.status() != 422) return false;
  if (!code) return true;
  try {
    return json_read::parseObject(e.response().body).value(QLatin1String("code")).toString() == QLatin1String(code);
  } catch (const std::exception&) {
    return false;
  }
}

QString redirectTo(const HttpResponse& r) {
  return json_read::requiredString(json_read::parseObject(r.body), "redirectTo");
}

QCoro::Task<ConnectorResult> callWebVerify(const WebAuth& webAuth, QUrl providerAddress, QString redirectUri,
                                           QString callbackScheme, QString expectedState) {
  // The service built this address with its own callback; the provider must send the user back to
  // the page chosen here instead.
  const QUrl address = replaceQueryParam(providerAddress, redirectUri);
  const QString back = co_await webAuth(address, callbackScheme, true);
  const QUrl backUrl(back);
  if (backUrl.scheme() != callbackScheme) {
    throw LogtoAuthException(LogtoAuthExceptions::callbackUriValidationError, QStringLiteral("invalid redirect uri"));
  }
  std::map<QString, QString> data;
  // When a key is repeated, the last value wins.
  for (const auto& [k, v] : QUrlQuery(backUrl).queryItems(QUrl::FullyDecoded)) data[k] = v;
  // the social state is ours and must come back unchanged
  if (data[QStringLiteral("state")] != expectedState) {
    throw LogtoAuthException(LogtoAuthExceptions::callbackUriValidationError, QStringLiteral("invalid state"));
  }
  // OAuth wants the redirect address of the authorization step repeated when the code is
  // exchanged, so the one really used goes along.
  data[QStringLiteral("redirectUri")] = redirectUri;
  co_return ConnectorResult{LogtoClientState::connectorAgree, std::move(data)};
}

// Bodies are built outside the coroutines: brace lists of literals inside them trip the compiler.
QByteArray directSignInBody(const DirectSignInConfig& config) {
  // A missing name or password is sent as empty text, leaving the decision to the service.
  return jsonBody({{"event", "SignIn"},
                   {"identifier", QJsonObject{{"password", config.password.value_or(QString())},
                                              {"username", config.username.value_or(QString())}}}});
}
QByteArray eventBody(const char* event) { return jsonBody({{"event", QLatin1String(event)}}); }
QByteArray connectorBody(const QString& id) { return jsonBody({{"connectorId", id}}); }
QByteArray socialUriBody(const QString& id, const QString& state, const QString& redirect) {
  return jsonBody({{"connectorId", id}, {"state", state}, {"redirectUri", redirect}});
}
QJsonObject toJson(const std::map<QString, QString>& m);
QByteArray identifiersBody(const std::map<QString, QString>& data, const QString& id) {
  return jsonBody({{"connectorData", toJson(data)}, {"connectorId", id}});
}

QJsonObject toJson(const std::map<QString, QString>& m) {
  QJsonObject o;
  for (const auto& [k, v] : m) o.insert(k, v);
  return o;
}
}  // namespace

// Strict on purpose of shape: one malformed connector fails the whole answer. The two addresses
// and the connector targets are only checked for presence and type, not kept.
SignInInfo SignInInfo::fromJson(const QByteArray& body) {
  const QJsonObject o = json_read::parseObject(body);
  json_read::requiredString(o, "termsOfUseUrl");
  json_read::requiredString(o, "privacyPolicyUrl");
  if (!o.value(QLatin1String("socialSignInConnectorTargets")).isArray() ||
      !o.value(QLatin1String("socialConnectors")).isArray()) {
    throw AnswerFormatException(QStringLiteral("answer: the sign-in experience has the wrong shape"));
  }
  SignInInfo info;
  for (const auto& v : o.value(QLatin1String("socialConnectors")).toArray()) {
    if (!v.isObject()) throw AnswerFormatException(QStringLiteral("answer: a social connector is not an object"));
    const QJsonObject c = v.toObject();
    info.socialConnectors.push_back({json_read::requiredString(c, "id"), json_read::requiredString(c, "target"),
                                     json_read::requiredString(c, "platform")});
  }
  return info;
}

// The platform must match as well as the name: google needs "Universal", while wechat needs "Web",
// or "Native" when onPhone is set. The first match wins.
SocialConnector SignInInfo::findSocialConnector(const QString& name, bool onPhone) const {
  QString platform = QStringLiteral("Universal");
  if (name == QLatin1String("wechat")) platform = onPhone ? QStringLiteral("Native") : QStringLiteral("Web");
  for (const auto& c : socialConnectors) {
    if (c.target == name && c.platform == platform) return c;
  }
  throw std::runtime_error(("not support connector " + name).toStdString());
}

QCoro::Task<void> directSignInWarmUp(QString endpoint) {
  HttpClient client;
  client.setBaseUrl(QUrl(endpoint));
  Completion<WarmUpResult> done;
  // Published before the first wait, so a sign-in starting meanwhile waits for this fetch and does
  // not begin a second one.
  gWarmUp = done;
  try {
    // Stored before completing, because a woken sign-in reads gSignInInfo straight away.
    gSignInInfo = co_await fetchSignInInfo(client);
    done.complete({true, nullptr});
  } catch (...) {
    // The failure goes to the waiting sign-ins and is not rethrown here.
    done.complete({false, std::current_exception()});
    gWarmUp.reset();
  }
}

void resetDirectSignInForTests() {
  gSignInInfo.reset();
  gWarmUp.reset();
}

QUrl replaceQueryParam(const QUrl& address, const QString& redirectUri) {
  return logto_core::addQueryParameters(address, {{QStringLiteral("redirect_uri"), redirectUri}});
}

// With following off, send() reports a redirect as an exception, so the wanted outcome arrives in
// the catch block. A plain 2xx answer, or a redirect without a location, ends in the throw at the
// bottom.
QCoro::Task<QString> get302Address(HttpClient& client, QUrl address, Cancellation* cancel) {
  HttpRequest r;
  r.method = "HEAD";
  r.url = address;
  r.cancel = cancel;
  r.followRedirects = false;
  try {
    co_await client.send(r);
  } catch (const HttpClientException& e) {
    // Other redirect codes, such as 307, are rethrown like any other failure.
    if (e.kind() == HttpClientException::Kind::redirect && (e.status() == 302 || e.status() == 303)) {
      const QByteArray location = e.response().header("location");
      if (!location.isEmpty()) co_return QString::fromUtf8(location);
    } else {
      throw;
    }
  }
  throw std::runtime_error("can't find header location");
}

QCoro::Task<QString> directSignInAuthenticate(QString callbackScheme, std::function<void(LogtoClientState)> changeState,
                                              HttpClient& client, DirectSignInConfig config, QUrl signInUri,
                                              WebAuth webAuth, Cancellation* cancel) {
  CookieManager cookies(client);  // removed however the call ends

  // The returned address is dropped. The request is made for the cookies it brings, which the
  // later steps send back.
  co_await get302Address(client, signInUri, cancel);

  std::optional<SignInInfo> info = gSignInInfo;
  if (gWarmUp) {
    // A failed warm-up ends this sign-in too. After a good one the value is read again, since the
    // copy above may have been taken before it arrived.
    const WarmUpResult w = co_await *gWarmUp;
    if (w.error) std::rethrow_exception(w.error);
    info = gSignInInfo;
  }
  if (!info) info = co_await fetchSignInInfo(client, cancel);

  std::optional<SocialConnector> connector;
  if (config.connector == SignInConnector::direct) {
    try {
      co_await client.sendJson("PUT", QUrl(QStringLiteral("/api/interaction")), directSignInBody(config), cancel);
    } catch (const HttpClientException& e) {
      // Any 422 here is taken as wrong credentials: it is reported as a state with an empty
      // result, not as an exception.
      if (!status422With(e, nullptr)) throw;
      changeState(LogtoClientState::invalidCredentials);
      co_return QString();
    }
    changeState(LogtoClientState::connectorAgree);
  } else {
    // Refuses other connectors before the interaction API is called.
    if (config.connector != SignInConnector::wechat && config.connector != SignInConnector::google) {
      throw std::runtime_error(("unsupport connector " + enumName(config.connector)).toStdString());
    }
    connector = info->findSocialConnector(enumName(config.connector));
    // Keeps only the origin of the sign-in address. With connector id abc, a path of /oidc/auth
    // and its query become /callback/abc on the same host.
    QUrl ownRedirect = signInUri.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    ownRedirect.setPath(QStringLiteral("/callback/") + connector->id);
    co_await client.sendJson("PUT", QUrl(QStringLiteral("/api/interaction")), eventBody("SignIn"), cancel);
    // Fresh for each social sign-in; callWebVerify compares it with the state that comes back.
    const QString state = QStringLiteral("tenvo_") + logto_core::generateRandomString();
    const HttpResponse uri =
        co_await client.sendJson("POST", QUrl(QStringLiteral("/api/interaction/verification/social-authorization-uri")),
                                 socialUriBody(connector->id, state, ownRedirect.toString()), cancel);
    changeState(LogtoClientState::waitingUserLogin);
    // The service was given ownRedirect above. A configured address replaces it only in the
    // provider's address, inside callWebVerify.
    const QString redirect = config.redirectUri.value_or(ownRedirect.toString());
    const QUrl providerAddress(redirectTo(uri));
    ConnectorResult result;
    if (config.connector == SignInConnector::wechat && connector->platform == QLatin1String("Native") &&
        config.nativeConnectorCallback) {
      result = co_await config.nativeConnectorCallback(providerAddress.toString());
    } else {
      result = co_await callWebVerify(webAuth, providerAddress, redirect, callbackScheme, state);
    }
    changeState(result.state);
    // The caller has just been told the state, so an empty text is enough to end an unfinished
    // sign-in.
    if (result.state != LogtoClientState::connectorAgree) co_return QString();
    co_await client.sendJson("PATCH", QUrl(QStringLiteral("/api/interaction/identifiers")),
                             identifiersBody(result.data.value_or(std::map<QString, QString>{}), connector->id),
                             cancel);
  }

  HttpResponse submitted;
  try {
    submitted = co_await client.sendJson("POST", QUrl(QStringLiteral("/api/interaction/submit")), QByteArray(), cancel);
  } catch (const HttpClientException& e) {
    // Only a social sign-in whose identity has no account yet goes on to registration. For a
    // password sign-in `connector` is empty and the failure is rethrown.
    if (!connector || !status422With(e, "user.identity_not_exist")) throw;
  }
  // The status is still 0 only when the catch above swallowed the failure, as a returned answer is
  // always 2xx. That also guarantees `connector` is set in this block.
  if (submitted.status == 0) {
    // The order matters: the interaction becomes a registration, gets the connector's identity as
    // its profile, and is then submitted again.
    co_await client.sendJson("PUT", QUrl(QStringLiteral("/api/interaction/event")), eventBody("Register"), cancel);
    co_await client.sendJson("PATCH", QUrl(QStringLiteral("/api/interaction/profile")), connectorBody(connector->id),
                             cancel);
    submitted = co_await client.sendJson("POST", QUrl(QStringLiteral("/api/interaction/submit")), QByteArray(), cancel);
  }
  // Only the request counts here; its address is not used. The redirect after the consent below is
  // the one the caller gets.
  co_await get302Address(client, QUrl(redirectTo(submitted)), cancel);
  const HttpResponse consent =
      co_await client.sendJson("POST", QUrl(QStringLiteral("/api/interaction/consent")), QByteArray(), cancel);
  {
    auto result = co_await get302Address(client, QUrl(redirectTo(consent)), cancel);
    co_return result;
  }
}
