#include "signin_client/id_token.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "provider_fixture.h"
#include "run_task.h"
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

Keys providerKeys(TestProvider& p) {
  HttpClient client;
  Keys k;
  k.provider =
      runTask(logto_core::fetchOidcConfig(client, QUrl(p.origin() + "/oidc/.well-known/openid-configuration")));
  k.jwks = json_read::parseObject(runTask(client.get(QUrl(k.provider.jwksUri))).body);
  return k;
}
}  // namespace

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
  const IdToken token = IdToken::unverified(p.forge(QString::fromLatin1(GetParam().kind), nonce));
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
      std::string n = info.param.kind;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

TEST(IdTokenVerificationClock, ExpiryAllowsOnlyTheSmallSkew) {
  TestProvider& p = freshProvider();
  const Keys keys = providerKeys(p);
  const IdToken token = IdToken::unverified(p.forge("valid-rs256"));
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
  ASSERT_GT(huge.size(), IdToken::kMaxBytes);
  EXPECT_THROW(IdToken::unverified(huge), AnswerFormatException);
  EXPECT_NO_THROW(IdToken::unverified(p.forge("valid-rs256")));
}

TEST(IdTokenParse, RefusesWhatIsNotACompactJws) {
  for (const char* bad : {"", "a.b", "a.b.c.d", "!!.e30.e30", "e30.bm90IGpzb24.e30"}) {
    EXPECT_THROW(IdToken::unverified(QString::fromLatin1(bad)), AnswerFormatException) << bad;
  }
}
