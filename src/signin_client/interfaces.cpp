/*
 * Converts the records of the sign-in client to and from JSON. The json_read helpers look up one
 * key, check its type and throw AnswerFormatException on a mismatch, so a fromJson either returns
 * a filled record or throws. A body of bytes goes through parseObject first, and the resulting
 * object is then handed to a record's reader. The token and user info writers put absent optional
 * values down as JSON null, which the readers take as absent again.
 */
#include "signin_client/interfaces.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "signin_client/exceptions.h"

namespace json_read {
namespace {
// Also serves wrong types, despite its name: `what` completes the sentence after the quoted key.
// Since it does not return, the helpers below can go on to use the value right after their checks.
[[noreturn]] void missing(const char* key, const char* what) {
  throw AnswerFormatException(QStringLiteral("answer: \"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
}
}  // namespace

// Only presence and type are checked; an empty text is accepted and returned.
QString requiredString(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) missing(key, "is missing");
  if (!v.isString()) missing(key, "is not a text");
  return v.toString();
}

// Absent and null both mean no value, but a value of another type is still an error and not
// treated as absent.
std::optional<QString> optionalString(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) missing(key, "is not a text");
  return v.toString();
}

qint64 requiredInt(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) missing(key, "is missing");
  // toInteger() falls back to 0 for a number that is not a whole 64-bit value, so 1.5 is compared
  // with 0 and refused, while 3600 equals itself and passes.
  if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) missing(key, "is not an integer");
  return v.toInteger();
}

QJsonObject requiredObject(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) missing(key, "is missing");
  if (!v.isObject()) missing(key, "is not an object");
  return v.toObject();
}

// An empty body is a parse error, and a valid array is refused by the isObject() test; both end in
// the same exception.
QJsonObject parseObject(const QByteArray& body) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    throw AnswerFormatException(QStringLiteral("answer: not a JSON object"));
  }
  return doc.object();
}
}  // namespace json_read

using namespace json_read;

namespace {
// Keeps the key in the output with a null value, which optionalString reads back as no value.
QJsonValue orNull(const std::optional<QString>& s) { return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null); }
}  // namespace

OidcProviderConfig OidcProviderConfig::fromJson(const QJsonObject& o) {
  OidcProviderConfig c;
  c.authorizationEndpoint = requiredString(o, "authorization_endpoint");
  c.tokenEndpoint = requiredString(o, "token_endpoint");
  c.endSessionEndpoint = requiredString(o, "end_session_endpoint");
  c.revocationEndpoint = requiredString(o, "revocation_endpoint");
  c.jwksUri = requiredString(o, "jwks_uri");
  c.issuer = requiredString(o, "issuer");
  c.userinfoEndpoint = requiredString(o, "userinfo_endpoint");
  // A missing key or a non-array gives an empty array here, so the list stays empty, and
  // verifyIdToken then applies no provider restriction on the algorithm.
  for (const auto& v : o.value(QLatin1String("id_token_signing_alg_values_supported")).toArray()) {
    if (v.isString()) c.idTokenSigningAlgValuesSupported.append(v.toString());
  }
  return c;
}

QJsonObject OidcProviderConfig::toJson() const {
  return {{"authorization_endpoint", authorizationEndpoint},
          {"token_endpoint", tokenEndpoint},
          {"end_session_endpoint", endSessionEndpoint},
          {"revocation_endpoint", revocationEndpoint},
          {"jwks_uri", jwksUri},
          {"issuer", issuer},
          {"userinfo_endpoint", userinfoEndpoint}};
}

// The code grant must bring an ID token, while the refresh token may be absent; the refresh answer
// below has it the other way round.
LogtoCodeTokenResponse LogtoCodeTokenResponse::fromJson(const QJsonObject& o) {
  LogtoCodeTokenResponse r;
  r.accessToken = requiredString(o, "access_token");
  r.refreshToken = optionalString(o, "refresh_token");
  r.idToken = requiredString(o, "id_token");
  r.scope = requiredString(o, "scope");
  // This is a lifetime, not a point in time: whoever builds an AccessToken has to add it to a
  // clock reading to get expiresAt.
  r.expiresIn = requiredInt(o, "expires_in");
  return r;
}

