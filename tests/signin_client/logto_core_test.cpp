/*
 * Checks the parts of sign-in that need no network: the PKCE pair, the sign-in address, the query
 * helper, the check of the callback address and the texts of the exceptions. Addresses are built,
 * then parsed again with QUrlQuery, so the tests compare decoded values and the order of keys, not
 * one long string. The callback cases form a table run through one parameterized test, where a
 * null error means that the address must be accepted.
 */
#include "signin_client/logto_core.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "signin_client/exceptions.h"

using namespace logto_core;

namespace {
// Order and duplicates are kept, so comparing the result with a list also checks the place of each
// key and how often it occurs.
QStringList keys(const QUrl& url) {
  QStringList out;
  for (const auto& [k, v] : QUrlQuery(url).queryItems()) out.append(k);
  return out;
}
}  // namespace

// This is the published example pair of RFC 7636, so hash and encoding are measured against a
// value this code did not make.
TEST(Pkce, ChallengeOfTheKnownVerifier) {
  EXPECT_EQ(PKCE::generateCodeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, VerifierIsEightySixUrlSafeCharactersAndNeverRepeats) {
  const PKCE a = PKCE::generate(), b = PKCE::generate();
  // Base64url without padding carries 6 bits a character: 86 characters hold 64 bytes (512 / 6,
  // rounded up), and the 43 below hold a SHA-256 digest of 32 bytes (256 / 6, rounded up).
  EXPECT_EQ(a.codeVerifier.size(), 86);
  EXPECT_EQ(a.codeChallenge.size(), 43);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{86}$")).match(a.codeVerifier).hasMatch());
  EXPECT_NE(a.codeVerifier, b.codeVerifier);
  EXPECT_EQ(a.codeChallenge, PKCE::generateCodeChallenge(a.codeVerifier));
}

TEST(SignInUri, ParametersInOrderWithReservedScopesAndResources) {
  const QUrl u = generateSignInUri(QStringLiteral("https://id.example/oidc/auth"), QStringLiteral("ch"),
                                   {QStringLiteral("https://api.example")},
                                   {QStringLiteral("custom_data"), QStringLiteral("identities")}, QStringLiteral("st"),
                                   QStringLiteral("no"), QStringLiteral("app"));
  EXPECT_EQ(keys(u), (QStringList{"client_id", "redirect_uri", "code_challenge", "code_challenge_method", "state",
                                  "nonce", "scope", "response_type", "prompt", "resource"}));
  const QUrlQuery q(u);
  // The caller's scopes come first in the order given, and the reserved ones follow.
  EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), "custom_data identities openid offline_access profile");
  // No argument above carries this address: the function puts in its own, and the callback cases
  // below use the same one.
  EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), "tenvo.login://callback");
  EXPECT_EQ(q.queryItemValue("resource", QUrl::FullyDecoded), "https://api.example");
  EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
}

TEST(SignInUri, KeepsTheEndpointsParametersAndTheirPlaces) {
  const QUrl u = generateSignInUri(QStringLiteral("https://id.example:8443/auth?prompt=login&x=1"), "c", {},
                                   {QStringLiteral("openid")}, "s", "n", "app");
  EXPECT_EQ(u.port(), 8443);
  const QStringList k = keys(u);
  // The endpoint already has prompt=login. Its value is replaced by consent where it stands, so
  // the key stays first and occurs once; appending would leave two prompts for the server to
  // choose from.
  EXPECT_EQ(k.first(), "prompt");
  EXPECT_EQ(k.count("prompt"), 1);
  EXPECT_FALSE(k.contains("resource"));
  EXPECT_EQ(QUrlQuery(u).queryItemValue("prompt"), "consent");
  // The caller asked for openid, which is also reserved, and it still appears once.
  EXPECT_EQ(QUrlQuery(u).queryItemValue("scope", QUrl::FullyDecoded), "openid offline_access profile");
}

