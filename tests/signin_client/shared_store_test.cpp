// Two programs of one user on one Secret Service: each refresh is made once, by one of them, and neither
// signs the other out. The other program is a second process of this test program.
#include <gtest/gtest.h>

#include <QProcess>

#include "child_process.h"
#include "platform/platform_exception.h"
#include "platform/secure_store.h"
#include "signin_client/exceptions.h"
#include "signin_client/logto_client.h"
#include "signin_env.h"

namespace {
constexpr char kServiceVariable[] = "TENVO_TEST_SHARED_SERVICE";

LogtoClientOptions sharedOptions(std::shared_ptr<SecureStore> store) {
  LogtoClientOptions o;
  o.store = std::move(store);
  o.webAuth = [](QUrl, QString, bool) -> QCoro::Task<QString> {
    throw PlatformException(QStringLiteral("CANCELED"), QStringLiteral("no browser here"));
    co_return QString();
  };
  o.cancelWebAuth = [] {};
  o.warmUp = false;
  return o;
}
}  // namespace

// The other program: starts over the shared store, asks for the API's token and prints it.
TENVO_CHILD_PROCESS(OtherProgramAsksForTheApiToken) {
  TestProvider& provider = TestProvider::get();
  HttpClient http;
  LogtoClient client(provider.config(), http,
                     sharedOptions(std::make_shared<KeychainSecureStore>(qEnvironmentVariable(kServiceVariable))));
  bool ended = false;
  client.onSessionEnded = [&] { ended = true; };
  std::optional<AccessToken> token;
  try {
    token = runTask(client.getAccessToken());
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the other program's refresh failed: " << e.what();
    return;
  }
  EXPECT_FALSE(ended);
  ASSERT_TRUE(token);
  std::printf("token %s\n", qPrintable(token->token));
}

class SharedStoreTest : public SignInEnv {
 protected:
  void SetUp() override {
    SignInEnv::SetUp();
    if (qEnvironmentVariable("TENVO_PRIVATE_BUS") != "1") GTEST_SKIP() << "runs under with_keyring.sh only";
    service = QStringLiteral("tenvo-test-shared-%1").arg(QCoreApplication::applicationPid());
    keychain = std::make_shared<KeychainSecureStore>(service);
  }
  void TearDown() override {
    if (keychain) clearKeychain();
  }
  void clearKeychain() {
    for (const QString& key :
         {storage_keys::idToken, storage_keys::refreshToken, storage_keys::accessToken, storage_keys::userInfo}) {
      runTask(keychain->remove(key));
    }
  }

  void startOther(QProcess& process) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kServiceVariable), service);
    test_child::start(process, "OtherProgramAsksForTheApiToken", env);
  }
  static QString tokenOf(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
      if (line.startsWith("token ")) return line.mid(6);
    }
    ADD_FAILURE() << "the other program printed no token: " << err.toStdString();
    return {};
  }
  // The maker's API takes the token.
  int apiStatus(const QString& token) {
    HttpClient plain;
    HttpRequest r;
    r.url = QUrl(provider->origin() + "/quorvaneapi/user/me");
    r.setHeader("Authorization", "Bearer " + token.toUtf8());
    try {
      return runTask(plain.send(r)).status;
    } catch (const HttpClientException& e) {
      return e.status();
    }
  }

  QString service;
  std::shared_ptr<KeychainSecureStore> keychain;
};

TEST_F(SharedStoreTest, TwoProgramsThatRefreshAfterEachOtherOrTogetherStaySignedIn) {
  struct Case {
    const char* name;
    bool together;  // else the other program has refreshed before this one asks
  };
  for (const Case c : {Case{"one after the other", false}, Case{"at the same moment", true}}) {
    SCOPED_TRACE(c.name);
    provider->reset();
    clearKeychain();
    HttpClient ownHttp;
    LogtoClientOptions own = sharedOptions(keychain);
    own.webAuth = browser();
    LogtoClient client(provider->config(), ownHttp, own);
    runTask(client.signIn(std::nullopt, {}));
    // this program keeps the refresh token of its sign-in in memory
    ASSERT_TRUE(runTask(client.tokenStorage().refreshToken()));
    bool ended = false;
    client.onSessionEnded = [&] { ended = true; };
    // the service holds each grant back, so that two that overlap do
    if (c.together) provider->control("/test/config", {{"tokenDelayMs", 3000}});

    QProcess other;
    startOther(other);
    QString otherToken;
    if (!c.together) otherToken = tokenOf(other);
    std::optional<AccessToken> token;
    EXPECT_NO_THROW(token = runTask(client.getAccessToken()));
    if (c.together) otherToken = tokenOf(other);

    ASSERT_TRUE(token);
    EXPECT_EQ(token->token, otherToken);
    EXPECT_EQ(stat("refreshGrants"), 1);
    EXPECT_FALSE(ended);
    EXPECT_TRUE(runTask(keychain->read(storage_keys::refreshToken)));
    EXPECT_TRUE(runTask(keychain->read(storage_keys::idToken)));
    EXPECT_EQ(apiStatus(token->token), 200);
  }
}
