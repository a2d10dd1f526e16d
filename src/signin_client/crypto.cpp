/*
 * Checks JWS signatures with public keys built from JWKs, and wraps OpenSSL's random bytes and
 * SHA-256. verifyJws takes the key type, curve and digest from the algorithm name, has rsaKey or
 * ecKey build an EVP_PKEY, and passes it to digestVerify. An unusable key or signature travels
 * back as a null or empty value and ends as false, while a failing random source or hash throws.
 * No state is kept between calls.
 */
#include "signin_client/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>

namespace signin_crypto {
namespace {
// Turns an OpenSSL free function into a deleter type, so the aliases below release their objects
// on every early return.
template <auto Fn>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Fn(p);
  }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Sig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

// A missing or non-text member decodes to an empty array. The callers refuse that through their
// size checks: zero modulus bits, or a coordinate of the wrong length.
QByteArray b64u(const QJsonObject& jwk, const char* key) {
  return QByteArray::fromBase64(jwk.value(QLatin1String(key)).toString().toLatin1(),
                                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

Bn bn(const QByteArray& bytes) {
  return Bn(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<int>(bytes.size()), nullptr));
}

Pkey fromParams(const char* type, OSSL_PARAM* params) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* key = nullptr;
  // Only the public half is imported, which is all a signature check needs.
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

Pkey rsaKey(const QJsonObject& jwk) {
  const QByteArray n = b64u(jwk, "n"), e = b64u(jwk, "e");
  // Bounds the input before any big-number work. A 4096-bit modulus takes 512 bytes, so real keys
  // fit with room to spare.
  if (n.size() > 1024 || e.size() > 1024) return nullptr;
  Bn bnN = bn(n), bnE = bn(e);
  if (!bnN || !bnE) return nullptr;
  // A modulus of 2048 to 4096 bits and a small odd exponent: a huge exponent makes each check cost seconds.
  const int modulusBits = BN_num_bits(bnN.get());
  if (modulusBits < kRsaMinBits || modulusBits > kRsaMaxBits) return nullptr;
  // 65537 has 17 bits and is odd, so it passes. One is odd as well and needs its own test.
  if (BN_num_bits(bnE.get()) > kRsaMaxExponentBits || !BN_is_odd(bnE.get()) || BN_is_one(bnE.get())) return nullptr;
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get())) {
    return nullptr;
  }
  // The builder keeps only references to the pushed numbers until this call copies them, so bnN
  // and bnE must still be alive here.
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  return params ? fromParams("RSA", params.get()) : nullptr;
}

Pkey ecKey(const QJsonObject& jwk, const char* curve, int coordSize) {
  const QByteArray x = b64u(jwk, "x"), y = b64u(jwk, "y");
  // Coordinates must have the curve's full width, leading zeros included; otherwise the boundary
  // between x and y in the joined point would shift.
  if (x.size() != coordSize || y.size() != coordSize) return nullptr;
  // The byte 4 marks an uncompressed point. For P-256 the result is 1 + 32 + 32 = 65 bytes.
  const QByteArray point = QByteArray(1, '\x04') + x + y;
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                        static_cast<size_t>(point.size()))) {
    return nullptr;
  }
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  return params ? fromParams("EC", params.get()) : nullptr;
}

// JOSE's r || s to the DER form OpenSSL checks.
QByteArray ecdsaDer(const QByteArray& raw, int coordSize) {
  // Both halves have a fixed width, so ES256 needs exactly 64 bytes and ES512 exactly 132.
  if (raw.size() != 2 * coordSize) return {};
  Sig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), coordSize, nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()) + coordSize, coordSize, nullptr);
  // On success ECDSA_SIG_set0 takes ownership of r and s, so they are freed by hand only on
  // failure. BN_free accepts null.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // The call without a buffer only measures. The writing call moves its pointer past the output,
  // hence the separate `out`.
  const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (len <= 0) return {};
  QByteArray der(len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_ECDSA_SIG(sig.get(), &out);
  return der;
}

bool digestVerify(EVP_PKEY* key, const EVP_MD* md, bool pss, const QByteArray& input, const QByteArray& sig) {
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // pctx belongs to ctx and must not be freed. It exists only after this call, so the PSS settings
  // have to follow it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1) return false;
  // The PS algorithms fix the salt length to the digest length, 32 bytes for PS256.
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) <= 0)) {
    return false;
  }
  // Only 1 means a match; 0 is a mismatch and a negative value an error, and both give false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()),
                          static_cast<size_t>(sig.size()), reinterpret_cast<const unsigned char*>(input.constData()),
                          static_cast<size_t>(input.size())) == 1;
}

const EVP_MD* digestOf(const QString& alg) {
  if (alg.endsWith(QLatin1String("256"))) return EVP_sha256();
  if (alg.endsWith(QLatin1String("384"))) return EVP_sha384();
  if (alg.endsWith(QLatin1String("512"))) return EVP_sha512();
  return nullptr;
}
}  // namespace

QByteArray randomBytes(int count) {
  QByteArray out(count, '\0');
  // On failure the buffer may still be all zeros, so it must not reach a caller as random data.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return out;
}

QByteArray sha256(const QByteArray& data) {
  QByteArray out(32, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len,
                 EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return out;
}

QByteArray base64UrlNoPadding(const QByteArray& data) {
  return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// HS256 and "none" are not in the list, so a public key can never be used as a shared secret.
bool isAsymmetricJwsAlg(const QString& alg) {
  static const QStringList algs = {QStringLiteral("RS256"), QStringLiteral("RS384"), QStringLiteral("RS512"),
                                   QStringLiteral("PS256"), QStringLiteral("PS384"), QStringLiteral("PS512"),
                                   QStringLiteral("ES256"), QStringLiteral("ES384"), QStringLiteral("ES512")};
  return algs.contains(alg);
}

bool verifyJws(const QString& alg, const QJsonObject& jwk, const QByteArray& signingInput,
               const QByteArray& signature) {
  // The branches below look only at the first letter and the last digits, so they depend on this
  // check having run first.
  if (!isAsymmetricJwsAlg(alg)) return false;
  const QString kty = jwk.value(QLatin1String("kty")).toString();
  const EVP_MD* md = digestOf(alg);
  if (alg.startsWith(QLatin1Char('R')) || alg.startsWith(QLatin1Char('P'))) {
    if (kty != QLatin1String("RSA")) return false;
    Pkey key = rsaKey(jwk);
    return key && digestVerify(key.get(), md, alg.startsWith(QLatin1Char('P')), signingInput, signature);
  }
  // ES: the curve follows from the algorithm
  struct Curve {
    const char* jwkName;
    const char* sslName;
    int size;
  };
  // After the checks above, the last case can only be ES512. Its curve has 521 bits, not 512, so a
  // coordinate takes 66 bytes.
  const Curve curve = alg == QLatin1String("ES256")   ? Curve{"P-256", "prime256v1", 32}
                      : alg == QLatin1String("ES384") ? Curve{"P-384", "secp384r1", 48}
                                                      : Curve{"P-521", "secp521r1", 66};
  // A valid key on another curve is refused too: the key does not get to choose the curve, the
  // algorithm does.
  if (kty != QLatin1String("EC") || jwk.value(QLatin1String("crv")).toString() != QLatin1String(curve.jwkName)) {
    return false;
  }
  Pkey key = ecKey(jwk, curve.sslName, curve.size);
  const QByteArray der = ecdsaDer(signature, curve.size);
  return key && !der.isEmpty() && digestVerify(key.get(), md, false, signingInput, der);
}
}  // namespace signin_crypto
