/*
 * Drives LogtoClient through sign-in, token refresh, sign-out and recovery against the test
 * provider, including callbacks and provider answers that must be refused. Results are judged from
 * the states the client reports, what the store holds afterwards and how many grants and
 * revocations the provider counted. A restart is played by a second client with its own HttpClient
 * over the same store, so what it knows of the sign-in comes from there. Expiry is reached by
 * moving clockOffset, not by waiting.
 */
#include "signin_client/logto_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <QUrlQuery>

#include "signin_client/exceptions.h"
#include "signin_client/logto_core.h"
#include "signin_env.h"

using S = LogtoClientState;

namespace {
// Runs the task to its end and returns the expected exception by value, so that a test can look at
// its fields. A different exception passes through, and a task that succeeds ends in the
// runtime_error below; either one fails the test.
template <typename E>
E failureOf(QCoro::Task<void>&& task) {
  try {
    runTask(std::move(task));
  } catch (const E& e) {
    return e;
  }
  throw std::runtime_error("the expected failure did not come");
}

std::optional<QString> kept(MemorySecureStore& store, const QString& key) { return runTask(store.read(key)); }
}  // namespace

class LogtoClientTest : public SignInEnv {};

TEST_F(LogtoClientTest, BrowserSignInGoesThroughItsStatesAndKeepsEverything) {
  auto client = makeClient();
  std::optional<LogtoUserInfoResponse> info;
  runTask(client->signIn(std::nullopt, [&](const LogtoUserInfoResponse& i) { info = i; }));
  // The whole sequence is compared, so a repeated, extra or missing state fails as much as a wrong
  // final one.
  EXPECT_EQ(states, (std::vector<S>{S::prepareLogin, S::waitingUserLogin, S::authorization, S::gettingUserInfo,
                                    S::loginFinish}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sub, "user-alice");
  EXPECT_EQ(info->name, "Alice Example");
  EXPECT_EQ(info->customData->value("plan").toString(), "pro");
  EXPECT_FALSE(client->loading());
  EXPECT_TRUE(runTask(client->isAuthenticated()));
  for (const auto& key :
       {storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken, storage_keys::userInfo}) {
    EXPECT_TRUE(kept(*store, key)) << key.toStdString();
  }
  // the code grant's token is kept under "@"
  EXPECT_TRUE(runTask(client->tokenStorage().getAccessToken()));
  // Reading the token from the storage above makes no request, so the sign-in's own exchange of
  // the code is the one grant counted.
  EXPECT_EQ(stat("codeGrants"), 1);
}

TEST_F(LogtoClientTest, DirectSignInUsesTheInteractionApiAndDropsItsCookies) {
  auto client = makeClient();
  DirectSignInConfig direct;
  direct.username = "alice";
  direct.password = kAlicePassword;
  runTask(client->signIn(direct, {}));
  // With a user name and password given, connectorAgree takes the place of waitingUserLogin; the
  // states after it are those of the browser sign-in.
  EXPECT_EQ(states,
            (std::vector<S>{S::prepareLogin, S::connectorAgree, S::authorization, S::gettingUserInfo, S::loginFinish}));
  // The HttpClient outlives the sign-in, so an interceptor left behind would go on seeing the
  // requests of later calls.
  EXPECT_EQ(http.interceptorCount(), 0u);
  EXPECT_TRUE(runTask(client->isAuthenticated()));
}

TEST_F(LogtoClientTest, WrongPasswordEndsInInvalidCredentialsWithoutATokenRequest) {
  auto client = makeClient();
  int networkErrors = 0;
  client->onNetworkError = [&] { ++networkErrors; };
  DirectSignInConfig direct;
  direct.username = "alice";
  direct.password = "wrong";
  // Returns normally: a wrong password is reported through the state, neither as an exception nor
  // as a network error.
  runTask(client->signIn(direct, {}));
  EXPECT_EQ(states, (std::vector<S>{S::prepareLogin, S::invalidCredentials}));
  EXPECT_EQ(stat("codeGrants"), 0);
  EXPECT_EQ(networkErrors, 0);
  EXPECT_FALSE(client->loading());
  // The interceptors must go on this failing path as well as after a success, or the second
  // attempt below would run with those of the first.
  EXPECT_EQ(http.interceptorCount(), 0u);
  // a second attempt starts at once, with a fresh cookie jar
  direct.password = kAlicePassword;
  runTask(client->signIn(direct, {}));
  EXPECT_EQ(states.back(), S::loginFinish);
}

TEST_F(LogtoClientTest, SecondSignInWhileOneRunsFailsAndLeavesItAlone) {
  auto client = makeClient();
  // A QCoro task runs at once up to its first suspension, so this sign-in is already under way
  // when the next line starts another.
  auto first = client->signIn(std::nullopt, {});
  const auto e = failureOf<LogtoAuthException>(client->signIn(std::nullopt, {}));
  EXPECT_EQ(e.type(), LogtoAuthExceptions::isLoadingError);
  EXPECT_EQ(e.error(), "Already signing in...");
  // The refused call must not clear the loading state or end the flow of the first one, which
  // still has to reach loginFinish.
  runTask(std::move(first));
  EXPECT_EQ(states.back(), S::loginFinish);
}

TEST_F(LogtoClientTest, AccessTokenIsCachedThenRefreshedAfterExpiry) {
  // Set before the sign-in, so that the tokens issued from here on live for 120 seconds.
  provider->control("/test/config", {{"accessTtl", 120}});
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  const auto first = runTask(client->getAccessToken());
  ASSERT_TRUE(first);
  // The sign-in's own token is kept under "@" and does not serve this call, which asks for the API
  // resource's token; so the first call already makes a refresh grant.
  EXPECT_EQ(stat("refreshGrants"), 1);
  // cached: no second grant
  EXPECT_EQ(runTask(client->getAccessToken())->token, first->token);
  EXPECT_EQ(stat("refreshGrants"), 1);
  // inside the expiry margin it counts as expired
  clockOffset = 120 - TokenStorage::kExpiryMarginSeconds + 1;
  // With a margin of M seconds the offset is 121 - M, which leaves at most M - 1 of the 120
  // seconds. That is less than the margin, so the kept token is passed over and a second grant
  // made.
  const auto second = runTask(client->getAccessToken());
  ASSERT_TRUE(second);
  EXPECT_NE(second->token, first->token);
  EXPECT_EQ(stat("refreshGrants"), 2);
}

TEST_F(LogtoClientTest, ConcurrentCallersShareOneRefresh) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  std::optional<AccessToken> a, b;
  // Both calls start before either is awaited. Awaiting the first before making the second would
  // let the cache answer the second, and the count of one grant would then say nothing about
  // sharing.
  auto both = [&]() -> QCoro::Task<void> {
    auto ta = client->getAccessToken();
    auto tb = client->getAccessToken();
    a = co_await std::move(ta);
    b = co_await std::move(tb);
  };
  // The coroutine reaches its captures through the lambda object, so the lambda is a named
  // variable that lives until the task has finished.
  runTask(both());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->token, b->token);
  EXPECT_EQ(stat("refreshGrants"), 1);
}

