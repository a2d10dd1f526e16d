/*
 * Drives the account manager from start to sign-out against a test provider and checks what its
 * owner sees: the published login states, the user details and the requests that reach the server.
 * The fixture installs the one process-wide manager, waits for its recovery and only then records
 * states, so a test sees what its own actions cause. The API calls go through static functions
 * that work once a manager has been started, which is why the manager is reset between tests and
 * before a second start. A separate parameterized suite sets the user details by hand to check
 * which name and avatar are shown.
 */
#include "signin_client/account_manager.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "signin_client/exceptions.h"
#include "signin_env.h"

using S = LogtoClientState;

class AccountManagerTest : public SignInEnv {
 protected:
  void TearDown() override { resetAccountMangerForTests(); }

  // Installs the process-wide manager and returns a reference that is good until
  // resetAccountMangerForTests(). The listener is added after recovered() has ended, so states set
  // during recovery are not in `published`. A test that starts a second manager must reset the
  // first one before.
  AccountManger& start(bool supportPatch = true) {
    AccountManagerOptions o;
    o.config = provider->config();
    o.client = options();
    o.supportPatchMethod = supportPatch;
    o.googleRedirectUri = provider->origin() + "/login_callback.html";
    initAccountManger(o);
    AccountManger& m = accountManger();
    runTask(m.recovered());
    listener = m.loginState.addListener([this, &m] { published.push_back(m.loginState()); });
    return m;
  }

  // Sends through the manager's own HTTP client, so its rewriting of address and method applies
  // before the server echoes the request. An answer that is not a JSON object comes back as an
  // empty object.
  QJsonObject echo(AccountManger& m, const QByteArray& method, const QString& address) {
    HttpRequest r;
    r.method = method;
    r.url = QUrl(address);
    return QJsonDocument::fromJson(runTask(m.logtoClient().httpClient().send(r)).body).object();
  }

  std::vector<S> published;
  ListenerHandle listener;
};

TEST_F(AccountManagerTest, SignInPublishesEachStateAndSetsTheUserFirst) {
  AccountManger& m = start();
  bool userBeforeFinish = false;
  // Looks at userInfo inside the notification itself: reading it after the sign-in could not tell
  // whether it was set before or after loginFinish was published.
  auto h = m.loginState.addListener([&] {
    if (m.loginState() == S::loginFinish) userBeforeFinish = m.userInfo.has_value();
  });
  runTask(m.signIn());
  // the claims read of loginFinish completes from the event loop
  for (int i = 0; i < 50 && m.loginState() != S::loginFinish; ++i) QCoreApplication::processEvents();
  // Compares the whole list, so a repeated, missing or reordered state fails as well as a wrong
  // one.
  EXPECT_EQ(published, (std::vector<S>{S::prepareLogin, S::waitingUserLogin, S::authorization, S::gettingUserInfo,
                                       S::loginFinish}));
  EXPECT_TRUE(userBeforeFinish);
  EXPECT_EQ(m.username(), "Alice Example");
  EXPECT_EQ(m.userAvatarUrl(), "https://img.example/alice.png");
}

TEST_F(AccountManagerTest, FailedSignInPublishesUnloginAndNeverFails) {
  AccountManger& m = start();
  // Set after start(), so only the sign-in meets the broken discovery answer, not the recovery.
  provider->control("/test/config", {{"discovery", "html"}});
  // No exception is expected here: the manager turns the failure into the unlogin state, and one
  // that escaped would fail the test.
  runTask(m.signIn());
  EXPECT_EQ(m.loginState(), S::unlogin);
  EXPECT_FALSE(m.userInfo);
}

TEST_F(AccountManagerTest, DirectSignInThenSignOutAndRestartRecovers) {
  {
    AccountManger& m = start();
    runTask(m.signIn(SignInConnector::direct, QString("alice"), kAlicePassword));
    ASSERT_TRUE(m.userInfo);
    resetAccountMangerForTests();
  }
  AccountManger& again = start();
  // No signIn() is called on the second manager; the state and the name can only come from what
  // the first one left in storage, read back during recovery.
  EXPECT_EQ(again.loginState(), S::loginFinish);
  EXPECT_EQ(again.username(), "Alice Example");
  published.clear();
  runTask(again.signOut(false));
  EXPECT_FALSE(again.userInfo);
  EXPECT_EQ(again.loginState(), S::unlogin);
  EXPECT_EQ(stat("revocations"), 1);
}

// Setting the state notifies even when the value is unchanged, so listeners must not take a
// notification as proof of a change.
TEST_F(AccountManagerTest, SameStateTwiceNotifiesTwice) {
  AccountManger& m = start();
  m.onLoginStateChange(S::prepareLogin);
  m.onLoginStateChange(S::prepareLogin);
  EXPECT_EQ(published, (std::vector<S>{S::prepareLogin, S::prepareLogin}));
}

TEST_F(AccountManagerTest, EveryRequestGoesToTheServicesOriginWithoutItsFragment) {
  AccountManger& m = start();
  // Scheme, host and port are replaced by those of the service, while path and query stay. The
  // .invalid domain is reserved and never resolves, so an echo can only come from the test
  // provider.
  const QJsonObject e = echo(m, "GET", "https://elsewhere.invalid:8443/test/echo/path?a=1&b=two#frag");
  EXPECT_EQ(e.value("path").toString(), "/test/echo/path");
  EXPECT_EQ(e.value("query").toString(), "?a=1&b=two");
}

