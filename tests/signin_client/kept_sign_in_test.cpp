// What the kept sign-in holds after a sign-out, an unreadable ID token, or a refresh that another program
// made meanwhile.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QTest>

#include "signin_client/exceptions.h"
#include "signin_client/logto_client.h"
#include "signin_env.h"
#include "test_support.h"

namespace {
std::optional<QString> kept(SecureStore& store, const QString& key) { return runTask(store.read(key)); }

const QString kTokenKeys[] = {storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken};

bool notAuthenticated(std::exception_ptr e) {
  if (!e) return false;
  try {
    std::rethrow_exception(e);
  } catch (const LogtoAuthException& a) {
    return a.error() == "not_authenticated";
  } catch (...) {
    return false;
  }
}

template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
  try {
    runTask(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A store over which "another program" refreshes at the first read of the refresh token once armed: after this
// program has read it and before its request, as a program that takes no lock would.
class RacingStore : public SecureStore {
 public:
  std::function<QCoro::Task<void>(QString refreshToken)> other;
  MemorySecureStore inner;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto value = co_await inner.read(key);
    if (key == storage_keys::refreshToken && other && value) {
      auto run = std::move(other);
      other = nullptr;
      co_await run(*value);
    }
    co_return value;
  }
  QCoro::Task<void> write(QString key, std::optional<QString> value) override { return inner.write(key, value); }
  QCoro::Task<void> remove(QString key) override { return inner.remove(key); }
  bool persistent() const override { return false; }
};
}  // namespace

class KeptSignInTest : public SignInEnv {};

// A refresh under way when the sign-out begins: its answer stores nothing, and the refresh token it brought,
// the newest, is the one revoked.
TEST_F(KeptSignInTest, ARefreshAnsweredAfterTheSignOutBeganStoresNothing) {
  auto client = makeClient();
  runTask(client->signIn(std::nullopt, {}));
  QByteArray refreshAnswer;
  http.addInterceptor({{}, [&](const HttpRequest& request, const HttpResponse& response) {
                         if (request.url.path().endsWith("/oidc/token") && request.body.contains("refresh_token"))
                           refreshAnswer = response.body;
                       }});
  provider->control("/test/config", {{"tokenDelayMs", 1500}});
  auto refresh = client->getAccessToken();
  // the grant is at the service, held there
  ASSERT_TRUE(QTest::qWaitFor([&] { return stat("tokenRequestsHeld") == 1; }, 30000));
  runTask(client->signOut(false));
  EXPECT_TRUE(notAuthenticated(failureOf(std::move(refresh))));
  drainEvents();
  for (const QString& key : kTokenKeys) EXPECT_FALSE(kept(*store, key)) << key.toStdString();
  EXPECT_FALSE(runTask(client->isAuthenticated()));
  EXPECT_EQ(stat("refreshGrants"), 1);
  // the newest refresh token, the one it replaced and the access token
  EXPECT_EQ(stat("revocations"), 3);
  // the rotated token is dead: the revocation went to it
  const QString newest = QJsonDocument::fromJson(refreshAnswer).object().value("refresh_token").toString();
  ASSERT_FALSE(newest.isEmpty());
  provider->control("/test/config", {{"tokenDelayMs", 0}});
  HttpClient plain;
  EXPECT_THROW(runTask(logto_core::fetchTokenByRefreshToken(plain, provider->clientId(), newest, provider->origin(),
                                                            QUrl(provider->origin() + "/oidc/token"))),
               HttpClientException);
  // and nothing brings the sign-in back
  LogtoClient restarted(provider->config(), http, options());
  EXPECT_TRUE(notAuthenticated(failureOf(restarted.getAccessToken())));
}

// An ID token that cannot be read, or one too large to be read, takes the tokens beside it along: no bearer
// token is sent for a user who looks signed out.
TEST_F(KeptSignInTest, AnUnreadableKeptIdTokenRemovesTheWholeSignIn) {
  const std::pair<const char*, QString> cases[] = {
      {"garbage", QStringLiteral("not a token")},
      {"three parts that are not JSON", QStringLiteral("abc.def.ghi")},
      {"another value", QStringLiteral("rt-0123456789")},
      {"50 MB", QString(50 * 1024 * 1024, QLatin1Char('a'))},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    provider->reset();
    store = std::make_shared<MemorySecureStore>();
    {
      auto client = makeClient();
      runTask(client->signIn(std::nullopt, {}));
    }
    runTask(store->write(storage_keys::idToken, value));
    HttpClient http2;
    LogtoClient restarted(provider->config(), http2, options());
    bool recovered = false;
    runTask(restarted.tryRecoverId([&](const auto&) { recovered = true; }));
    EXPECT_FALSE(recovered);
    EXPECT_EQ(restarted.currentState(), LogtoClientState::unlogin);
    for (const QString& key : kTokenKeys) EXPECT_FALSE(kept(*store, key)) << key.toStdString();
    EXPECT_TRUE(notAuthenticated(failureOf(restarted.getAccessToken())));
    EXPECT_EQ(stat("refreshGrants"), 0);
  }
}

// A program without the lock rotated the refresh token between this one's read and its request: the refused
// refresh leaves what that program stored instead of signing both out, and the call goes on once with it.
TEST_F(KeptSignInTest, ARefreshRefusedAfterAnotherProgramsRotationGoesOnWithWhatItStored) {
  auto racing = std::make_shared<RacingStore>();
  LogtoClientOptions o = options();
  o.store = racing;
  LogtoClient client(provider->config(), http, o);
  runTask(client.signIn(std::nullopt, {}));
  QString stored;
  QString theirAccess;
  racing->other = [&](QString refreshToken) -> QCoro::Task<void> {
    HttpClient plain;
    const auto r = co_await logto_core::fetchTokenByRefreshToken(
        plain, provider->clientId(), refreshToken, provider->origin(), QUrl(provider->origin() + "/oidc/token"));
    stored = r.refreshToken;
    theirAccess = r.accessToken;
    TokenStorage theirs(racing, o.nowUtc, QDir::temp().filePath("unused-mark.json"));
    co_await theirs.setAccessToken(r.accessToken, r.expiresIn, client.config.apiResource());
    co_await theirs.setRefreshToken(r.refreshToken);
  };
  bool ended = false;
  client.onSessionEnded = [&] { ended = true; };
  const auto token = runTask(client.getAccessToken());
  ASSERT_TRUE(token);
  EXPECT_EQ(token->token, theirAccess);
  EXPECT_FALSE(ended);
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_EQ(kept(racing->inner, storage_keys::refreshToken), stored);
  EXPECT_TRUE(kept(racing->inner, storage_keys::idToken));
}
