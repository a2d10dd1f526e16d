/*
 * Checks that an ID token is accepted only when its form, signature and claims all hold. The test
 * provider forges a token of a named kind, IdToken::unverified parses it without trusting it, and
 * verifyIdToken then judges it against the key set and the provider's discovery data. Errors of
 * form surface while parsing as AnswerFormatException, refusals by the verifier as
 * LogtoAuthException. The last test builds oversized or costly keys and measures that they are
 * turned down quickly.
 */
#include "signin_client/id_token.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include "provider_fixture.h"
#include "run_task.h"
#include "signin_client/crypto.h"
#include "signin_client/exceptions.h"
#include "signin_client/logto_core.h"

namespace {
// The shared provider, its settings put back: the test before may have left it answering badly.
TestProvider& freshProvider() {
  TestProvider& p = TestProvider::get();
  p.reset();
  return p;
}

struct Keys {
  OidcProviderConfig provider;
  QJsonObject jwks;
};

// Discovery comes first because its answer names the address of the key set. Both are fetched from
// the live test provider, so the keys match the tokens it forges.
Keys providerKeys(TestProvider& p) {
  HttpClient client;
  Keys k;
  k.provider =
      runTask(logto_core::fetchOidcConfig(client, QUrl(p.origin() + "/oidc/.well-known/openid-configuration")));
  k.jwks = json_read::parseObject(runTask(client.get(QUrl(k.provider.jwksUri))).body);
  return k;
}
}  // namespace

// `kind` is passed to the provider's forge() and also names the test; `error` is the exact text
// expected from the verifier.
struct TokenCase {
  const char* kind;
  const char* error;  // nullptr: accepted
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.kind; }

class IdTokenVerification : public ::testing::TestWithParam<TokenCase> {};

TEST_P(IdTokenVerification, AcceptsOnlyTheProvidersOwnTokenForUs) {
  TestProvider& p = freshProvider();
  const Keys keys = providerKeys(p);
  const QString nonce = "the-nonce";
  // Parsing stands outside the try block: even the bad tokens are well formed, and their refusal
  // has to come from verifyIdToken.
  const IdToken token = IdToken::unverified(p.forge(QString::fromLatin1(GetParam().kind), nonce));
  // The nonce is the one given to forge(). The last two values switch the expiry check on and set
  // the allowed clock skew in seconds.
  const IdTokenCheck check{p.clientId(), nonce, QDateTime::currentDateTimeUtc(), true, 60};
  if (!GetParam().error) {
    EXPECT_NO_THROW(verifyIdToken(token, keys.jwks, keys.provider, check));
    EXPECT_EQ(token.claims().subject(), "user-alice");
    return;
  }
  try {
    verifyIdToken(token, keys.jwks, keys.provider, check);
    FAIL() << "accepted " << GetParam().kind;
  } catch (const LogtoAuthException& e) {
    EXPECT_EQ(e.type(), LogtoAuthExceptions::idTokenValidationError);
    EXPECT_EQ(e.error(), QString::fromLatin1(GetParam().error));
  }
}

