// A sign-in and a sign-out while the keyring is locked (through the Secret Service's own calls), and while the
// store refuses single writes: nothing outlives a sign-out, and a replaced account never comes back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "keyring_control.h"
#include "platform/secure_store.h"
#include "run_task.h"
#include "signin_client/exceptions.h"
#include "signin_client/logto_client.h"
#include "signin_env.h"
#include "test_support.h"

namespace {
const QString kAllKeys[] = {storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken};
const QString kCarolPassword = QStringLiteral("  padded secret\t");

// The service refuses the token now: it was revoked or rotated away.
bool refusedAtTheService(const TestProvider& provider, const QString& refreshToken) {
  HttpClient plain;
  try {
    runTask(logto_core::fetchTokenByRefreshToken(plain, provider.clientId(), refreshToken, provider.origin(),
                                                 QUrl(provider.origin() + "/oidc/token")));
  } catch (const HttpClientException&) {
    return true;
  }
  return false;
}

// A store that refuses the writes of the keys it is told, as a locked keyring or a dismissed prompt does.
class RefusingStore : public SecureStore {
 public:
  MemorySecureStore inner;
  QStringList refuseWrites;
  int refused = 0;

  QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(key); }
  QCoro::Task<void> write(QString key, std::optional<QString> value) override {
    if (refuseWrites.contains(key)) {
      ++refused;
      throw SecureStoreUnavailable("refused");
    }
    return inner.write(key, value);
  }
  QCoro::Task<void> remove(QString key) override { return inner.remove(key); }
  bool persistent() const override { return true; }
};
}  // namespace

class LockedKeyringTest : public SignInEnv {
 protected:
  void SetUp() override {
    SignInEnv::SetUp();
    if (qEnvironmentVariable("TENVO_PRIVATE_BUS") != "1" || !keyring_control::available())
      GTEST_SKIP() << "runs under with_keyring.sh only";
    ASSERT_TRUE(marks.isValid());
    // a run stopped half-way may have left it locked
    if (keyring_control::locked()) keyring_control::unlock();
    ++runs;
    service = QStringLiteral("tenvo-locked-%1-%2").arg(QCoreApplication::applicationPid()).arg(runs);
  }
  void TearDown() override {
    if (keyring_control::available() && keyring_control::locked()) keyring_control::unlock();
    if (!service.isEmpty()) {
      KeychainSecureStore s(service);
      for (const QString& key : kAllKeys) runTask(s.remove(key));
      runTask(s.remove(storage_keys::userInfo));
    }
  }

  // One start of the program: a client over the keyring, with the note of what the store owes kept beside it.
  std::unique_ptr<LogtoClient> start(WebAuth auth = {}) {
    LogtoClientOptions o = options(std::move(auth));
    o.store = std::make_shared<KeychainSecureStore>(service);
    o.storeMarkPath = marks.filePath("signin-store.json");
    auto c = std::make_unique<LogtoClient>(provider->config(), http, o);
    c->onNotStored = [this] { ++notStored; };
    c->onStoreNotCleared = [this] { ++notCleared; };
    return c;
  }
  std::optional<QString> inKeyring(const QString& key) {
    KeychainSecureStore s(service);
    return runTask(s.read(key));
  }

  static inline int runs = 0;
  QString service;
  QTemporaryDir marks;
  int notStored = 0;
  int notCleared = 0;
};

TEST_F(LockedKeyringTest, TheStoreRefusesWhileLockedAndNeverFallsBackToMemory) {
  KeychainSecureStore store(service);
  runTask(store.write("k", QString("kept")));
  {
    keyring_control::Locked locked;
    EXPECT_THROW(runTask(store.read("k")), SecureStoreUnavailable);
    EXPECT_THROW(runTask(store.read("absent")), SecureStoreUnavailable);
    EXPECT_THROW(runTask(store.write("k", QString("other"))), SecureStoreUnavailable);
    EXPECT_THROW(runTask(store.remove("k")), SecureStoreUnavailable);
    EXPECT_TRUE(store.persistent());
  }
  EXPECT_EQ(runTask(store.read("k")), "kept");
  runTask(store.remove("k"));
  EXPECT_FALSE(runTask(store.read("k")));
}

