// The sign-in client against an identity service that misbehaves: redirects that would carry a secret to
// another origin, discovery documents that point elsewhere, answers that never end or are too large, refresh
// answers that must not be taken, and callbacks that are not the sign-in's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>
#include <QUrlQuery>
#include <thread>

#include "platform/scheme_callback.h"
#include "platform/secure_store.h"
#include "platform/url_opener.h"
#include "provider_fixture.h"
#include "run_task.h"
#include "signin_client/direct_sign_in.h"
#include "signin_client/exceptions.h"
#include "signin_client/logto_client.h"

namespace {
// How a sign-in against a case ends.
enum class Ends { signedIn, refused, configuration, network };

const char* endName(Ends e) {
  switch (e) {
    case Ends::signedIn:
      return "signed in";
    case Ends::refused:
      return "refused";
    case Ends::configuration:
      return "configuration";
    case Ends::network:
      return "network";
  }
  return "";
}

// The browser step of these tests: the service takes the nonce back as the code.
QString answerFor(const QUrl& url, const QString& state) {
  const QUrlQuery q(url);
  return QStringLiteral("tenvo.login://callback?code=%1&state=%2").arg(q.queryItemValue("nonce"), state);
}

class HostileEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    hostile = &HostileService::get();
    hostile->reset();
    store = std::make_shared<MemorySecureStore>();
    http.setTimeoutMs(6000);
  }

  LogtoClientOptions options() {
    LogtoClientOptions o;
    o.store = store;
    o.webAuth = [this](QUrl url, QString, bool) -> QCoro::Task<QString> {
      ++browserOpened;
      co_return answerFor(url, QUrlQuery(url).queryItemValue("state"));
    };
    o.cancelWebAuth = [] {};
    o.warmUp = false;
    return o;
  }

  std::unique_ptr<LogtoClient> makeClient(const QString& kase, LogtoClientOptions o) {
    auto c = std::make_unique<LogtoClient>(hostile->config(kase), http, std::move(o));
    c->onStateChange = [this](LogtoClientState s) { states.push_back(s); };
    c->onNetworkError = [this] { ++networkErrors; };
    c->onUserCancel = [this] { ++cancels; };
    c->onFailure = [this](SignInFailure f) { failures.push_back(f); };
    return c;
  }

  // Signs in and says how it ended.
  Ends signIn(LogtoClient& client) {
    try {
      runTask(client.signIn(std::nullopt, {}));
    } catch (...) {
      return classifySignInFailure(std::current_exception()) == SignInFailure::configuration ? Ends::configuration
                                                                                             : Ends::refused;
    }
    if (networkErrors > 0) return Ends::network;
    return client.currentState() == LogtoClientState::loginFinish ? Ends::signedIn : Ends::refused;
  }

  bool kept(const QString& key) { return runTask(store->read(key)).has_value(); }

  HostileService* hostile = nullptr;
  std::shared_ptr<MemorySecureStore> store;
  HttpClient http;
  std::vector<LogtoClientState> states;
  std::vector<SignInFailure> failures;
  int networkErrors = 0;
  int cancels = 0;
  int browserOpened = 0;
};

struct HostileCase {
  const char* name;  // the service's case
  Ends ends;
  bool browser;  // whether the browser step may be reached
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSignIn : public HostileEnv, public ::testing::WithParamInterface<HostileCase> {};

// Nothing reaches another origin, nothing is kept from a failed sign-in, and every request ends in time.
TEST_P(HostileSignIn, EndsAsTheCaseSaysAndNoSecretLeavesTheOrigin) {
  const HostileCase& c = GetParam();
  auto client = makeClient(QString::fromLatin1(c.name), options());
  QElapsedTimer clock;
  clock.start();
  const Ends ends = signIn(*client);
  EXPECT_LT(clock.elapsed(), 15000) << "the sign-in took too long";
  EXPECT_EQ(endName(ends), std::string(endName(c.ends)));
  EXPECT_FALSE(client->loading());
  EXPECT_EQ(kept(storage_keys::idToken), c.ends == Ends::signedIn);
  EXPECT_EQ(kept(storage_keys::refreshToken), c.ends == Ends::signedIn);
  if (!c.browser) {
    EXPECT_EQ(browserOpened, 0) << "the browser was opened";
  }
  const QJsonArray seen = hostile->seen();
  EXPECT_TRUE(seen.isEmpty()) << "a request reached another origin: "
                              << QJsonDocument(seen).toJson(QJsonDocument::Compact).toStdString();
  if (c.ends == Ends::refused || c.ends == Ends::configuration) {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], c.ends == Ends::refused ? SignInFailure::refused : SignInFailure::configuration);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSignIn,
    ::testing::Values(
        // the service as it should be
        HostileCase{"normal", Ends::signedIn, true},
        // redirects: followed within the origin, refused to another
        HostileCase{"token-307-home", Ends::signedIn, true}, HostileCase{"token-307-away", Ends::refused, true},
        HostileCase{"userinfo-307-away", Ends::refused, true}, HostileCase{"discovery-302-away", Ends::refused, false},
        // discovery: the issuer and every endpoint are the configured service's own
        HostileCase{"issuer-other", Ends::configuration, false},
        HostileCase{"jwks-plain-http", Ends::configuration, false},
        HostileCase{"jwks-other-port", Ends::configuration, false},
        HostileCase{"authorize-off-origin", Ends::configuration, false},
        HostileCase{"authorize-plain-http", Ends::configuration, false},
        HostileCase{"token-off-origin", Ends::configuration, false},
        // size and time
        HostileCase{"jwks-endless", Ends::refused, true}, HostileCase{"jwks-big-length", Ends::refused, true},
        HostileCase{"id-token-10mb", Ends::refused, true}, HostileCase{"discovery-trickle", Ends::network, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '-', '_');
      return n;
    });