// Kinds that fail on key, algorithm or signature share one message, while each failed claim has
// its own. A token with several audiences passes only when it also names its authorized party.
INSTANTIATE_TEST_SUITE_P(
    Tokens, IdTokenVerification,
    ::testing::Values(TokenCase{"valid-rs256", nullptr}, TokenCase{"valid-es256", nullptr},
                      TokenCase{"wrong-signature", "invalid jws signature"},
                      TokenCase{"tampered", "invalid jws signature"}, TokenCase{"alg-none", "invalid jws signature"},
                      TokenCase{"hs256-public-key", "invalid jws signature"},
                      TokenCase{"es256-as-rsa-kid", "invalid jws signature"},
                      TokenCase{"unknown-kid", "invalid jws signature"}, TokenCase{"expired", "id token expired"},
                      TokenCase{"wrong-issuer", "issuer mismatch"}, TokenCase{"wrong-audience", "audience mismatch"},
                      TokenCase{"wrong-nonce", "nonce mismatch"}, TokenCase{"azp-other", "authorized party mismatch"},
                      TokenCase{"aud-array-no-azp", "authorized party mismatch"},
                      TokenCase{"aud-array-with-azp", nullptr}, TokenCase{"iat-future", "issued in the future"},
                      TokenCase{"nbf-future", "not yet valid"}, TokenCase{"crit-header", "unsupported critical header"},
                      TokenCase{"no-kid", "invalid jws signature"}, TokenCase{"no-sub", "missing subject"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "valid-rs256"
      // becomes "valid_rs256".
      std::string n = info.param.kind;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

TEST(IdTokenVerificationClock, ExpiryAllowsOnlyTheSmallSkew) {
  TestProvider& p = freshProvider();
  const Keys keys = providerKeys(p);
  const IdToken token = IdToken::unverified(p.forge("valid-rs256"));
  // The time passed to the check is moved instead of the token's: with a skew of 60, 59 seconds
  // after this moment still pass and 61 do not.
  const QDateTime exp = *token.claims().expiry();
  EXPECT_NO_THROW(
      verifyIdToken(token, keys.jwks, keys.provider, {p.clientId(), std::nullopt, exp.addSecs(59), true, 60}));
  EXPECT_THROW(verifyIdToken(token, keys.jwks, keys.provider, {p.clientId(), std::nullopt, exp.addSecs(61), true, 60}),
               LogtoAuthException);
  // a kept token is checked without its end
  EXPECT_NO_THROW(
      verifyIdToken(token, keys.jwks, keys.provider, {p.clientId(), std::nullopt, exp.addDays(30), false, 60}));
}

// A token with a good signature is still refused when it is larger than any real one.
TEST(IdTokenParse, RefusesATokenOverTheCap) {
  TestProvider& p = freshProvider();
  const QString huge = p.forge("huge");
  // Makes sure that the forged token really exceeds the cap; otherwise the refusal below could
  // have another cause.
  ASSERT_GT(huge.size(), IdToken::kMaxBytes);
  EXPECT_THROW(IdToken::unverified(huge), AnswerFormatException);
  EXPECT_NO_THROW(IdToken::unverified(p.forge("valid-rs256")));
}

TEST(IdTokenParse, RefusesWhatIsNotACompactJws) {
  // The first three have the wrong number of parts. The last two have three parts, so they must be
  // refused for their content: "!!" lies outside the base64url alphabet.
  for (const char* bad : {"", "a.b", "a.b.c.d", "!!.e30.e30", "e30.bm90IGpzb24.e30"}) {
    EXPECT_THROW(IdToken::unverified(QString::fromLatin1(bad)), AnswerFormatException) << bad;
  }
}

namespace {
// JSON web keys carry their numbers as base64url without padding.
QString b64u(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Random big numbers of exactly `bits` bits, odd.
QByteArray bigNumber(int bits) {
  // Rounds up to whole bytes: 3071 bits need 384. The bytes are in big-endian order, as key fields
  // expect, so b[0] is the most significant.
  QByteArray b((bits + 7) / 8, '\0');
  for (char& c : b) c = char(QRandomGenerator::global()->generate() & 0xff);
  // For 3071 bits this is 3071 - 383 * 8 = 7.
  const int top = bits - (b.size() - 1) * 8;  // bits used in the first byte
  // Clears the bits above the wanted length, then sets the highest one, so the number is never
  // shorter than asked. With top = 7 the mask is 0x7f and the bit set is 0x40.
  b[0] = char((uchar(b[0]) & ((1 << top) - 1)) | (1 << (top - 1)));
  // RSA moduli and exponents are odd; an even number could be refused for that instead of for its
  // size.
  b[b.size() - 1] = char(uchar(b[b.size() - 1]) | 1);
  return b;
}

// A key of the token's kid that costs seconds to check with: a 3072-bit modulus and a 3071-bit exponent.
QJsonObject slowKey(const QString& kid, int modulusBits = 3072, int exponentBits = 3071) {
  // The random modulus belongs to no signing key, so a check with it cannot succeed. The cost lies
  // in the exponent: each of its bits adds a squaring modulo n, where usual public exponents are
  // short.
  return {{"kty", "RSA"},
          {"kid", kid},
          {"alg", "RS256"},
          {"use", "sig"},
          {"n", b64u(bigNumber(modulusBits))},
          {"e", b64u(bigNumber(exponentBits))}};
}

// Returns the time taken and reports the verdict through `accepted`. Only LogtoAuthException
// counts as a refusal; another exception escapes and fails the test.
qint64 checkMs(const IdToken& token, const QJsonObject& jwks, const OidcProviderConfig& provider,
               const IdTokenCheck& check, bool* accepted) {
  QElapsedTimer clock;
  clock.start();
  try {
    verifyIdToken(token, jwks, provider, check);
    *accepted = true;
  } catch (const LogtoAuthException&) {
    *accepted = false;
  }
  return clock.elapsed();
}
}  // namespace

// A key set of hundreds of keys under the token's kid, or keys with a huge exponent, is refused at once; only
// the first key that fits is tried.
TEST(IdTokenVerificationKeys, CostlyKeySetsAreRefusedAtOnce) {
  TestProvider& p = freshProvider();
  const Keys keys = providerKeys(p);
  const IdToken token = IdToken::unverified(p.forge("valid-rs256", "n"));
  // The nonce is left empty, so the "n" in the token is not compared.
  const IdTokenCheck check{p.clientId(), std::nullopt, QDateTime::currentDateTimeUtc(), true, 60};
  const QJsonArray real = keys.jwks.value("keys").toArray();
  QJsonObject realRsa;
  for (const QJsonValue& k : real) {
    if (k.toObject().value("kid") == "rsa-1") realRsa = k.toObject();
  }
  // The altered keys below are copies of this one. From an empty object they would be refused for
  // their missing fields and the test would show nothing.
  ASSERT_FALSE(realRsa.isEmpty());

  QJsonArray many;
  for (int i = 0; i < 900; ++i) many.append(slowKey("rsa-1"));
  many.append(realRsa);
  // Each altered key changes a single field of the real one, so its refusal comes from that field.
  QJsonObject hugeExponent = realRsa;
  hugeExponent["e"] = b64u(bigNumber(3071));
  QJsonObject smallModulus = realRsa;
  smallModulus["n"] = b64u(bigNumber(1024));
  QJsonObject hugeModulus = realRsa;
  hugeModulus["n"] = b64u(bigNumber(8192));
  struct Case {
    const char* name;
    QJsonArray set;
    bool accepted;
  };
  // The real key at the end of the set does not help in the second and third cases: the first has
  // too many keys, and in the other a key with the same kid comes before it.
  const Case cases[] = {
      {"the service's own set", real, true},
      {"900 slow keys before the real one", many, false},
      {"a slow key before the real one of the same kid", QJsonArray{slowKey("rsa-1"), realRsa}, false},
      {"the real modulus with a 3071-bit exponent", QJsonArray{hugeExponent}, false},
      {"a 1024-bit modulus", QJsonArray{smallModulus}, false},
      {"an 8192-bit modulus", QJsonArray{hugeModulus}, false},
      {"the real key with an exponent of 1", QJsonArray{[&] {
         // With an exponent of 1 the RSA operation gives back the signature unchanged, so a match
         // would not prove that the private key was used.
         QJsonObject k = realRsa;
         k["e"] = b64u(QByteArray(1, '\x01'));
         return k;
       }()},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool accepted = false;
    const qint64 ms = checkMs(token, QJsonObject{{"keys", c.set}}, keys.provider, check, &accepted);
    EXPECT_EQ(accepted, c.accepted);
    // A single check with a slow key takes far longer than this, so the limit shows that the
    // refusal came before the arithmetic.
    EXPECT_LT(ms, 250);
    std::printf("key set check: %s: %lld ms\n", c.name, static_cast<long long>(ms));
  }
  // within the bounds a key set of a few keys still finds its key
  QJsonArray few;
  // Together with the real key this makes exactly kMaxJwksKeys, the largest set allowed. The slow
  // keys have other kids, so they are passed over without being tried.
  for (int i = 0; i < kMaxJwksKeys - 1; ++i) few.append(slowKey(QStringLiteral("other-%1").arg(i)));
  few.append(realRsa);
  bool accepted = false;
  checkMs(token, QJsonObject{{"keys", few}}, keys.provider, check, &accepted);
  EXPECT_TRUE(accepted);
}
