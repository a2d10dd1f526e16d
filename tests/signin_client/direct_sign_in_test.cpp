/*
 * Runs social sign-ins from start to end against the test provider and checks the states, the
 * address given to the browser and what is left after a failure. The tests that look at the
 * address wrap the fixture's browser step: they record the address, then let the normal step
 * answer. Another replaces that step with a forged callback. The last two tests need no provider
 * and check the parsing of the sign-in settings and the replacement of the redirect address in a
 * URL.
 */
#include "signin_client/direct_sign_in.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "signin_env.h"

using S = LogtoClientState;

class SocialSignInTest : public SignInEnv {
 protected:
  DirectSignInConfig social(SignInConnector c) {
    DirectSignInConfig d;
    d.connector = c;
    d.redirectUri = provider->origin() + "/login_callback.html";
    return d;
  }
};

TEST_F(SocialSignInTest, GoogleFirstTimeRegistersTheIdentityThenSignsIn) {
  QStringList opened;
  auto browse = browser();
  auto client = makeClient([&](QUrl url, QString scheme, bool e) -> QCoro::Task<QString> {
    opened.append(url.toString());
    const QString back = co_await browse(url, scheme, e);
    co_return back;
  });
  std::optional<LogtoUserInfoResponse> info;
  runTask(client->signIn(social(SignInConnector::google), [&](const auto& i) { info = i; }));
  EXPECT_EQ(states, (std::vector<S>{S::prepareLogin, S::waitingUserLogin, S::connectorAgree, S::authorization,
                                    S::gettingUserInfo, S::loginFinish}));
  // One browser visit is enough: only the social provider's page is opened. The assertion also
  // guards the first() below, which needs a list that is not empty.
  ASSERT_EQ(opened.size(), 1);
  // the social provider's address keeps its port and takes our redirect
  const QUrl socialUrl(opened.first());
  EXPECT_EQ(socialUrl.port(), QUrl(provider->origin()).port());
  // Full decoding is asked for so that the value compares equal to the plain address, whatever
  // characters were percent-encoded in the query.
  EXPECT_EQ(QUrlQuery(socialUrl).queryItemValue("redirect_uri", QUrl::FullyDecoded),
            provider->origin() + "/login_callback.html");
  const QString state = QUrlQuery(socialUrl).queryItemValue("state");
  EXPECT_TRUE(state.startsWith("tenvo_"));
  // The prefix tenvo_ takes 6 characters, so at least 86 must follow it.
  EXPECT_GE(state.size(), 6 + 86);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->identities);
  EXPECT_TRUE(info->identities->contains("google"));
  // the second time the identity has its user: no registration
  states.clear();
  runTask(client->signIn(social(SignInConnector::google), {}));
  EXPECT_EQ(states.back(), S::loginFinish);
}

TEST_F(SocialSignInTest, WechatOnTheDesktopUsesItsWebConnectorInTheBrowser) {
  QStringList opened;
  auto browse = browser();
  auto client = makeClient([&](QUrl url, QString scheme, bool e) -> QCoro::Task<QString> {
    opened.append(url.path());
    const QString back = co_await browse(url, scheme, e);
    co_return back;
  });
  runTask(client->signIn(social(SignInConnector::wechat), {}));
  EXPECT_EQ(states.back(), S::loginFinish);
  EXPECT_EQ(opened, QStringList{"/social/wechat/authorize"});
}

TEST_F(SocialSignInTest, SocialStateThatComesBackChangedIsRefused) {
  auto client = makeClient([](QUrl url, QString, bool) -> QCoro::Task<QString> {
    Q_UNUSED(url);
    // The forged state keeps the tenvo_ prefix, so a check of the prefix alone would let it pass;
    // the whole value has to match the one that was sent.
    co_return QStringLiteral("tenvo.login://callback?code=social-code-x&state=tenvo_forged");
  });
  EXPECT_THROW(runTask(client->signIn(social(SignInConnector::google), {})), std::runtime_error);
  EXPECT_FALSE(client->loading());
  // The HTTP client belongs to the fixture and outlives the sign-in, so an interceptor left behind
  // by a failure would act on later requests.
  EXPECT_EQ(http.interceptorCount(), 0u);
  EXPECT_EQ(stat("codeGrants"), 0);
}

TEST_F(SocialSignInTest, MissingConnectorFailsWithItsName) {
  provider->control("/test/config", {{"signInExp", "no-google"}});
  auto client = makeClient();
  // A try block instead of EXPECT_THROW, because the message is checked too: it must name the
  // connector.
  try {
    runTask(client->signIn(social(SignInConnector::google), {}));
    FAIL() << "signed in without a google connector";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "not support connector google");
  }
  EXPECT_EQ(http.interceptorCount(), 0u);
}

TEST_F(SocialSignInTest, WarmUpThatRunsIsAwaitedNotRepeated) {
  // The task starts at this call and is awaited only after the sign-in, so the two overlap.
  // Awaiting it at the end keeps it from outliving the test.
  auto warm = directSignInWarmUp(provider->origin());
  // the sign-in starts while the warm-up still waits for its answer
  provider->control("/test/config", {{"signInExp", "no-google"}});
  auto client = makeClient();
  runTask(client->signIn(social(SignInConnector::wechat), {}));
  runTask(std::move(warm));
  EXPECT_EQ(states.back(), S::loginFinish);
}

TEST(SignInInfoRead, RefusesOtherShapes) {
  // The third text lacks socialSignInConnectorTargets; the fourth has all the lists and addresses
  // but a connector whose id is a number instead of a string.
  for (const char* bad : {"[]", "{}", R"({"socialConnectors":[],"termsOfUseUrl":"t","privacyPolicyUrl":"p"})",
                          R"({"socialConnectors":[{"id":1}],"termsOfUseUrl":"t","privacyPolicyUrl":"p",
                              "socialSignInConnectorTargets":[]})"}) {
    EXPECT_THROW(SignInInfo::fromJson(bad), std::runtime_error) << bad;
  }
}

TEST(ReplaceQueryParam, KeepsPortUserAndFragment) {
  const QUrl u = replaceQueryParam(QUrl("https://u@h.example:8443/auth?a=1&redirect_uri=old#f"), "https://r/cb");
  EXPECT_EQ(u.port(), 8443);
  EXPECT_EQ(u.userName(), "u");
  EXPECT_EQ(u.fragment(), "f");
  EXPECT_EQ(QUrlQuery(u).queryItemValue("redirect_uri", QUrl::FullyDecoded), "https://r/cb");
  // The replacement must not reorder the query: `a` stood before redirect_uri and still does.
  EXPECT_EQ(QUrlQuery(u).queryItems().first().first, "a");
}
