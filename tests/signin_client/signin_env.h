/*
 * Gives each test a clean start and clients whose surroundings it controls. SetUp resets the
 * provider and the direct sign-in state and makes an empty memory store; makeClient() then joins
 * that store, the test browser and a movable clock into a client. What happens is collected in
 * states and visited for the test to examine.
 */
#pragma once
// Shared set-up of the sign-in tests that talk to the test identity service.

#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>

#include "platform/secure_store.h"
#include "provider_fixture.h"
#include "run_task.h"
#include "signin_client/direct_sign_in.h"
#include "signin_client/logto_client.h"

inline const QString kAlicePassword = QStringLiteral("correct horse battery");

class SignInEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    provider = &TestProvider::get();
    provider->reset();
    resetDirectSignInForTests();
    store = std::make_shared<MemorySecureStore>();
  }

  // A browser that signs in as alice.
  WebAuth browser(QString user = QStringLiteral("alice"), QString password = kAlicePassword) {
    // The lambda refers to this fixture and its coroutine reads the captures from the closure, so
    // both must outlive a running sign-in.
    return [user, password, this](QUrl url, QString scheme, bool) -> QCoro::Task<QString> {
      TestBrowser b(user, password);
      const QString back = co_await b.open(url, scheme);
      visited.append(back);
      co_return back;
    };
  }

  LogtoClientOptions options(WebAuth auth = {}) {
    LogtoClientOptions o;
    o.store = store;
    o.webAuth = auth ? std::move(auth) : browser();
    o.cancelWebAuth = [] {};
    // The offset is read at each call, so setting clockOffset to 3600 puts an existing client one
    // hour ahead.
    o.nowUtc = [this] { return QDateTime::currentDateTimeUtc().addSecs(clockOffset); };
    o.warmUp = false;
    return o;
  }

  std::unique_ptr<LogtoClient> makeClient(WebAuth auth = {}) {
    auto c = std::make_unique<LogtoClient>(provider->config(), http, options(std::move(auth)));
    c->onStateChange = [this](LogtoClientState s) { states.push_back(s); };
    return c;
  }

  // A counter that the service does not report reads as 0.
  int stat(const char* key) { return provider->stats().value(QLatin1String(key)).toInt(); }

  TestProvider* provider = nullptr;
  std::shared_ptr<MemorySecureStore> store;
  HttpClient http;
  qint64 clockOffset = 0;
  std::vector<LogtoClientState> states;
  QStringList visited;
};
