#pragma once
// ID tokens: the compact JWS form, its claims, and the checks against the provider's key set.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

struct OidcProviderConfig;

struct OpenIdClaims {
  QJsonObject raw;

  QString subject() const { return raw.value(QLatin1String("sub")).toString(); }
  QString issuer() const { return raw.value(QLatin1String("iss")).toString(); }
  // "aud" as a list, whether one text or an array
  QStringList audience() const;
  std::optional<QDateTime> expiry() const;
  std::optional<QDateTime> issuedAt() const;
  std::optional<QDateTime> notBefore() const;
  std::optional<QString> nonce() const;
};

class IdToken {
 public:
  static constexpr int kMaxBytes = 64 * 1024;
  // Fails with AnswerFormatException on anything but three base64url parts with JSON header and claims, or
  // on a token over kMaxBytes.
  static IdToken unverified(const QString& compact);

  const QString& serialization() const { return compact_; }
  const QJsonObject& header() const { return header_; }
  const OpenIdClaims& claims() const { return claims_; }
  QByteArray signingInput() const;
  const QByteArray& signature() const { return signature_; }

 private:
  QString compact_;
  QJsonObject header_;
  OpenIdClaims claims_;
  QByteArray signature_;
};

struct IdTokenCheck {
  QString appId;
  // the code grant's nonce; none skips the check (refreshed and stored tokens)
  std::optional<QString> nonce;
  QDateTime nowUtc;
  bool checkExpiry = true;
  int skewSeconds = 60;
};

// Throws LogtoAuthException(idTokenValidationError): "unsupported critical header" for a `crit` header;
// "invalid jws signature" when no key of `jwks` with an asymmetric algorithm that the provider announces
// verifies the token, or the set has several keys and the token names none; then, in this order,
// "id token expired", "issued in the future", "not yet valid", "issuer mismatch", "audience mismatch",
// "authorized party mismatch", "missing subject", "nonce mismatch".
// A key set of more keys than this is refused, and of the keys that fit the token only the first is tried.
inline constexpr int kMaxJwksKeys = 16;
// Any thread: it reads only its arguments.
void verifyIdToken(const IdToken& token, const QJsonObject& jwks, const OidcProviderConfig& provider,
                   const IdTokenCheck& check);
