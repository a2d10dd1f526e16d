/*
 * Connects the test programs to their identity services and plays the user's browser. Services
 * finds the run's folder or starts one with services.sh, then reads the addresses from web.env;
 * TestProvider and HostileService are each built once from those and steer their servers by short
 * blocking requests. The provider has to be set up first, because it registers the test authority
 * that the HTTPS connections rely on. TestBrowser goes from a sign-in address through redirects
 * and forms until it meets the callback scheme.
 */
#include "provider_fixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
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

namespace {
// The folder of the services (services.sh) and what its web.env says: the run's, started once by the
// tests' fixture and named by TENVO_SIGNIN_SERVICES, or else one this program starts at the first need,
// whose services end with it.
class Services {
 public:
  // When the constructor throws, the pointer stays empty and the next call tries again.
  static Services& get() {
    auto& s = instance();
    if (!s) s.reset(new Services);
    return *s;
  }
  static void stopOwn() { instance().reset(); }

  QString dir() const { return dir_; }
  QString value(const char* key) const {
    const QString v = values_.value(QLatin1String(key));
    // A missing key and an empty value are treated alike, so an incomplete web.env is reported
    // here by key and not later as a bad address.
    if (v.isEmpty()) throw std::runtime_error(std::string("the sign-in services name no ") + key);
    return v;
  }

  // The body runs before the members are destroyed, so the temporary folder still exists while the
  // script stops the services. Services named by the variable are left running for the other test
  // programs.
  ~Services() {
    if (own_) script({QStringLiteral("stop"), dir_});
  }

 private:
  Services() {
    dir_ = qEnvironmentVariable("TENVO_SIGNIN_SERVICES");
    if (dir_.isEmpty()) {
      own_ = std::make_unique<QTemporaryDir>();
      dir_ = own_->filePath(QStringLiteral("services"));
      script({QStringLiteral("web"), dir_, QStringLiteral(TENVO_PROVIDER_MODULES),
              QString::number(QCoreApplication::applicationPid())});
    }
    QFile env(dir_ + QStringLiteral("/web.env"));
    if (!env.open(QIODevice::ReadOnly)) {
      throw std::runtime_error("the sign-in services are not running: no " + env.fileName().toStdString());
    }
    for (const QByteArray& line : env.readAll().split('\n')) {
      // Only the first = splits, so a=b=c gives the key a with the value b=c. Lines without = or
      // with nothing before it are skipped.
      const qsizetype eq = line.indexOf('=');
      if (eq > 0) values_.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
  }

  static std::unique_ptr<Services>& instance() {
    static std::unique_ptr<Services> s;
    return s;
  }

  static void script(const QStringList& args) {
    // waitForFinished is also false when the script could not be started, so a failed start, a
    // timeout, a crash and a nonzero exit code all end in the same exception.
    QProcess p;
    p.start(QStringLiteral(TENVO_PROVIDER_DIR "/../services.sh"), args);
    // loading the identity service's packages can take long on a busy machine
    if (!p.waitForFinished(150000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
      throw std::runtime_error("services.sh " + args.front().toStdString() +
                               " failed: " + p.readAllStandardError().toStdString());
    }
  }

  QString dir_;
  std::unique_ptr<QTemporaryDir> own_;
  QHash<QString, QString> values_;
};

class StopAtExit : public ::testing::Environment {
 public:
  // GoogleTest calls this after the last test, inside RUN_ALL_TESTS, so the stop script runs
  // before static objects are destroyed.
  void TearDown() override { Services::stopOwn(); }
};
// The static initialiser registers the environment before main; GoogleTest then owns and deletes
// the object.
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
  // If the lambda throws, the static counts as not initialised and the next test tries again. The
  // object is not deleted, so references to it stay valid to the end of the program.
  static TestProvider* provider = [] {
    Services& services = Services::get();
    auto* p = new TestProvider;
    p->origin_ = services.value("provider");
    p->runDir_ = services.dir();
    HttpClient::trustAuthorityForTests(QSslCertificate::fromPath(p->runDir_ + QStringLiteral("/ca.pem")));
    return p;
  }();
  return *provider;
}

LogtoConfig TestProvider::unreachableConfig() const {
  LogtoConfig c = config();
  c.endpoint = QStringLiteral("https://127.0.0.1:1");
  // The resource moves with the endpoint, because config() has set both to the provider's origin.
  c.resources = {c.endpoint};
  return c;
}

HostileService& HostileService::get() {
  static HostileService* hostile = [] {
    // Called for its effect: it registers the authority of the run, whose certificate the hostile
    // service uses too.
    TestProvider::get();
    Services& services = Services::get();
    auto* h = new HostileService;
    h->home_ = services.value("hostile_home");
    h->away_ = services.value("hostile_away");
    h->plain_ = services.value("hostile_plain");
    return h;
  }();
  return *hostile;
}

LogtoConfig HostileService::config(const QString& kase) const {
  LogtoConfig c;
  // The case is the first path segment, so all cases share one origin and the resource is the same
  // for each.
  c.endpoint = home_ + QLatin1Char('/') + kase;
  c.appId = TestProvider::get().clientId();
  c.resources = {home_};
  return c;
}

// An answer that is not JSON or has no such member gives an empty array, just like a service that
// has recorded nothing.
QJsonArray HostileService::seen() {
  return QJsonDocument::fromJson(blockingRequest("GET", QUrl(home_ + QStringLiteral("/stats")), {}))
      .object()
      .value(QLatin1String("seen"))
      .toArray();
}

QJsonArray HostileService::avatars() {
  return QJsonDocument::fromJson(blockingRequest("GET", QUrl(home_ + QStringLiteral("/stats")), {}))
      .object()
      .value(QLatin1String("avatars"))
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
  // A POST without a given body still sends {}, which is not empty, so the request carries the
  // JSON content type. A GET drops the body.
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
  // Redirects are followed by hand, since each hop needs its own cookies and the last one leads to
  // a scheme that is to be returned, not requested.
  client.setFollowRedirects(false);
  QNetworkCookieJar jar;
  HttpRequest request;
  request.url = url;
  for (int hop = 0; hop < 20; ++hop) {
    // Tested before sending. Redirects and forms count alike, so with 20 rounds the callback has
    // to turn up after at most 19 requests.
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
      // With following switched off the client reports a redirect as an exception that carries the
      // response; other failures go on to the caller.
      if (e.kind() != HttpClientException::Kind::redirect) throw;
      response = e.response();
    }
    for (const auto& v : response.headerValues("Set-Cookie"))
      jar.setCookiesFromUrl(QNetworkCookie::parseCookies(v), request.url);
    // Kept before the request is cleared, because relative Location values and form actions are
    // resolved against the page they came from.
    const QUrl base = request.url;
    // A fresh request keeps the method, body and headers of a submitted form from leaking into the
    // next hop.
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
    // The address comes out of an HTML attribute, where & is written as &amp;.
    request.url = base.resolved(QUrl(form.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"))));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    QByteArray body;
    // Names and values are decoded fully and then encoded once, so "a b" goes out as a%20b and a
    // literal + as %2B, which a form parser would otherwise read as a space.
    for (const auto& [k, v] : fields.queryItems(QUrl::FullyDecoded)) {
      body += (body.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + "=" + QUrl::toPercentEncoding(v);
    }
    request.body = body;
  }
  throw std::runtime_error("the browser went round in circles");
}
