#include "provider_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "run_task.h"

struct TestProvider::Impl {
  QTemporaryDir dir;
  QProcess node;
  ~Impl() {
    if (node.state() != QProcess::NotRunning) {
      node.closeWriteChannel();
      if (!node.waitForFinished(3000)) {
        node.kill();
        node.waitForFinished(2000);
      }
    }
  }
};

namespace {
std::unique_ptr<TestProvider>& instance() {
  static std::unique_ptr<TestProvider> p;
  return p;
}

void openssl(const QStringList& args, const QString& cwd) {
  QProcess p;
  p.setWorkingDirectory(cwd);
  p.start(QStringLiteral("openssl"), args);
  if (!p.waitForFinished(20000) || p.exitCode() != 0) {
    throw std::runtime_error("openssl failed: " + p.readAllStandardError().toStdString());
  }
}

class StopAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    HostileService::stop();
    TestProvider::stop();
  }
};
const auto* const kStopAtExit = ::testing::AddGlobalTestEnvironment(new StopAtExit);

QByteArray blockingRequest(const QByteArray& method, const QUrl& url, const QByteArray& body) {
  HttpClient client;
  HttpRequest r;
  r.method = method;
  r.url = url;
  if (!body.isEmpty()) {
    r.setHeader("Content-Type", "application/json");
    r.body = body;
  }
  return runTask(client.send(r)).body;
}
}  // namespace

TestProvider& TestProvider::get() {
  if (instance()) return *instance();
  std::unique_ptr<TestProvider> p(new TestProvider);
  p->impl_ = std::make_shared<Impl>();
  const QString dir = p->impl_->dir.path();
  // a test authority and a server certificate for 127.0.0.1, made for this run
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ca.key",
           "-out", "ca.pem", "-days", "1", "-subj", "/CN=Tenvo test authority"},
          dir);
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "server.key", "-out",
           "server.csr", "-subj", "/CN=127.0.0.1"},
          dir);
  QFile ext(dir + QStringLiteral("/ext.cnf"));
  ext.open(QIODevice::WriteOnly);
  ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  ext.close();
  openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
           "server.pem", "-days", "1", "-extfile", "ext.cnf"},
          dir);

  // the fixture runs from the run folder, beside a link to the packages scripts/setup installed
  const QString modules = QStringLiteral(TENVO_PROVIDER_MODULES);
  if (!QFileInfo(modules + QStringLiteral("/oidc-provider")).isDir()) {
    throw std::runtime_error("the provider's packages are missing; run scripts/setup");
  }
  QFile::link(modules, dir + QStringLiteral("/node_modules"));
  QFile::copy(QStringLiteral(TENVO_PROVIDER_DIR "/server.mjs"), dir + QStringLiteral("/server.mjs"));

  QProcess& node = p->impl_->node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TENVO_TEST_CERT"), dir + QStringLiteral("/server.pem"));
  env.insert(QStringLiteral("TENVO_TEST_KEY"), dir + QStringLiteral("/server.key"));
  env.insert(QStringLiteral("TENVO_TEST_CLIENT_ID"), p->clientId());
  node.setProcessEnvironment(env);
  node.setWorkingDirectory(dir);
  node.setProcessChannelMode(QProcess::SeparateChannels);
  node.setStandardErrorFile(dir + QStringLiteral("/node.log"));
  // Loading the provider's packages can take long on a busy machine, and now and then a node never
  // reaches its listening line: wait generously, then start it once more.
  QByteArray out;
  for (int attempt = 1; !out.contains('\n'); ++attempt) {
    out.clear();
    node.start(QStringLiteral("node"), {QStringLiteral("server.mjs")});
    if (!node.waitForStarted(5000)) throw std::runtime_error("node did not start");
    QDeadlineTimer deadline(45000);
    while (!out.contains('\n') && !deadline.hasExpired() && node.state() == QProcess::Running) {
      node.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
      out += node.readAllStandardOutput();
    }
    if (out.contains('\n')) break;
    node.kill();
    node.waitForFinished(5000);
    if (attempt == 3) {
      QFile log(dir + QStringLiteral("/node.log"));
      log.open(QIODevice::ReadOnly);
      throw std::runtime_error("the provider did not come up (said \"" + out.toStdString() +
                               "\"): " + log.readAll().toStdString());
    }
  }
  const auto m = QRegularExpression(QStringLiteral("listening (\\d+)")).match(QString::fromLatin1(out));
  if (!m.hasMatch()) throw std::runtime_error("the provider said: " + out.toStdString());
  p->origin_ = QStringLiteral("https://127.0.0.1:") + m.captured(1);
  HttpClient::trustAuthorityForTests(QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem")));
  instance() = std::move(p);
  return *instance();
}

void TestProvider::stop() { instance().reset(); }

QString TestProvider::runDir() const { return impl_->dir.path(); }

struct HostileService::Impl {
  QProcess node;
  ~Impl() {
    if (node.state() != QProcess::NotRunning) {
      node.closeWriteChannel();
      if (!node.waitForFinished(3000)) {
        node.kill();
        node.waitForFinished(2000);
      }
    }
  }
};

namespace {
std::unique_ptr<HostileService>& hostileInstance() {
  static std::unique_ptr<HostileService> h;
  return h;
}
}  // namespace

