#pragma once
// The identity service of the sign-in tests: the Node fixture in provider/, started at the first need on a
// loopback HTTPS port with a certificate authority made for the run, stopped when the test program ends.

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
  // Starts the service on first use; fails the calling test when it cannot.
  static TestProvider& get();
  static void stop();

  QString origin() const { return origin_; }
  QString clientId() const { return QStringLiteral("tenvoTestClient000001"); }
  LogtoConfig config() const;

  // Test control of the fixture (plain HTTP client calls, blocking).
  QJsonObject control(const QString& path, const QJsonObject& body = {}, bool post = true);
  void reset();
  QJsonObject stats() { return control(QStringLiteral("/test/stats"), {}, false); }
  QString forge(const QString& kind, const QString& nonce = {});
  // the run's folder: the test authority and the server's certificate and key
  QString runDir() const;

 private:
  TestProvider() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
  QString origin_;
};

// The hostile identity service of the tests (hostile/hostile.mjs): one case per route prefix, beside an
// "away" origin and a plain-HTTP one that record what reaches them. Started at the first need with the
// certificate of the test provider's run, stopped when the test program ends.
class HostileService {
 public:
  static HostileService& get();
  static void stop();

  // The configuration of a client signing in against `kase`.
  LogtoConfig config(const QString& kase) const;
  QString home() const { return home_; }
  QString away() const { return away_; }
  QString plain() const { return plain_; }
  // What reached the away and plain ports since the last reset.
  QJsonArray seen();
  void reset();

 private:
  HostileService() = default;
  struct Impl;
  std::shared_ptr<Impl> impl_;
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