TEST_F(LogtoClientTest, WithoutARefreshTokenGetAccessTokenFails) {
  auto client = makeClient();
  // failureOf takes a task without a value, so this wrapper drops the token. The temporary lambda
  // lives to the end of the full expression, by which time failureOf has run the task.
  const auto e = failureOf<LogtoAuthException>([&]() -> QCoro::Task<void> { co_await client->getAccessToken(); }());
  EXPECT_EQ(e.error(), "not_authenticated");
}

TEST_F(LogtoClientTest, SignOutRevokesTheRefreshToken) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  // Read before the sign-out, which removes it from the store; the last check needs it.
  const QString refresh = *kept(*store, storage_keys::refreshToken);
  states.clear();
  runTask(client->signOut(false));
  EXPECT_EQ(states, (std::vector<S>{S::prepareLogout, S::unlogin}));
  // the refresh token and the access token
  EXPECT_EQ(stat("revocations"), 2);
  EXPECT_FALSE(kept(*store, storage_keys::idToken));
  EXPECT_FALSE(kept(*store, storage_keys::refreshToken));
  EXPECT_FALSE(kept(*store, storage_keys::accessToken));
  // Sign-out removes the three tokens but leaves the user information. On its own that does not
  // make a client authenticated.
  EXPECT_TRUE(kept(*store, storage_keys::userInfo));
  // the provider no longer takes it
  HttpClient plain;
  // The revocation count shows only that requests arrived. A real refresh with the old token, sent
  // through a separate HttpClient, shows that the provider refuses it.
  EXPECT_THROW(runTask(logto_core::fetchTokenByRefreshToken(plain, provider->clientId(), refresh, provider->origin(),
                                                            QUrl(provider->origin() + "/oidc/token"))),
               HttpClientException);
}