HostileService& HostileService::get() {
  if (hostileInstance()) return *hostileInstance();
  // the certificate and the trusted authority of the provider's run
  TestProvider& provider = TestProvider::get();
  std::unique_ptr<HostileService> h(new HostileService);
  h->impl_ = std::make_shared<Impl>();
  QProcess& node = h->impl_->node;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TENVO_TEST_CERT"), provider.runDir() + QStringLiteral("/server.pem"));
  env.insert(QStringLiteral("TENVO_TEST_KEY"), provider.runDir() + QStringLiteral("/server.key"));
  env.insert(QStringLiteral("TENVO_TEST_CLIENT_ID"), provider.clientId());
  node.setProcessEnvironment(env);
  node.setProcessChannelMode(QProcess::SeparateChannels);
  node.setStandardErrorFile(provider.runDir() + QStringLiteral("/hostile.log"));
  node.start(QStringLiteral("node"), {QStringLiteral(TENVO_PROVIDER_DIR "/../hostile/hostile.mjs")});
  if (!node.waitForStarted(5000)) throw std::runtime_error("node did not start");
  QByteArray out;
  QDeadlineTimer deadline(30000);
  while (!out.contains('\n') && !deadline.hasExpired() && node.state() == QProcess::Running) {
    node.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    out += node.readAllStandardOutput();
  }
  const auto m = QRegularExpression(QStringLiteral("listening (\\d+) (\\d+) (\\d+)")).match(QString::fromLatin1(out));
  if (!m.hasMatch()) throw std::runtime_error("the hostile service said: " + out.toStdString());
  h->home_ = QStringLiteral("https://127.0.0.1:") + m.captured(1);
  h->away_ = QStringLiteral("https://127.0.0.1:") + m.captured(2);
  h->plain_ = QStringLiteral("http://127.0.0.1:") + m.captured(3);
  hostileInstance() = std::move(h);
  return *hostileInstance();
}

void HostileService::stop() { hostileInstance().reset(); }

LogtoConfig HostileService::config(const QString& kase) const {
  LogtoConfig c;
  c.endpoint = home_ + QLatin1Char('/') + kase;
  c.appId = TestProvider::get().clientId();
  c.resources = {home_};
  return c;
}

QJsonArray HostileService::seen() {
  return QJsonDocument::fromJson(blockingRequest("GET", QUrl(home_ + QStringLiteral("/stats")), {}))
      .object()
      .value(QLatin1String("seen"))
      .toArray();
}

void HostileService::reset() { blockingRequest("POST", QUrl(home_ + QStringLiteral("/reset")), {}); }

LogtoConfig TestProvider::config() const {
  LogtoConfig c;
  c.endpoint = origin_;
  c.appId = clientId();
  c.scopes = {QStringLiteral("custom_data"), QStringLiteral("identities")};
  c.resources = {origin_};
  return c;
}

QJsonObject TestProvider::control(const QString& path, const QJsonObject& body, bool post) {
  const QByteArray answer = blockingRequest(post ? "POST" : "GET", QUrl(origin_ + path),
                                            post ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray());
  return QJsonDocument::fromJson(answer).object();
}

void TestProvider::reset() {
  control(QStringLiteral("/test/reset"));
  control(QStringLiteral("/test/accounts"));
}

QString TestProvider::forge(const QString& kind, const QString& nonce) {
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("kind"), kind);
  if (!nonce.isEmpty()) q.addQueryItem(QStringLiteral("nonce"), nonce);
  QUrl url(origin_ + QStringLiteral("/test/forge"));
  url.setQuery(q);
  return QJsonDocument::fromJson(blockingRequest("GET", url, {})).object().value(QLatin1String("token")).toString();
}

QCoro::Task<QString> TestBrowser::open(QUrl url, QString callbackScheme) {
  HttpClient client;
  client.setFollowRedirects(false);
  QNetworkCookieJar jar;
  HttpRequest request;
  request.url = url;
  for (int hop = 0; hop < 20; ++hop) {
    if (request.url.scheme() == callbackScheme) co_return request.url.toString(QUrl::FullyEncoded);
    const auto cookies = jar.cookiesForUrl(request.url);
    QByteArray header;
    for (const auto& c : cookies)
      header += (header.isEmpty() ? "" : "; ") + c.toRawForm(QNetworkCookie::NameAndValueOnly);
    if (!header.isEmpty()) request.setHeader("Cookie", header);
    HttpResponse response;
    try {
      response = co_await client.send(request);
    } catch (const HttpClientException& e) {
      if (e.kind() != HttpClientException::Kind::redirect) throw;
      response = e.response();
    }
    for (const auto& v : response.headerValues("Set-Cookie"))
      jar.setCookiesFromUrl(QNetworkCookie::parseCookies(v), request.url);
    const QUrl base = request.url;
    request = HttpRequest{};
    if (response.status >= 300 && response.status < 400) {
      request.url = base.resolved(QUrl(QString::fromUtf8(response.header("location"))));
      continue;
    }
    // a page: fill and send its form
    ++pages_;
    const QString html = QString::fromUtf8(response.body);
    const auto form = QRegularExpression(QStringLiteral("<form[^>]*action=\"([^\"]+)\"")).match(html);
    if (!form.hasMatch()) throw std::runtime_error("the browser found no form on the page");
    QUrlQuery fields;
    QRegularExpression input(QStringLiteral("<input[^>]*name=\"([^\"]+)\"[^>]*?(?:value=\"([^\"]*)\")?[^>]*/?>"));
    for (auto it = input.globalMatch(html); it.hasNext();) {
      const auto m = it.next();
      QString value = m.captured(2);
      if (m.captured(1) == QLatin1String("username")) value = username_;
      if (m.captured(1) == QLatin1String("password")) value = password_;
      fields.addQueryItem(m.captured(1), value);
    }
    request.method = "POST";
    request.url = base.resolved(QUrl(form.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"))));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    QByteArray body;
    for (const auto& [k, v] : fields.queryItems(QUrl::FullyDecoded)) {
      body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + "=" + QUrl::toPercentEncoding(v);
    }
    request.body = body;
  }
  throw std::runtime_error("the browser went round in circles");
}
