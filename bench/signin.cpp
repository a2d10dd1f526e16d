// Sign-in against the local identity service of the tests: a whole browser sign-in, a whole direct
// sign-in with user name and password, and an access token answered from the cache.
#include <benchmark/benchmark.h>

#include <QDateTime>

#include "platform/secure_store.h"
#include "provider_fixture.h"
#include "run_task.h"
#include "signin_client/direct_sign_in.h"
#include "signin_client/logto_client.h"

namespace {
const QString kUser = QStringLiteral("alice");
const QString kPassword = QStringLiteral("correct horse battery");

// Each call makes a new store, so a client never finds what an earlier iteration saved and has to
// sign in from scratch.
LogtoClientOptions clientOptions() {
  LogtoClientOptions o;
  o.store = std::make_shared<MemorySecureStore>();
  // The lambda captures nothing and takes its arguments by value, so the suspended coroutine holds
  // all it needs in its own frame, the browser included.
  o.webAuth = [](QUrl url, QString scheme, bool) -> QCoro::Task<QString> {
    TestBrowser browser(kUser, kPassword);
    const QString back = co_await browser.open(url, scheme);
    co_return back;
  };
  o.cancelWebAuth = [] {};
  o.warmUp = false;
  return o;
}

void BM_BrowserSignIn(benchmark::State& state) {
  TestProvider& provider = TestProvider::get();
  HttpClient http;
  // One HttpClient serves all iterations, while the provider reset and the client's construction
  // sit inside the loop and count towards the measured time.
  for (auto _ : state) {
    provider.reset();
    LogtoClient client(provider.config(), http, clientOptions());
    runTask(client.signIn(std::nullopt, {}));
    if (client.currentState() != LogtoClientState::loginFinish) state.SkipWithError("not signed in");
  }
}
// Wall-clock time is used because CPU time would leave out the waits for the service's answers.
BENCHMARK(BM_BrowserSignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectSignIn(benchmark::State& state) {
  TestProvider& provider = TestProvider::get();
  HttpClient http;
  for (auto _ : state) {
    provider.reset();
    resetDirectSignInForTests();
    LogtoClient client(provider.config(), http, clientOptions());
    DirectSignInConfig direct;
    direct.username = kUser;
    direct.password = kPassword;
    runTask(client.signIn(direct, {}));
    if (client.currentState() != LogtoClientState::loginFinish) state.SkipWithError("not signed in");
  }
}
BENCHMARK(BM_DirectSignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The token of a signed-in client: no request may reach the service.
void BM_CachedAccessToken(benchmark::State& state) {
  TestProvider& provider = TestProvider::get();
  provider.reset();
  HttpClient http;
  LogtoClient client(provider.config(), http, clientOptions());
  runTask(client.signIn(std::nullopt, {}));
  // Called once before the interceptor is added, so that a request needed to obtain the first
  // token is neither counted nor timed.
  runTask(client.getAccessToken());
  int requests = 0;
  http.addInterceptor({[&requests](HttpRequest&) { ++requests; }, {}});
  for (auto _ : state) benchmark::DoNotOptimize(runTask(client.getAccessToken()));
  state.counters["requests"] = requests;
  // The count runs over all iterations and is checked after the loop: a single request in any of
  // them fails the benchmark, and the check adds nothing to the timing.
  if (requests != 0) state.SkipWithError("the cached token made a request");
}
BENCHMARK(BM_CachedAccessToken)->Unit(benchmark::kMicrosecond);
}  // namespace
