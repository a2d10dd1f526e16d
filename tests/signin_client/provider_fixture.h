#pragma once
// The identity service of the sign-in tests: the Node fixture in provider/ on a loopback HTTPS port, with a
// certificate authority made for the run (services.sh). The run's services are shared by every test
// program; one run by hand starts its own at the first need.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "signin_client/http_client.h"
#include "signin_client/interfaces.h"

class TestProvider {
 public:
  // Finds or starts the service on first use; fails the calling test when it cannot.
  static TestProvider& get();

  QString origin() const { return origin_; }
  QString clientId() const { return QStringLiteral("tenvoTestClient000001"); }
  LogtoConfig config() const;
  // The same client at an address where nothing answers.
  LogtoConfig unreachableConfig() const;

  // Test control of the fixture (plain HTTP client calls, blocking).
  QJsonObject control(const QString& path, const QJsonObject& body = {}, bool post = true);
  void reset();
  QJsonObject stats() { return control(QStringLiteral("/test/stats"), {}, false); }
  QString forge(const QString& kind, const QString& nonce = {});
  // the run's folder: the test authority and the server's certificate and key
  QString runDir() const { return runDir_; }

 private:
  TestProvider() = default;
  QString origin_;
  QString runDir_;
};

// The hostile identity service of the tests (hostile/hostile.mjs): one case per route prefix, beside an
// "away" origin and a plain-HTTP one that record what reaches them, with the certificate of the test
// provider's run.
class HostileService {
 public:
  static HostileService& get();

  // The configuration of a client signing in against `kase`.
  LogtoConfig config(const QString& kase) const;
  QString home() const { return home_; }
  QString away() const { return away_; }
  QString plain() const { return plain_; }
  // What reached the away and plain ports since the last reset.
  QJsonArray seen();
  // How each avatar answer (/avatar/<kind>.png) ended: "kind", "sent" bytes and "ms" until the client left.
  QJsonArray avatars();
  void reset();

 private:
  HostileService() = default;
  QString home_, away_, plain_;
};

// A small browser of the tests: follows redirects with a cookie jar, fills the service's forms with the given
// user name and password, and stops at the first address of the callback scheme, which it answers.
class TestBrowser {
 public:
  TestBrowser(QString username, QString password) : username_(std::move(username)), password_(std::move(password)) {}
  QCoro::Task<QString> open(QUrl url, QString callbackScheme);
  int pagesSeen() const { return pages_; }

 private:
  QString username_;
  QString password_;
  int pages_ = 0;
};