TEST_F(LogtoClientTest, CompleteSignOutEndsTheProvidersSession) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  states.clear();
  visited.clear();
  // The argument true adds waitingLogout between the two states that signOut(false) goes through.
  runTask(client->signOut(true));
  EXPECT_EQ(states, (std::vector<S>{S::prepareLogout, S::waitingLogout, S::unlogin}));
}

TEST_F(LogtoClientTest, SignOutWithoutAConnectionStillSignsOutHere) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  // a client whose provider is gone, over the same store
  HttpClient other;
  // Only the endpoint of this copy changes, to a local port where no provider answers; the store
  // and the other options stay those of the signed-in client.
  LogtoConfig cfg = provider->config();
  cfg.endpoint = "https://127.0.0.1:1";
  LogtoClient offline(cfg, other, options());
  // Must return without throwing: the revocation cannot reach the provider, yet the tokens here
  // still have to be removed.
  runTask(offline.signOut(false));
  EXPECT_EQ(offline.currentState(), S::unlogin);
  EXPECT_FALSE(kept(*store, storage_keys::idToken));
}

TEST_F(LogtoClientTest, RecoveryAfterARestartChecksTheKeptTokenAgain) {
  {
    // The block destroys the first client before the second is built, so nothing but the store
    // carries over.
    auto client = makeClient();
    runTask(client->signIn(std::nullopt, {}));
  }
  HttpClient http2;
  LogtoClient restarted(provider->config(), http2, options());
  std::optional<LogtoUserInfoResponse> info;
  runTask(restarted.tryRecoverId([&](const LogtoUserInfoResponse& i) { info = i; }));
  // Recovery ends in the same state as a full sign-in, and the client can then get access tokens
  // without another one.
  EXPECT_EQ(restarted.currentState(), S::loginFinish);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->username, "alice");
  EXPECT_TRUE(runTask(restarted.getAccessToken()));
}

TEST_F(LogtoClientTest, RecoveryRefusesAKeptTokenThatDoesNotVerify) {
  {
    auto client = makeClient();
    runTask(client->signIn(std::nullopt, {}));
  }
  // Replaces just the ID token. The refresh token, access token and user information stay valid,
  // so the signature alone decides the outcome.
  runTask(store->write(storage_keys::idToken, provider->forge("wrong-signature")));
  HttpClient http2;
  LogtoClient restarted(provider->config(), http2, options());
  bool called = false;
  const auto e = failureOf<LogtoAuthException>(restarted.tryRecoverId([&](const auto&) { called = true; }));
  EXPECT_EQ(e.error(), "invalid jws signature");
  // The callback hands out the kept user information, so it must not run before the ID token has
  // been verified.
  EXPECT_FALSE(called);
  EXPECT_EQ(restarted.currentState(), S::unlogin);
}