QJsonObject LogtoCodeTokenResponse::toJson() const {
  return {{"access_token", accessToken},
          {"refresh_token", orNull(refreshToken)},
          {"id_token", idToken},
          {"scope", scope},
          {"expires_in", expiresIn}};
}

// A refresh answer without a new refresh token is rejected as a whole, whereas a missing ID token
// merely leaves idToken unset.
LogtoRefreshTokenResponse LogtoRefreshTokenResponse::fromJson(const QJsonObject& o) {
  LogtoRefreshTokenResponse r;
  r.accessToken = requiredString(o, "access_token");
  r.refreshToken = requiredString(o, "refresh_token");
  r.idToken = optionalString(o, "id_token");
  r.scope = requiredString(o, "scope");
  r.expiresIn = requiredInt(o, "expires_in");
  return r;
}

QJsonObject LogtoRefreshTokenResponse::toJson() const {
  return {{"access_token", accessToken},
          {"refresh_token", refreshToken},
          {"id_token", orNull(idToken)},
          {"scope", scope},
          {"expires_in", expiresIn}};
}

LogtoUserInfoResponse LogtoUserInfoResponse::fromJson(const QJsonObject& o) {
  LogtoUserInfoResponse r;
  r.sub = requiredString(o, "sub");
  r.username = optionalString(o, "username");
  r.name = optionalString(o, "name");
  r.avatar = optionalString(o, "avatar");
  const QJsonValue roles = o.value(QLatin1String("role_names"));
  // An empty array still sets roleNames, to an empty list, which stays distinct from unset: toJson
  // writes [] for the one and null for the other.
  if (roles.isArray()) {
    QStringList list;
    for (const auto& v : roles.toArray()) list.append(v.toString());
    r.roleNames = list;
  }
  // Unlike the optional texts above, a value of the wrong type is ignored here and leaves the
  // field unset instead of failing the whole answer.
  if (o.value(QLatin1String("custom_data")).isObject()) r.customData = o.value(QLatin1String("custom_data")).toObject();
  if (o.value(QLatin1String("identities")).isObject()) r.identities = o.value(QLatin1String("identities")).toObject();
  return r;
}

QJsonObject LogtoUserInfoResponse::toJson() const {
  QJsonObject o{{"sub", sub}, {"username", orNull(username)}, {"name", orNull(name)}, {"avatar", orNull(avatar)}};
  // The conditional needs both branches to be QJsonValue, hence the explicit wrapping around list
  // and null.
  o.insert(QStringLiteral("role_names"),
           roleNames ? QJsonValue(QJsonArray::fromStringList(*roleNames)) : QJsonValue(QJsonValue::Null));
  o.insert(QStringLiteral("custom_data"), customData ? QJsonValue(*customData) : QJsonValue(QJsonValue::Null));
  o.insert(QStringLiteral("identities"), identities ? QJsonValue(*identities) : QJsonValue(QJsonValue::Null));
  return o;
}

AccessToken AccessToken::fromJson(const QJsonObject& o) {
  AccessToken t;
  t.token = requiredString(o, "token");
  t.scope = requiredString(o, "scope");
  t.expiresAt = QDateTime::fromString(requiredString(o, "expiresAt"), Qt::ISODateWithMs);
  // fromString reports bad text only through an invalid QDateTime, so this test is what turns it
  // into an exception.
  if (!t.expiresAt.isValid()) throw AnswerFormatException(QStringLiteral("answer: \"expiresAt\" is not a time"));
  // Keeps the field in UTC whatever offset was written: 12:00 at +02:00 is stored as 10:00 UTC.
  t.expiresAt = t.expiresAt.toUTC();
  return t;
}

QJsonObject AccessToken::toJson() const {
  // UTC output ends in "Z", so reading it back does not depend on the machine's time zone, and the
  // milliseconds survive.
  return {{"token", token}, {"scope", scope}, {"expiresAt", expiresAt.toUTC().toString(Qt::ISODateWithMs)}};
}

bool AccessToken::isExpired(const QDateTime& nowUtc, int marginSeconds) const {
  // With expiresAt at 12:00:00 and a margin of 60, the token is still good at 11:59:00 and counts
  // as expired one second later.
  return nowUtc.addSecs(marginSeconds) > expiresAt;
}