class HostileCancel : public HostileEnv {
 protected:
  // Presses Cancel `delayMs` after the client reaches `step`, and starts `sinceCancel` as it does.
  void cancelAfter(LogtoClient& client, LogtoClientState step, int delayMs) {
    client.onStateChange = [this, &client, step, delayMs](LogtoClientState s) {
      states.push_back(s);
      if (s != step) return;
      QTimer::singleShot(delayMs, [this, &client] {
        sinceCancel.start();
        client.cancelSignIn();
      });
    };
    http.setTimeoutMs(20000);
  }
  // The sign-in ended at once as a cancel, with nothing kept.
  void expectCancelledAtOnce(const LogtoClient& client) {
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 1000);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(networkErrors, 0);
    EXPECT_EQ(client.currentState(), LogtoClientState::unlogin);
    EXPECT_FALSE(kept(storage_keys::idToken));
  }
  QElapsedTimer sinceCancel;
};

// The code exchange never answers: Cancel ends the sign-in at once, as a cancel.
TEST_F(HostileCancel, CancelWorksDuringTheCodeExchange) {
  auto client = makeClient(QStringLiteral("token-hang"), options());
  cancelAfter(*client, LogtoClientState::authorization, 200);
  runTask(client->signIn(std::nullopt, {}));
  expectCancelledAtOnce(*client);
}

// The sign-in with user name and password waits on an interaction API that never answers: Cancel ends it at
// once, as a cancel, and no later request of the sign-in is sent.
TEST_F(HostileCancel, CancelWorksDuringADirectSignIn) {
  resetDirectSignInForTests();
  auto client = makeClient(QStringLiteral("direct-hang"), options());
  cancelAfter(*client, LogtoClientState::prepareLogin, 500);
  DirectSignInConfig direct;
  direct.username = QStringLiteral("alice");
  direct.password = QStringLiteral("correct horse battery");
  runTask(client->signIn(direct, {}));
  expectCancelledAtOnce(*client);
  resetDirectSignInForTests();
}

struct RefreshCase {
  const char* name;
  bool sessionKept;
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class HostileRefresh : public HostileEnv, public ::testing::WithParamInterface<RefreshCase> {};

// A refresh answer that fails a check ends the kept sign-in cleanly (the service has rotated the token it
// sent): nothing of it stays, and the owner is told. A good one rotates the kept refresh token.
TEST_P(HostileRefresh, ARefusedAnswerEndsTheSessionCleanly) {
  const RefreshCase& c = GetParam();
  auto client = makeClient(QString::fromLatin1(c.name), options());
  int ended = 0;
  client->onSessionEnded = [&] { ++ended; };
  ASSERT_EQ(endName(signIn(*client)), std::string(endName(Ends::signedIn)));
  const QString before = *runTask(store->read(storage_keys::refreshToken));
  // the access token lasts one second: the next one comes from a refresh grant
  std::optional<AccessToken> token;
  bool failed = false;
  try {
    token = runTask(client->getAccessToken());
  } catch (const std::exception&) {
    failed = true;
  }
  EXPECT_EQ(failed, !c.sessionKept);
  EXPECT_EQ(ended, c.sessionKept ? 0 : 1);
  if (c.sessionKept) {
    ASSERT_TRUE(token);
    const auto after = runTask(store->read(storage_keys::refreshToken));
    ASSERT_TRUE(after);
    EXPECT_NE(*after, before);
    EXPECT_EQ(client->currentState(), LogtoClientState::loginFinish);
  } else {
    EXPECT_FALSE(kept(storage_keys::refreshToken));
    EXPECT_FALSE(kept(storage_keys::idToken));
    EXPECT_FALSE(runTask(client->isAuthenticated()));
    EXPECT_EQ(client->currentState(), LogtoClientState::unlogin);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRefresh,
                         ::testing::Values(RefreshCase{"refresh-ok", true}, RefreshCase{"refresh-bad-signature", false},
                                           RefreshCase{"refresh-other-sub", false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

class HostileCallback : public HostileEnv {
 protected:
  void TearDown() override {
    UrlOpener::setBackend({});
    if (second.joinable()) second.join();
  }
  std::thread second;
};

// Through the real callback socket: a forged address with another state, opened while the sign-in waits,
// is ignored; the sign-in goes on and takes its own answer.
TEST_F(HostileCallback, AForgedAddressDoesNotEndTheWait) {
  ASSERT_TRUE(SchemeCallback::instance().listening() || SchemeCallback::instance().listen())
      << SchemeCallback::instance().listenError().toStdString();
  std::atomic<int> handedOver = 0;
  UrlOpener::setBackend([&](const QUrl& url) {
    const QString real = answerFor(url, QUrlQuery(url).queryItemValue("state"));
    // second starts of the program, one forged, then the real one
    second = std::thread([&handedOver, real] {
      if (SchemeCallback::forwardToRunningInstance("tenvo.login://callback?code=forged&state=not-ours")) ++handedOver;
      if (SchemeCallback::forwardToRunningInstance(real)) ++handedOver;
    });
    return true;
  });
  LogtoClientOptions o = options();
  o.webAuth = {};
  o.cancelWebAuth = {};
  auto client = makeClient(QStringLiteral("normal"), std::move(o));
  EXPECT_EQ(endName(signIn(*client)), std::string(endName(Ends::signedIn)));
  second.join();
  EXPECT_EQ(handedOver, 2);
  EXPECT_TRUE(kept(storage_keys::idToken));
}
}  // namespace
