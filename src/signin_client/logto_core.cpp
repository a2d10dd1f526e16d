/*
 * Builds the addresses and form posts of an OpenID Connect sign-in and turns the answers into
 * typed results. generateSignInUri sends the browser out with a PKCE challenge and a state;
 * verifyAndParseCodeFromCallbackUri checks the returning address against that state and yields the
 * code, which fetchTokenByAuthorizationCode trades for tokens together with the PKCE verifier.
 * Nothing is kept between calls, so the caller holds the verifier and the state in the meantime.
 * The fetch functions share one path: request, status check, JSON object, fromJson.
 */
#include "signin_client/logto_core.h"

#include "signin_client/crypto.h"
#include "signin_client/exceptions.h"
#include "signin_client/http_client.h"

namespace logto_core {
namespace {
[[noreturn]] void callbackError(const QString& error, std::optional<QString> description = std::nullopt) {
  throw LogtoAuthException(LogtoAuthExceptions::callbackUriValidationError, error, std::move(description));
}
}  // namespace

QString generateRandomString() {
  return QString::fromLatin1(signin_crypto::base64UrlNoPadding(signin_crypto::randomBytes(64)));
}

PKCE PKCE::generate() {
  PKCE p;
  // Its 86 characters lie within the 43 to 128 that PKCE allows for a verifier.
  p.codeVerifier = generateRandomString();
  p.codeChallenge = generateCodeChallenge(p.codeVerifier);
  return p;
}

QString PKCE::generateCodeChallenge(const QString& verifier) {
  // The S256 method hashes the verifier's text, not the random bytes behind it; the 32-byte digest
  // becomes 43 characters.
  return QString::fromLatin1(signin_crypto::base64UrlNoPadding(signin_crypto::sha256(verifier.toLatin1())));
}

QStringList withReservedScopes(const QStringList& scopes) {
  // The caller's scopes keep their order and the missing reserved ones follow: {"email", "openid"}
  // becomes email, openid, offline_access, profile.
  QStringList out = scopes;
  for (const auto& s : reservedScopes) {
    if (!out.contains(s)) out.append(s);
  }
  return out;
}

QUrl addQueryParameters(const QUrl& url, const QList<std::pair<QString, QString>>& parameters) {
  // Taken decoded, because every item is percent-encoded again below; encoded text would be
  // encoded twice.
  QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
  // Keys already handled in this call, which tells an item of the old address from one added a
  // moment ago. With ?a=1&a=2&b=3 and the parameters a=9, a=8, the first replaces a=1 and drops
  // a=2, the second is appended: a=9&b=3&a=8.
  QSet<QString> replaced;
  for (const auto& [key, value] : parameters) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& p) { return p.first == key; });
    if (it != items.end() && !replaced.contains(key)) {
      // the old place takes the new value; later copies of the key go
      it->second = value;
      const auto first = it - items.begin();
      // Runs from the end so that a removal doesn't shift the indexes still to be visited, and
      // stops before the item just replaced.
      for (auto i = items.size() - 1; i > first; --i) {
        if (items[i].first == key) items.removeAt(i);
      }
      replaced.insert(key);
    } else {
      items.append({key, value});
      replaced.insert(key);
    }
  }
  QUrl out = url;
  QString query;
  for (const auto& [k, v] : items) {
    if (!query.isEmpty()) query += QLatin1Char('&');
    // Encoding each part by itself keeps a "&" or "=" inside a value from splitting the query: "a
    // b&c" goes out as a%20b%26c.
    query += QString::fromLatin1(QUrl::toPercentEncoding(k)) + QLatin1Char('=') +
             QString::fromLatin1(QUrl::toPercentEncoding(v));
  }
  out.setQuery(query, QUrl::StrictMode);
  return out;
}

QUrl generateSignInUri(const QString& authorizationEndpoint, const QString& codeChallenge, const QStringList& resources,
                       const QStringList& scopes, const QString& state, const QString& nonce, const QString& appId) {
  QList<std::pair<QString, QString>> p = {
      {QStringLiteral("client_id"), appId},
      {QStringLiteral("redirect_uri"), kRedirectUri},
      {QStringLiteral("code_challenge"), codeChallenge},
      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
      {QStringLiteral("state"), state},
      {QStringLiteral("nonce"), nonce},
      {QStringLiteral("scope"), withReservedScopes(scopes).join(QLatin1Char(' '))},
      {QStringLiteral("response_type"), QStringLiteral("code")},
      {QStringLiteral("prompt"), QStringLiteral("consent")},
  };
  for (const auto& r : resources) p.append({QStringLiteral("resource"), r});
  return addQueryParameters(QUrl(authorizationEndpoint), p);
}