// Signed out while locked: every token held is revoked at once, the user is told, and the store is emptied
// at the next start that finds it open, before anything reads it.
TEST_F(LockedKeyringTest, ASignOutWhileLockedRevokesWhatItHoldsAndEmptiesTheStoreWhenItOpens) {
  QString refreshToken;
  {
    auto client = start();
    runTask(client->signIn(std::nullopt, {}));
    refreshToken = inKeyring(storage_keys::refreshToken).value_or(QString());
    ASSERT_FALSE(refreshToken.isEmpty());
    keyring_control::Locked locked;
    runTask(client->signOut(false));
    EXPECT_EQ(client->currentState(), LogtoClientState::unlogin);
    EXPECT_FALSE(runTask(client->isAuthenticated()));
    EXPECT_EQ(notCleared, 1);
    EXPECT_GE(stat("revocations"), 1);
    EXPECT_TRUE(refusedAtTheService(*provider, refreshToken));
  }
  // locked at the next start too: nothing is restored
  {
    keyring_control::Locked locked;
    auto client = start();
    bool recovered = false;
    runTask(client->tryRecoverId([&](const auto&) { recovered = true; }));
    EXPECT_FALSE(recovered);
  }
  auto client = start();
  bool recovered = false;
  runTask(client->tryRecoverId([&](const auto&) { recovered = true; }));
  EXPECT_FALSE(recovered);
  for (const QString& key : kAllKeys) EXPECT_FALSE(inKeyring(key)) << key.toStdString();
  EXPECT_FALSE(runTask(client->isAuthenticated()));
}

// Locked at the start, the user signs in as another account: that sign-in lives in this session only and says
// so, and the account it replaced is revoked and removed once the store opens, never signed in again.
TEST_F(LockedKeyringTest, ASignInTheLockedStoreCannotKeepReplacesTheKeptOneForGood) {
  QString alicesToken;
  {
    auto client = start();
    runTask(client->signIn(std::nullopt, {}));
    alicesToken = inKeyring(storage_keys::refreshToken).value_or(QString());
    ASSERT_FALSE(alicesToken.isEmpty());
  }
  {
    keyring_control::Locked locked;
    auto client = start(browser("carol", kCarolPassword));
    runTask(client->tryRecoverId({}));
    EXPECT_EQ(client->currentState(), LogtoClientState::unlogin);
    runTask(client->signIn(std::nullopt, {}));
    EXPECT_EQ(client->currentState(), LogtoClientState::loginFinish);
    EXPECT_EQ(notStored, 1);
    // the sign-in works while the program runs
    const auto id = runTask(client->tokenStorage().idToken());
    ASSERT_TRUE(id);
    EXPECT_EQ(id->claims().subject(), "user-carol");
    EXPECT_TRUE(runTask(client->getAccessToken()));
  }
  auto client = start();
  bool recovered = false;
  runTask(client->tryRecoverId([&](const auto&) { recovered = true; }));
  EXPECT_FALSE(recovered);
  EXPECT_FALSE(runTask(client->isAuthenticated()));
  for (const QString& key : kAllKeys) EXPECT_FALSE(inKeyring(key)) << key.toStdString();
  EXPECT_TRUE(refusedAtTheService(*provider, alicesToken));
}

