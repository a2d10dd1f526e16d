#pragma once
// The records of the sign-in client with their JSON readers and writers. A reader fails with
// AnswerFormatException when a required key is missing or null or has the wrong type.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

struct LogtoConfig {
  QString endpoint;
  QString appId;
  QString scheme = QStringLiteral("tenvo.login");
  QString protocolName = QStringLiteral("TenvoLogin");
  QStringList scopes;
  QStringList resources;

  // The one API resource, empty when there is none.
  QString apiResource() const { return resources.isEmpty() ? QString() : resources.first(); }
};

// The redirect of sign-in, code grant and sign-out.
inline const QString kRedirectUri = QStringLiteral("tenvo.login://callback");

struct OidcProviderConfig {
  QString authorizationEndpoint;
  QString tokenEndpoint;
  QString endSessionEndpoint;
  QString revocationEndpoint;
  QString jwksUri;
  QString issuer;
  QString userinfoEndpoint;
  // not required; empty when the provider does not say
  QStringList idTokenSigningAlgValuesSupported;

  static OidcProviderConfig fromJson(const QJsonObject& o);
  QJsonObject toJson() const;
};

struct LogtoCodeTokenResponse {
  QString accessToken;
  std::optional<QString> refreshToken;
  QString idToken;
  QString scope;
  qint64 expiresIn = 0;

  static LogtoCodeTokenResponse fromJson(const QJsonObject& o);
  QJsonObject toJson() const;
};

struct LogtoRefreshTokenResponse {
  QString accessToken;
  QString refreshToken;
  std::optional<QString> idToken;
  QString scope;
  qint64 expiresIn = 0;

  static LogtoRefreshTokenResponse fromJson(const QJsonObject& o);
  QJsonObject toJson() const;
};

struct LogtoUserInfoResponse {
  QString sub;
  std::optional<QString> username;
  std::optional<QString> name;
  std::optional<QString> avatar;
  std::optional<QStringList> roleNames;
  std::optional<QJsonObject> customData;
  std::optional<QJsonObject> identities;

  static LogtoUserInfoResponse fromJson(const QJsonObject& o);
  QJsonObject toJson() const;
};

struct AccessToken {
  QString token;
  QString scope;
  QDateTime expiresAt;  // UTC

  static AccessToken fromJson(const QJsonObject& o);
  QJsonObject toJson() const;
  // Expired `marginSeconds` before its stated end, so a token is never sent in its last moments.
  bool isExpired(const QDateTime& nowUtc, int marginSeconds) const;
};

// Reading helpers shared by the readers of this module.
namespace json_read {
QString requiredString(const QJsonObject& o, const char* key);
std::optional<QString> optionalString(const QJsonObject& o, const char* key);
qint64 requiredInt(const QJsonObject& o, const char* key);
QJsonObject requiredObject(const QJsonObject& o, const char* key);
// The whole body as one JSON object.
QJsonObject parseObject(const QByteArray& body);
}  // namespace json_read
