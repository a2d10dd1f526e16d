/*
 * Turns a compact JWS text into an IdToken and checks it against a key set, a provider
 * configuration and the expectations in IdTokenCheck. IdToken::unverified only splits, decodes and
 * parses, so the claims it yields prove nothing until verifyIdToken has returned without throwing.
 * That function settles header, algorithm, key and signature first and reads the claims
 * afterwards. Malformed text ends in AnswerFormatException, a refused token in LogtoAuthException.
 * The claim readers work on the raw JSON at each call and keep no state.
 */
#include "signin_client/id_token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>

#include "signin_client/crypto.h"
#include "signin_client/exceptions.h"
#include "signin_client/interfaces.h"

// A missing or otherwise typed "aud" gives an empty list, because toArray() then returns an empty
// array; verifyIdToken reports that as an audience mismatch.
QStringList OpenIdClaims::audience() const {
  const QJsonValue v = raw.value(QLatin1String("aud"));
  if (v.isString()) return {v.toString()};
  QStringList out;
  for (const auto& a : v.toArray()) {
    if (a.isString()) out.append(a.toString());
  }
  return out;
}

namespace {
std::optional<QDateTime> timeClaim(const QJsonObject& raw, const char* key) {
  const QJsonValue v = raw.value(QLatin1String(key));
  // A time written as text counts as absent: for "exp" that fails the expiry check, for "iat" and
  // "nbf" it skips theirs.
  if (!v.isDouble()) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(v.toInteger(), Qt::UTC);
}
}  // namespace

std::optional<QDateTime> OpenIdClaims::expiry() const { return timeClaim(raw, "exp"); }
std::optional<QDateTime> OpenIdClaims::issuedAt() const { return timeClaim(raw, "iat"); }
std::optional<QDateTime> OpenIdClaims::notBefore() const { return timeClaim(raw, "nbf"); }