// A write refused at the end of a sign-in leaves nothing of it in the store; a sign-out revokes what is held
// and what is stored, with or without an ID token.
TEST_F(SignInEnv, StoringASignInIsAllOrNothingAndTheSignOutRevokesWithoutAnIdToken) {
  auto refusing = std::make_shared<RefusingStore>();
  refusing->refuseWrites = {storage_keys::idToken};
  QTemporaryDir marks;
  LogtoClientOptions o = options();
  o.store = refusing;
  o.storeMarkPath = marks.filePath("signin-store.json");
  QString refreshToken;
  {
    LogtoClient client(provider->config(), http, o);
    int notStored = 0;
    client.onNotStored = [&] { ++notStored; };
    runTask(client.signIn(std::nullopt, {}));
    EXPECT_EQ(notStored, 1);
    EXPECT_GE(refusing->refused, 1);
    for (const QString& key : {storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken})
      EXPECT_FALSE(runTask(refusing->inner.read(key))) << key.toStdString();
    refreshToken = client.tokenStorage().held().refreshToken.value_or(QString());
    ASSERT_FALSE(refreshToken.isEmpty());
    runTask(client.signOut(false));
    EXPECT_TRUE(refusedAtTheService(*provider, refreshToken));
  }

  // what an earlier fault left: a refresh and an access token beside no ID token
  provider->reset();
  refusing->refuseWrites.clear();
  {
    LogtoClient client(provider->config(), http, o);
    runTask(client.signIn(std::nullopt, {}));
  }
  runTask(refusing->inner.remove(storage_keys::idToken));
  refreshToken = runTask(refusing->inner.read(storage_keys::refreshToken)).value_or(QString());
  ASSERT_FALSE(refreshToken.isEmpty());
  LogtoClient restarted(provider->config(), http, o);
  runTask(restarted.signOut(false));
  EXPECT_GE(stat("revocations"), 1);
  EXPECT_TRUE(refusedAtTheService(*provider, refreshToken));
  for (const QString& key : kAllKeys) EXPECT_FALSE(runTask(refusing->inner.read(key))) << key.toStdString();
}

// A rotated refresh token the store refuses stays in memory and is the one presented next; it is written
// once the store takes it, and a later start never presents the token it replaced.
TEST_F(SignInEnv, ARefusedWriteOfARotatedRefreshTokenNeverPresentsTheOldOne) {
  provider->control("/test/config", {{"accessTtl", 60}});
  auto refusing = std::make_shared<RefusingStore>();
  QTemporaryDir marks;
  LogtoClientOptions o = options();
  o.store = refusing;
  o.storeMarkPath = marks.filePath("signin-store.json");
  LogtoClient client(provider->config(), http, o);
  int ended = 0;
  client.onSessionEnded = [&] { ++ended; };
  runTask(client.signIn(std::nullopt, {}));
  const QString first = *runTask(refusing->inner.read(storage_keys::refreshToken));

  refusing->refuseWrites = {storage_keys::refreshToken};
  clockOffset = 100;
  ASSERT_TRUE(runTask(client.getAccessToken()));
  EXPECT_EQ(runTask(refusing->inner.read(storage_keys::refreshToken)), first);
  const QString second = client.tokenStorage().held().refreshToken.value_or(QString());
  ASSERT_FALSE(second.isEmpty());
  ASSERT_NE(second, first);

  clockOffset = 200;
  ASSERT_TRUE(runTask(client.getAccessToken()));
  EXPECT_EQ(stat("refreshGrants"), 2);
  EXPECT_EQ(ended, 0);

  // the store takes it again: the newest token is written at the next refresh
  refusing->refuseWrites.clear();
  clockOffset = 300;
  ASSERT_TRUE(runTask(client.getAccessToken()));
  EXPECT_EQ(stat("refreshGrants"), 3);
  EXPECT_EQ(runTask(refusing->inner.read(storage_keys::refreshToken)), client.tokenStorage().held().refreshToken);

  // refused until the program ends: the next start finds the replaced token and never presents it
  refusing->refuseWrites = {storage_keys::refreshToken};
  clockOffset = 400;
  ASSERT_TRUE(runTask(client.getAccessToken()));
  const QString kept = *runTask(refusing->inner.read(storage_keys::refreshToken));
  LogtoClient restarted(provider->config(), http, o);
  clockOffset = 500;
  EXPECT_ANY_THROW(runTask(restarted.getAccessToken()));
  EXPECT_EQ(stat("refreshGrants"), 4);
  // the grant was never seen reused: the token held by the first program still works
  EXPECT_FALSE(refusedAtTheService(*provider, client.tokenStorage().held().refreshToken.value_or(kept)));
}