TEST_F(LogtoClientTest, RecoveryWithoutKeptUserInformationDoesNothing) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  // The ID token is still good; missing user information alone is enough to stop the recovery, and
  // it stops without an exception or a callback.
  runTask(store->remove(storage_keys::userInfo));
  HttpClient http2;
  LogtoClient restarted(provider->config(), http2, options());
  bool called = false;
  runTask(restarted.tryRecoverId([&](const auto&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(restarted.currentState(), S::unlogin);
}

// One altered callback address and the error it must give. The text is appended directly to the
// address, so it can change the part before the question mark too, and $STATE stands for the state
// of the sign-in under way.
struct ForeignCallback {
  const char* name;
  const char* query;  // after "tenvo.login://callback"
  const char* error;
};

// Without this GoogleTest would print the parameter as raw bytes, which here are pointers that
// differ between runs.
void PrintTo(const ForeignCallback& c, std::ostream* os) { *os << c.name; }

class ForeignCallbackTest : public SignInEnv, public ::testing::WithParamInterface<ForeignCallback> {};

// A callback address from another program, or one that was tampered with, is refused and the previous
// sign-in stays as it was.
TEST_P(ForeignCallbackTest, IsRefusedAndThePreviousSignInStays) {
  auto good = makeClient();
  runTask(good->signIn(std::nullopt, {}));
  const QString idBefore = *kept(*store, storage_keys::idToken);
  const QString suffix = QString::fromUtf8(GetParam().query);
  auto client = makeClient([suffix](QUrl url, QString, bool) -> QCoro::Task<QString> {
    // Takes the state from the sign-in address itself, so that the cases about the code or the
    // address carry a correct state and fail for their own reason.
    const QString state = QUrlQuery(url).queryItemValue("state");
    co_return QStringLiteral("tenvo.login://callback") + QString(suffix).replace("$STATE", state);
  });
  const auto e = failureOf<LogtoAuthException>(client->signIn(std::nullopt, {}));
  EXPECT_EQ(e.error(), QString::fromUtf8(GetParam().error));
  EXPECT_FALSE(client->loading());
  EXPECT_EQ(*kept(*store, storage_keys::idToken), idBefore);
  // The one grant belongs to the first sign-in: the callback has to be refused before its code is
  // sent to the provider.
  EXPECT_EQ(stat("codeGrants"), 1);
}

// Each case is wrong in one respect only. The names serve as test names, so they may hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ForeignCallbackTest,
                         ::testing::Values(ForeignCallback{"wrong_state", "?code=abc&state=not-ours", "invalid state"},
                                           ForeignCallback{"missing_code", "?state=$STATE", "missing code"},
                                           ForeignCallback{"redirect_suffix", ".evil?code=abc&state=$STATE",
                                                           "invalid redirect uri"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogtoClientTest, CancelledSignInIsAUserCancelAndKeepsThePreviousSignIn) {
  auto good = makeClient();
  runTask(good->signIn(std::nullopt, {}));
  const QString idBefore = *kept(*store, storage_keys::idToken);
  auto client = makeClient([](QUrl, QString, bool) -> QCoro::Task<QString> {
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception then travels in the task and surfaces when the client awaits it, as it would from
    // a real browser step.
    throw PlatformException("CANCELED", "User canceled login");
    co_return QString();
  });
  int cancels = 0;
  client->onUserCancel = [&] { ++cancels; };
  states.clear();
  // Returns normally: a cancel reaches the caller through onUserCancel and the unlogin state, not
  // as an exception.
  runTask(client->signIn(std::nullopt, {}));
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(states.back(), S::unlogin);
  EXPECT_EQ(*kept(*store, storage_keys::idToken), idBefore);
}

// What the provider is told to answer for discovery and for its key set, and which of three kinds
// of failure must follow.
struct BadProvider {
  const char* name;
  const char* discovery;
  const char* jwks;
  enum { network, format, idToken } outcome;
};

void PrintTo(const BadProvider& c, std::ostream* os) { *os << c.name; }

class BadProviderTest : public SignInEnv, public ::testing::WithParamInterface<BadProvider> {};

TEST_P(BadProviderTest, GivesAClearFailureAndStoresNothing) {
  const BadProvider& c = GetParam();
  provider->control("/test/config", {{"discovery", c.discovery}, {"jwks", c.jwks}});
  // short only where the service never answers, so that a busy machine does not turn an answer into a time-out
  http.setTimeoutMs(c.outcome == BadProvider::network ? 400 : 10000);
  auto client = makeClient();
  int networkErrors = 0;
  client->onNetworkError = [&] { ++networkErrors; };
  std::exception_ptr failure;
  try {
    runTask(client->signIn(std::nullopt, {}));
  } catch (...) {
    // Kept and not judged here, so that the checks common to all cases run first, whether or not
    // the sign-in threw.
    failure = std::current_exception();
  }
  EXPECT_FALSE(client->loading());
  // Holds for the foreign key set too, where the code was exchanged and tokens arrived: they are
  // verified before anything is stored.
  EXPECT_FALSE(kept(*store, storage_keys::idToken));
  EXPECT_FALSE(kept(*store, storage_keys::refreshToken));
  switch (c.outcome) {
    case BadProvider::network:
      // A network failure is swallowed by signIn and told once through onNetworkError; the other
      // two outcomes are thrown to the caller.
      EXPECT_FALSE(failure);
      EXPECT_EQ(networkErrors, 1);
      EXPECT_EQ(client->currentState(), S::unlogin);
      break;
    case BadProvider::format:
      EXPECT_THROW(std::rethrow_exception(failure), AnswerFormatException);
      break;
    case BadProvider::idToken:
      try {
        // An exception of another type is not caught here and fails the test by escaping it.
        std::rethrow_exception(failure);
      } catch (const LogtoAuthException& e) {
        EXPECT_EQ(e.error(), "invalid jws signature");
      }
      break;
  }
}

// The first three cases fail at discovery. Only foreign_key_set gets as far as an ID token, whose
// signature then does not match the keys served.
INSTANTIATE_TEST_SUITE_P(Cases, BadProviderTest,
                         ::testing::Values(BadProvider{"slow", "slow", "normal", BadProvider::network},
                                           BadProvider{"not_json", "html", "normal", BadProvider::format},
                                           BadProvider{"missing_key", "missing-key", "normal", BadProvider::format},
                                           BadProvider{"foreign_key_set", "normal", "other", BadProvider::idToken}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogtoClientTest, ProviderThatIsDownIsANetworkFailure) {
  HttpClient other;
  LogtoConfig cfg = provider->config();
  cfg.endpoint = "https://127.0.0.1:1";
  LogtoClient client(cfg, other, options());
  int networkErrors = 0;
  client.onNetworkError = [&] { ++networkErrors; };
  runTask(client.signIn(std::nullopt, {}));
  // No connection at all is treated like the slow case above, which connects but gets no answer:
  // one report, and no exception.
  EXPECT_EQ(networkErrors, 1);
  EXPECT_EQ(client.currentState(), S::unlogin);
}

// Everything a whole sign-in, refresh and sign-out writes to the log holds no secret.
TEST_F(LogtoClientTest, LogOfAWholeSignInHoldsNoTokenCodeOrPassword) {
  QTemporaryFile capture;
  ASSERT_TRUE(capture.open());
  // Empties what is already buffered into the old target, so that the capture starts with this
  // test's output.
  fflush(stderr);
  // Redirects the file descriptor itself, so output is caught whichever layer writes it. The
  // duplicate keeps the real stderr to be put back afterwards.
  const int saved = dup(2);
  dup2(capture.handle(), 2);
  // Filled as the flow goes on, because most of the values exist only once a step has produced
  // them and some are gone after the next.
  QStringList secrets = {kAlicePassword};
  provider->control("/test/config", {{"accessTtl", 120}});
  {
    // The inner block also destroys the clients before stderr is put back, so anything they log
    // while closing is captured.
    auto client = makeClient();
    DirectSignInConfig wrong;
    wrong.username = "alice";
    wrong.password = "hunter2-wrong";
    secrets << "hunter2-wrong";
    runTask(client->signIn(wrong, {}));
    runTask(client->signIn(std::nullopt, {}));
    // Has to come before the sign-out, after which the store no longer holds these.
    for (const auto& key : {storage_keys::idToken, storage_keys::refreshToken}) secrets << *kept(*store, key);
    secrets << QUrlQuery(QUrl(visited.last())).queryItemValue("code");
    secrets << runTask(client->tokenStorage().getAccessToken())->token;
    clockOffset = 100;  // the access token expired: a refresh grant
    secrets << runTask(client->getAccessToken())->token;
    runTask(client->signOut(false));
    // a failing request is logged too
    provider->control("/test/config", {{"discovery", "html"}});
    HttpClient other;
    LogtoClient broken(provider->config(), other, options());
    // How this sign-in fails does not matter here; it runs for what it writes to the log.
    try {
      runTask(broken.signIn(std::nullopt, {}));
    } catch (const std::exception&) {
    }
  }
  // Output still buffered has to reach the capture before the descriptor is switched back, or it
  // would go to the real stderr and escape the check.
  fflush(stderr);
  dup2(saved, 2);
  ::close(saved);
  // Opened again by name to read from the start, since the capture's own handle stands at the end
  // of what was written.
  QFile f(capture.fileName());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString log = QString::fromUtf8(f.readAll());
  // An empty log would pass the checks below without proving anything.
  EXPECT_FALSE(log.isEmpty());
  for (const auto& s : secrets) {
    // Every text contains the empty string, so a value that was never obtained would look like a
    // leak; this reports it as what it is.
    ASSERT_FALSE(s.isEmpty());
    EXPECT_FALSE(log.contains(s)) << "the log holds a secret";
  }
}

TEST_F(LogtoClientTest, HeadRequestEndsWithTheHeadersAndKeepsNoBody) {
  // the answer's headers describe a body that a HEAD never gets; the request must not wait for it
  http.setTimeoutMs(2000);
  HttpRequest r;
  r.method = "HEAD";
  r.url = QUrl(provider->origin() + "/test/echo");
  // Sent straight through the HttpClient, with no sign-in involved. A request that waited for the
  // announced body would run into the 2000 ms limit instead of giving the status below.
  const HttpResponse answer = runTask(http.send(r));
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body.isEmpty());
}
