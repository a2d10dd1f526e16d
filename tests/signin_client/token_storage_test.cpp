/*
 * Checks how tokens are kept: the keys of the access token map, expiry, reading by a second
 * instance, damaged content and clearing. Most tests use a memory store and a clock set by hand,
 * and compare what TokenStorage answers with what lies in the store. The last test puts the
 * keychain store itself against a real Secret Service.
 */
#include "signin_client/token_storage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "platform/secure_store.h"
#include "run_task.h"

namespace {
const QString kApi = QStringLiteral("https://api.example");

struct Env {
  std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
  QDateTime now = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
  // Must stay below store, since members are initialised in order of declaration and this one
  // takes the pointer. The lambda reads now at each call, so a test moves time by assigning to it.
  TokenStorage storage{store, [this] { return now; }};
  std::optional<QString> raw(const QString& key) { return runTask(store->read(key)); }
};
}  // namespace

TEST(TokenStorage, KeyIsSortedScopesAtTheResource) {
  EXPECT_EQ(TokenStorage::buildAccessTokenKey({}, {}), "@");
  EXPECT_EQ(TokenStorage::buildAccessTokenKey(kApi, {}), "@" + kApi);
  // The scopes are sorted before joining, so the same set in another order finds the same entry.
  EXPECT_EQ(TokenStorage::buildAccessTokenKey(kApi, {"write", "read"}), "read write@" + kApi);
}

TEST(TokenStorage, TokenWithScopesIsStoredUnderTheSortedKeyWithSortedScope) {
  Env e;
  runTask(e.storage.setAccessToken("t1", 3600, kApi, {"write", "read"}));
  const QJsonObject map = QJsonDocument::fromJson(e.raw(storage_keys::accessToken)->toUtf8()).object();
  ASSERT_TRUE(map.contains("read write@" + kApi));
  EXPECT_EQ(map.value("read write@" + kApi).toObject().value("scope").toString(), "read write");
  EXPECT_EQ(runTask(e.storage.getAccessToken(kApi, {"read", "write"}))->token, "t1");
}

TEST(TokenStorage, ExpiredTokenIsDroppedAndTheLastOneTakesTheKeyWithIt) {
  Env e;
  runTask(e.storage.setAccessToken("t1", 3600));
  runTask(e.storage.setAccessToken("t2", 7200, kApi));
  // With a margin of m seconds the first token serves until 3600 - m. The clock goes to one second
  // before that, and two seconds later to one second past it.
  e.now = e.now.addSecs(3600 - TokenStorage::kExpiryMarginSeconds - 1);
  EXPECT_TRUE(runTask(e.storage.getAccessToken()));
  e.now = e.now.addSecs(2);  // within the margin of the first one
  EXPECT_FALSE(runTask(e.storage.getAccessToken()));
  EXPECT_TRUE(e.raw(storage_keys::accessToken)->contains(kApi));
  // Now at 7201 - m, one second past the use of the second token. With the last entry gone the
  // whole key is removed, not left as an empty map.
  e.now = e.now.addSecs(3600);
  EXPECT_FALSE(runTask(e.storage.getAccessToken(kApi)));
  EXPECT_FALSE(e.raw(storage_keys::accessToken));
}

TEST(TokenStorage, ReadsWhatAnEarlierProcessStored) {
  Env e;
  runTask(e.storage.save("at", 600, std::nullopt, QString("rt")));
  // A second instance over the same store has nothing in memory from the first, just as after a
  // restart.
  TokenStorage later(e.store, [&] { return e.now; });
  EXPECT_EQ(runTask(later.getAccessToken())->token, "at");
  EXPECT_EQ(runTask(later.refreshToken()), "rt");
  EXPECT_FALSE(runTask(later.idToken()));
}

TEST(TokenStorage, UnreadableMapCountsAsNone) {
  Env e;
  // Valid JSON of the wrong shape: the token is a number. It must read as no token, and must not
  // stop the next write.
  runTask(e.store->write(storage_keys::accessToken, QString("{\"@\":{\"token\":1}}")));
  EXPECT_FALSE(runTask(e.storage.getAccessToken()));
  runTask(e.storage.setAccessToken("fresh", 60));
  EXPECT_EQ(runTask(e.storage.getAccessToken())->token, "fresh");
}

TEST(TokenStorage, ClearKeepsTheUserInformation) {
  Env e;
  runTask(e.store->write(storage_keys::userInfo, QString("{\"sub\":\"1\"}")));
  runTask(e.storage.save("at", 600, std::nullopt, QString("rt")));
  runTask(e.storage.clear());
  EXPECT_FALSE(e.raw(storage_keys::accessToken));
  EXPECT_FALSE(e.raw(storage_keys::refreshToken));
  EXPECT_FALSE(e.raw(storage_keys::idToken));
  EXPECT_TRUE(e.raw(storage_keys::userInfo));
  // Asked through the storage as well, so that a copy left in memory would be noticed.
  EXPECT_FALSE(runTask(e.storage.refreshToken()));
}

// The test program runs in a private D-Bus session with an unlocked keyring (with_keyring.sh).
TEST(KeychainStore, KeepsValuesInTheSecretServiceAcrossInstances) {
  if (qEnvironmentVariable("TENVO_PRIVATE_BUS") != "1") GTEST_SKIP() << "runs under with_keyring.sh only";
  // The process id keeps programs running at the same time out of each other's entries.
  const QString service = "tenvo-test-" + QString::number(QCoreApplication::applicationPid());
  {
    // This instance is gone before the next one opens, so the value read there must come from the
    // service.
    KeychainSecureStore store(service);
    runTask(store.write("k", QString("secret value")));
    EXPECT_TRUE(store.persistent());
  }
  KeychainSecureStore again(service);
  EXPECT_EQ(runTask(again.read("k")), "secret value");
  // Writing no value deletes the entry, which also leaves the keyring without traces of the test.
  runTask(again.write("k", std::nullopt));
  EXPECT_FALSE(runTask(again.read("k")));
  EXPECT_TRUE(again.persistent());
}
