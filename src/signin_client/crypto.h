#pragma once
// The cryptography of the sign-in client, all through OpenSSL: secure random bytes, SHA-256 and JWS signature
// checks with keys given as JWKs (RSA and EC).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace signin_crypto {
// Bytes from the cryptographically secure source; throws when it fails.
QByteArray randomBytes(int count);
QByteArray sha256(const QByteArray& data);
QByteArray base64UrlNoPadding(const QByteArray& data);

// RSA keys are taken with a modulus of kRsaMinBits to kRsaMaxBits and an odd exponent of at most
// kRsaMaxExponentBits (65537 in practice).
inline constexpr int kRsaMinBits = 2048;
inline constexpr int kRsaMaxBits = 4096;
inline constexpr int kRsaMaxExponentBits = 32;

// True when `signature` over `signingInput` verifies with `jwk` under the asymmetric algorithm `alg`
// (RS256/384/512, PS256/384/512, ES256/384/512). Any other algorithm, a key of another type or curve, or a
// malformed key gives false.
bool verifyJws(const QString& alg, const QJsonObject& jwk, const QByteArray& signingInput, const QByteArray& signature);
bool isAsymmetricJwsAlg(const QString& alg);
}  // namespace signin_crypto