TEST(AddQueryParameters, ValuesWithReservedCharactersSurvive) {
  // Unescaped, the & would end the value early and the # would start the fragment. The repeated r
  // shows that equal keys are kept as separate items, in order.
  const QUrl u = addQueryParameters(QUrl("https://h/p"), {{"a", "x&y=z+ #"}, {"r", "1"}, {"r", "2"}});
  EXPECT_EQ(QUrlQuery(u).queryItemValue("a", QUrl::FullyDecoded), "x&y=z+ #");
  EXPECT_EQ(QUrlQuery(u).allQueryItemValues("r"), (QStringList{"1", "2"}));
}

struct CallbackCase {
  const char* name;
  const char* uri;
  const char* error;  // nullptr: accepted
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct, which are only pointers.
void PrintTo(const CallbackCase& c, std::ostream* os) { *os << c.name; }

class CallbackCheck : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackCheck, RefusesAnythingButTheExactRedirectWithOurState) {
  const CallbackCase& c = GetParam();
  const QString redirect = QStringLiteral("tenvo.login://callback");
  if (!c.error) {
    EXPECT_EQ(verifyAndParseCodeFromCallbackUri(QString::fromUtf8(c.uri), redirect, "good-state"), "the-code");
    return;
  }
  try {
    verifyAndParseCodeFromCallbackUri(QString::fromUtf8(c.uri), redirect, "good-state");
    // Reached only when the call returned normally. An exception of another type passes the
    // handler below and GoogleTest reports it as a failure.
    FAIL() << "accepted " << c.uri;
  } catch (const LogtoAuthException& e) {
    EXPECT_EQ(e.type(), LogtoAuthExceptions::callbackUriValidationError);
    EXPECT_EQ(e.error(), QString::fromUtf8(c.error));
  }
}

// Each name becomes part of a test name, so it must be unique and use only letters, digits and
// underscores. The suffix cases would pass a check that merely compared the start of the address,
// and two_states would pass one that read only the first state.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackCheck,
    ::testing::Values(
        CallbackCase{"good", "tenvo.login://callback?code=the-code&state=good-state", nullptr},
        CallbackCase{"wrong_state", "tenvo.login://callback?code=the-code&state=evil", "invalid state"},
        CallbackCase{"two_states", "tenvo.login://callback?code=the-code&state=good-state&state=evil", "invalid state"},
        CallbackCase{"missing_state", "tenvo.login://callback?code=the-code", "missing state"},
        CallbackCase{"missing_code", "tenvo.login://callback?state=good-state", "missing code"},
        CallbackCase{"path_suffix", "tenvo.login://callback/evil?code=the-code&state=good-state",
                     "invalid redirect uri"},
        CallbackCase{"host_suffix", "tenvo.login://callbackx?code=the-code&state=good-state", "invalid redirect uri"},
        CallbackCase{"other_scheme", "https://callback?code=the-code&state=good-state", "invalid redirect uri"},
        CallbackCase{"with_port", "tenvo.login://callback:99?code=the-code&state=good-state", "invalid redirect uri"},
        // the state is checked before anything else, an error included
        CallbackCase{"error_wrong_state", "tenvo.login://callback?error=access_denied&state=evil", "invalid state"},
        CallbackCase{"error", "tenvo.login://callback?error=access_denied&error_description=no&state=good-state",
                     "access_denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Exceptions, TextsCarryNoAnswerBody) {
  const HttpRequestException e(400, "{\"refresh_token\":\"secret\"}");
  // The text holds the status alone, so logging it does not reveal the token in the body; code
  // that needs the body must ask for it by body().
  EXPECT_STREQ(e.what(), "HttpRequestException(400)");
  EXPECT_EQ(e.body(), "{\"refresh_token\":\"secret\"}");
  const LogtoAuthException a(LogtoAuthExceptions::authenticationError, "not_authenticated");
  // The space at the end belongs to the expected text.
  EXPECT_EQ(a.toString(), "LogtoAuthException(LogtoAuthExceptions.authenticationError): not_authenticated ");
}
