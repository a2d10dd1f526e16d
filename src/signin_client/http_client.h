#pragma once
// The HTTP client of the sign-in side: a base address, request interceptors, optional redirect following and a
// time-out. Requests and answers are whole byte arrays. UI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;

  void setHeader(const QByteArray& name, const QByteArray& value);
  QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QUrl url;

  QByteArray header(const QByteArray& name) const;
  QList<QByteArray> headerValues(const QByteArray& name) const;
};

// A request that did not end in a 2xx answer. The text names the kind and the status, never the body.
class HttpClientException : public std::runtime_error {
 public:
  enum class Kind { connection, timeout, tls, status, redirect };
  HttpClientException(Kind kind, int status, HttpResponse response, const QString& detail);
  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const HttpResponse& response() const { return response_; }

 private:
  Kind kind_;
  int status_;
  HttpResponse response_;
};

class HttpClient {
 public:
  struct Interceptor {
    std::function<void(HttpRequest&)> onRequest;
    std::function<void(const HttpRequest&, const HttpResponse&)> onResponse;
  };

  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Relative request addresses are resolved against it.
  void setBaseUrl(const QUrl& url) { baseUrl_ = url; }
  const QUrl& baseUrl() const { return baseUrl_; }
  void setFollowRedirects(bool follow) { followRedirects_ = follow; }
  bool followRedirects() const { return followRedirects_; }
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

  QUrl resolve(const QUrl& url) const { return url.isRelative() ? baseUrl_.resolved(url) : url; }

  int addInterceptor(Interceptor interceptor);
  void removeInterceptor(int id);
  size_t interceptorCount() const { return interceptors_.size(); }

  // Fails with HttpClientException unless the answer is 2xx (or 3xx with redirect following off: then a
  // `redirect` failure that carries the answer).
  QCoro::Task<HttpResponse> send(HttpRequest request);
  QCoro::Task<HttpResponse> get(const QUrl& url, const QUrlQuery& query = {});
  QCoro::Task<HttpResponse> postForm(const QUrl& url, const QUrlQuery& form,
                                     QList<std::pair<QByteArray, QByteArray>> headers = {});
  QCoro::Task<HttpResponse> sendJson(const QByteArray& method, const QUrl& url, const QByteArray& json);

  // Test-only: an extra certificate authority that every client trusts besides the system's ones.
  static void trustAuthorityForTests(const QList<QSslCertificate>& authorities);
  // The default time-out of new clients.
  static void setDefaultTimeoutMs(int ms);

 private:
  QUrl baseUrl_;
  bool followRedirects_ = true;
  int timeoutMs_;
  std::map<int, Interceptor> interceptors_;
  int nextInterceptor_ = 0;
  std::unique_ptr<QNetworkAccessManager> nam_;
};