QString verifyAndParseCodeFromCallbackUri(const QString& callbackUri, const QString& redirectUri,
                                          const QString& expectedState) {
  const QUrl got(callbackUri, QUrl::StrictMode);
  const QUrl want(redirectUri);
  // The port must match too, and user information or a fragment is refused. The query isn't
  // compared, since the state and the code arrive in it.
  if (!got.isValid() || got.scheme() != want.scheme() || got.host() != want.host() || got.path() != want.path() ||
      got.port() != want.port() || !got.userInfo().isEmpty() || got.hasFragment()) {
    callbackError(QStringLiteral("invalid redirect uri"));
  }
  const QUrlQuery q(got);
  // the state before anything else of the callback is read
  const QStringList states = q.allQueryItemValues(QStringLiteral("state"), QUrl::FullyDecoded);
  if (states.isEmpty()) callbackError(QStringLiteral("missing state"));
  // An empty expected state is refused outright, otherwise a callback with a bare "state=" would
  // match it. A repeated state fails even when both copies are equal.
  if (states.size() != 1 || expectedState.isEmpty() || states.first() != expectedState) {
    callbackError(QStringLiteral("invalid state"));
  }
  if (q.hasQueryItem(QStringLiteral("error"))) {
    std::optional<QString> description;
    if (q.hasQueryItem(QStringLiteral("error_description"))) {
      description = q.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
    }
    callbackError(q.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded), description);
  }
  const QStringList codes = q.allQueryItemValues(QStringLiteral("code"), QUrl::FullyDecoded);
  // Two codes are refused like none at all, with the same message.
  if (codes.size() != 1 || codes.first().isEmpty()) callbackError(QStringLiteral("missing code"));
  return codes.first();
}

QUrl generateSignOutUri(const QString& endSessionEndpoint, const QString& idToken) {
  return addQueryParameters(QUrl(endSessionEndpoint), {{QStringLiteral("id_token_hint"), idToken},
                                                       {QStringLiteral("post_logout_redirect_uri"), kRedirectUri}});
}

QByteArray httpResponseHandler(const HttpResponse& response) {
  if (response.status < 200 || response.status > 299) throw HttpRequestException(response.status, response.body);
  return response.body;
}

// The client and the cancellation are held by reference and pointer across the await, so both must
// outlive the task; the address is the coroutine's own copy. The same holds for the other requests
// below.
QCoro::Task<OidcProviderConfig> fetchOidcConfig(HttpClient& client, QUrl discoveryUri, Cancellation* cancel) {
  const HttpResponse r = co_await client.get(discoveryUri, {}, cancel);
  // The status is checked before the body is parsed, so an error answer surfaces as
  // HttpRequestException and not as a JSON failure.
  co_return OidcProviderConfig::fromJson(json_read::parseObject(httpResponseHandler(r)));
}

QCoro::Task<LogtoCodeTokenResponse> fetchTokenByAuthorizationCode(QString code, QString codeVerifier, QString appId,
                                                                  HttpClient& client, QUrl tokenEndpoint,
                                                                  Cancellation* cancel) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
  form.addQueryItem(QStringLiteral("code"), code);
  // The service hashes this and compares it with the challenge sent by generateSignInUri, so it
  // must be the verifier of the same PKCE pair.
  form.addQueryItem(QStringLiteral("code_verifier"), codeVerifier);
  form.addQueryItem(QStringLiteral("client_id"), appId);
  // Has to repeat the redirect address of the sign-in request; both take it from kRedirectUri.
  form.addQueryItem(QStringLiteral("redirect_uri"), kRedirectUri);
  const HttpResponse r = co_await client.postForm(tokenEndpoint, form, {}, cancel);
  co_return LogtoCodeTokenResponse::fromJson(json_read::parseObject(httpResponseHandler(r)));
}

QCoro::Task<LogtoRefreshTokenResponse> fetchTokenByRefreshToken(HttpClient& client, QString appId, QString refreshToken,
                                                                QString resource, QUrl tokenEndpoint) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("client_id"), appId);
  form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
  if (!resource.isEmpty()) form.addQueryItem(QStringLiteral("resource"), resource);
  const HttpResponse r = co_await client.postForm(tokenEndpoint, form);
  co_return LogtoRefreshTokenResponse::fromJson(json_read::parseObject(httpResponseHandler(r)));
}

namespace {
QUrlQuery userInfoForm(const QStringList& scopes) {
  // The two fixed scopes come first, then the caller's, without duplicates and without those
  // holding a colon: {"email", "read:all", "openid"} gives "openid profile email".
  QStringList set = {QStringLiteral("openid"), QStringLiteral("profile")};
  for (const auto& s : scopes) {
    if (!s.contains(QLatin1Char(':')) && !set.contains(s)) set.append(s);
  }
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("scope"), set.join(QLatin1Char(' ')));
  return form;
}
QList<std::pair<QByteArray, QByteArray>> bearer(const QString& token) {
  return {{QByteArray("Authorization"), "Bearer " + token.toUtf8()}};
}
}  // namespace

QCoro::Task<LogtoUserInfoResponse> fetchUserInfo(QString accessToken, HttpClient& client, QStringList scopes,
                                                 QUrl userInfoEndpoint, Cancellation* cancel) {
  const HttpResponse r = co_await client.postForm(userInfoEndpoint, userInfoForm(scopes), bearer(accessToken), cancel);
  co_return LogtoUserInfoResponse::fromJson(json_read::parseObject(httpResponseHandler(r)));
}

QCoro::Task<void> revoke(HttpClient& client, QString appId, QUrl revocationEndpoint, QString token) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("client_id"), appId);
  form.addQueryItem(QStringLiteral("token"), token);
  // The answer's status isn't looked at, so unlike the fetches this function raises nothing of its
  // own for a refused request.
  co_await client.postForm(revocationEndpoint, form);
}
}  // namespace logto_core