TEST_F(AccountManagerTest, PatchIsSentAsPostOnlyWhereTheServerLacksIt) {
  {
    // With supportPatchMethod false the client changes PATCH to POST on its way out; the second
    // half shows that the method is left alone when the flag is true.
    AccountManger& m = start(false);
    EXPECT_EQ(echo(m, "PATCH", "/test/echo").value("method").toString(), "POST");
    resetAccountMangerForTests();
  }
  AccountManger& m = start(true);
  EXPECT_EQ(echo(m, "PATCH", "/test/echo").value("method").toString(), "PATCH");
}

TEST_F(AccountManagerTest, ApiSendsTheBearerOnlyToItsOwnOrigin) {
  AccountManger& m = start();
  runTask(m.signIn());
  const auto me = runTask(API::get(provider->origin() + "/quorvaneapi/user/me"));
  EXPECT_EQ(QJsonDocument::fromJson(me.body).object().value("data").toObject().value("sub").toString(), "user-alice");
  // another origin (here: another port of the same host) never sees the token
  EXPECT_THROW(runTask(API::get("https://127.0.0.1:1/quorvaneapi/user/me")), std::runtime_error);
  const int before = stat("apiCalls");
  const auto open = runTask(API::get(provider->origin() + "/test/echo", std::nullopt, false));
  // isNull() is false for a key that is absent, so the echo has to report the authorization header
  // as an explicit null.
  EXPECT_TRUE(QJsonDocument::fromJson(open.body).object().value("authorization").isNull());
  EXPECT_EQ(stat("apiCalls"), before);
}

TEST_F(AccountManagerTest, TwoApiCallsWithAnExpiredTokenMakeOneRefresh) {
  provider->control("/test/config", {{"accessTtl", 120}});
  AccountManger& m = start();
  runTask(m.signIn());
  runTask(API::get(provider->origin() + "/quorvaneapi/user/me"));
  EXPECT_EQ(stat("refreshGrants"), 1);
  // Of a lifetime of 120 this leaves 20, yet a new refresh grant is expected below: a token this
  // close to its end already counts as expired.
  clockOffset = 100;
  // QCoro tasks start running when they are created, so both calls are under way before the first
  // co_await. Awaiting `a` before creating `b` would let the second call simply find the fresh
  // token. The lambda is kept in a variable because the coroutine uses its captures until it ends.
  auto both = [&]() -> QCoro::Task<void> {
    auto a = API::get(provider->origin() + "/quorvaneapi/user/me");
    auto b = API::get(provider->origin() + "/quorvaneapi/user/me");
    co_await std::move(a);
    co_await std::move(b);
  };
  runTask(both());
  EXPECT_EQ(stat("refreshGrants"), 2);
}

TEST_F(AccountManagerTest, SecondApiInitFails) {
  AccountManger& m = start();
  // start() has already initialized the API, so a second initialization is a programming error and
  // throws std::logic_error.
  EXPECT_THROW(API::initApiManger(&m.logtoClient()), std::logic_error);
}

// A null `json` leaves userInfo unset, which differs from an object without names, though both
// show "None".
struct NameCase {
  const char* name;
  const char* json;
  const char* username;
  const char* avatar;  // nullptr: none
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DisplayName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, FollowsNameUsernameThenTheSocialDetails) {
  AccountManagerOptions o;
  o.config.endpoint = "https://127.0.0.1:1";
  o.config.appId = "x";
  o.client.store = std::make_shared<MemorySecureStore>();
  // Without the warm-up and with an empty store the manager has nothing to fetch or recover, so
  // the unreachable endpoint does not matter.
  o.client.warmUp = false;
  AccountManger m(o);
  runTask(m.recovered());
  if (GetParam().json) {
    m.userInfo = LogtoUserInfoResponse::fromJson(QJsonDocument::fromJson(GetParam().json).object());
  }
  EXPECT_EQ(m.username(), QString::fromUtf8(GetParam().username));
  EXPECT_EQ(m.userAvatarUrl(), GetParam().avatar ? std::optional<QString>(GetParam().avatar) : std::nullopt);
  // A second API initialization throws, so this must be undone before the next case builds its
  // manager.
  API::resetForTests();
}

// The order is name, username, google details, wechat details, then "None". In the "wechat" case
// the avatar of the details, "wa", wins over the account's "own"; identities such as github are
// not consulted.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayName,
    ::testing::Values(
        NameCase{"none", nullptr, "None", nullptr},
        NameCase{"name", R"({"sub":"1","name":"N","username":"u","avatar":"a"})", "N", "a"},
        NameCase{"username", R"({"sub":"1","username":"u"})", "u", nullptr},
        NameCase{"nothing", R"({"sub":"1"})", "None", nullptr},
        NameCase{"wechat",
                 R"({"sub":"1","avatar":"own","identities":{"wechat":{"details":{"name":"W","avatar":"wa"}}}})", "W",
                 "wa"},
        NameCase{"google_first",
                 R"({"sub":"1","identities":{"wechat":{"details":{"name":"W"}},"google":{"details":{"name":"G"}}}})",
                 "G", nullptr},
        NameCase{"details_without_name", R"({"sub":"1","identities":{"google":{"details":{}}}})", "None", nullptr},
        NameCase{"other_social", R"({"sub":"1","identities":{"github":{"details":{"name":"H"}}}})", "None", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