std::optional<QString> OpenIdClaims::nonce() const {
  const QJsonValue v = raw.value(QLatin1String("nonce"));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

namespace {
// The abort flag matters: without it Qt skips illegal characters, and different texts could decode
// to the same bytes. The result is usable only when *ok is true.
QByteArray fromB64u(const QByteArray& part, bool* ok) {
  const auto r =
      QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  *ok = static_cast<bool>(r);
  return r.decoded;
}

[[noreturn]] void invalid(const char* text) {
  throw LogtoAuthException(LogtoAuthExceptions::idTokenValidationError, QString::fromLatin1(text));
}

// A field the key leaves out does not exclude it, with one exception: once the token names a kid,
// a key without one no longer fits.
bool keyFits(const QJsonObject& key, const QString& alg, const QString& kid) {
  if (!kid.isEmpty() && key.value(QLatin1String("kid")).toString() != kid) return false;
  const QString use = key.value(QLatin1String("use")).toString();
  if (!use.isEmpty() && use != QLatin1String("sig")) return false;
  const QString keyAlg = key.value(QLatin1String("alg")).toString();
  return keyAlg.isEmpty() || keyAlg == alg;
}
}  // namespace

IdToken IdToken::unverified(const QString& compact) {
  if (compact.size() > kMaxBytes) throw AnswerFormatException(QStringLiteral("id token: too large"));
  // An empty part still counts, so "a..c" gives three parts and is refused later, when its empty
  // claims fail to parse as an object.
  const QList<QByteArray> parts = compact.toLatin1().split('.');
  if (parts.size() != 3) throw AnswerFormatException(QStringLiteral("id token: not a compact JWS"));
  bool ok1 = false, ok2 = false, ok3 = false;
  const QByteArray header = fromB64u(parts[0], &ok1);
  const QByteArray claims = fromB64u(parts[1], &ok2);
  IdToken t;
  t.signature_ = fromB64u(parts[2], &ok3);
  const QJsonDocument h = QJsonDocument::fromJson(header), c = QJsonDocument::fromJson(claims);
  if (!ok1 || !ok2 || !ok3 || !h.isObject() || !c.isObject()) {
    throw AnswerFormatException(QStringLiteral("id token: not a compact JWS"));
  }
  t.compact_ = compact;
  t.header_ = h.object();
  t.claims_.raw = c.object();
  return t;
}

QByteArray IdToken::signingInput() const {
  const QByteArray c = compact_.toLatin1();
  // For "aa.bb.cc" the last dot is at 5, which leaves "aa.bb". The text is cut as received, since
  // encoding the parsed JSON again could change the signed bytes.
  return c.left(c.lastIndexOf('.'));
}

void verifyIdToken(const IdToken& token, const QJsonObject& jwks, const OidcProviderConfig& provider,
                   const IdTokenCheck& check) {
  // The algorithm is pinned to asymmetric ones the provider announces: "none" and HMAC never verify.
  // no extension of the JWS header is understood here (RFC 7515 4.1.11)
  if (token.header().contains(QLatin1String("crit"))) invalid("unsupported critical header");
  const QString alg = token.header().value(QLatin1String("alg")).toString();
  if (!signin_crypto::isAsymmetricJwsAlg(alg)) invalid("invalid jws signature");
  // An empty list means the provider announced nothing; then only the asymmetric test above limits
  // the algorithm.
  if (!provider.idTokenSigningAlgValuesSupported.isEmpty() &&
      !provider.idTokenSigningAlgValuesSupported.contains(alg)) {
    invalid("invalid jws signature");
  }
  const QString kid = token.header().value(QLatin1String("kid")).toString();
  const QJsonArray keys = jwks.value(QLatin1String("keys")).toArray();
  // a service publishes a few keys; a set of hundreds is an attack on the time of the check
  if (keys.size() > kMaxJwksKeys) invalid("invalid jws signature");
  // with several keys the token must say which one signed it
  if (kid.isEmpty() && keys.size() > 1) invalid("invalid jws signature");
  // the first key that fits is the one tried, once
  const auto fitting =
      std::find_if(keys.begin(), keys.end(), [&](const QJsonValue& k) { return keyFits(k.toObject(), alg, kid); });
  // The end test must stay first, as it keeps the iterator from being dereferenced when no key
  // fits.
  if (fitting == keys.end() ||
      !signin_crypto::verifyJws(alg, fitting->toObject(), token.signingInput(), token.signature())) {
    invalid("invalid jws signature");
  }

  const OpenIdClaims& claims = token.claims();
  if (check.checkExpiry) {
    const auto exp = claims.expiry();
    // With exp at second 1000 and a skew of 60, second 1060 still passes and 1061 fails. A token
    // without exp is refused here.
    if (!exp || check.nowUtc > exp->addSecs(check.skewSeconds)) invalid("id token expired");
  }
  const QDateTime latest = check.nowUtc.addSecs(check.skewSeconds);
  // These two checks run even when checkExpiry is off, but a token that lacks the claim passes
  // them.
  if (const auto iat = claims.issuedAt(); iat && *iat > latest) invalid("issued in the future");
  if (const auto nbf = claims.notBefore(); nbf && *nbf > latest) invalid("not yet valid");
  if (claims.issuer().isEmpty() || claims.issuer() != provider.issuer) invalid("issuer mismatch");
  const QStringList audience = claims.audience();
  if (!audience.contains(check.appId)) invalid("audience mismatch");
  // Core 3.1.3.7: an authorized party, when named, is this client; several audiences need one
  const QJsonValue azp = claims.raw.value(QLatin1String("azp"));
  // A null or non-text azp is not undefined and reads as an empty text, so it does not match a
  // non-empty appId.
  if (!azp.isUndefined() && azp.toString() != check.appId) invalid("authorized party mismatch");
  if (audience.size() > 1 && azp.isUndefined()) invalid("authorized party mismatch");
  if (claims.subject().isEmpty()) invalid("missing subject");
  // Both sides are optionals, so a token without a nonce differs from any expected one and fails.
  if (check.nonce && claims.nonce() != check.nonce) invalid("nonce mismatch");
}
