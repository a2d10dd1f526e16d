#pragma once
// The requests of the sign-in client and the helpers that build and check its addresses.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <optional>
#include <utility>

#include "signin_client/interfaces.h"

class Cancellation;
class HttpClient;
struct HttpResponse;

namespace logto_core {
inline const QStringList reservedScopes = {QStringLiteral("openid"), QStringLiteral("offline_access"),
                                           QStringLiteral("profile")};

// 64 secure random bytes in base64url without padding: 86 characters.
QString generateRandomString();

struct PKCE {
  QString codeVerifier;
  QString codeChallenge;
  static PKCE generate();
  static QString generateCodeChallenge(const QString& verifier);
};

QStringList withReservedScopes(const QStringList& scopes);

// A parameter the address already has keeps its place and takes the new value; new ones follow in order.
// A key given more than once is added once per value.
QUrl addQueryParameters(const QUrl& url, const QList<std::pair<QString, QString>>& parameters);

QUrl generateSignInUri(const QString& authorizationEndpoint, const QString& codeChallenge, const QStringList& resources,
                       const QStringList& scopes, const QString& state, const QString& nonce, const QString& appId);

// Checks, in this order: the address is exactly the redirect (scheme, host and path); one "state" equal to the
// expected one; no "error"; one "code". Answers the code.
QString verifyAndParseCodeFromCallbackUri(const QString& callbackUri, const QString& redirectUri,
                                          const QString& expectedState);

QUrl generateSignOutUri(const QString& endSessionEndpoint, const QString& idToken);

// The answer body when the status is 2xx, else HttpRequestException.
QByteArray httpResponseHandler(const HttpResponse& response);

QCoro::Task<OidcProviderConfig> fetchOidcConfig(HttpClient& client, QUrl discoveryUri, Cancellation* cancel = nullptr);
QCoro::Task<LogtoCodeTokenResponse> fetchTokenByAuthorizationCode(QString code, QString codeVerifier, QString appId,
                                                                  HttpClient& client, QUrl tokenEndpoint,
                                                                  Cancellation* cancel = nullptr);
QCoro::Task<LogtoRefreshTokenResponse> fetchTokenByRefreshToken(HttpClient& client, QString appId, QString refreshToken,
                                                                QString resource, QUrl tokenEndpoint);
QCoro::Task<LogtoUserInfoResponse> fetchUserInfo(QString accessToken, HttpClient& client, QStringList scopes,
                                                 QUrl userInfoEndpoint, Cancellation* cancel = nullptr);
QCoro::Task<void> revoke(HttpClient& client, QString appId, QUrl revocationEndpoint, QString token);
}  // namespace logto_core
