#pragma once
// The HTTP client of the sign-in side: a base address, request interceptors, redirects followed only within
// the request's origin, a size cap on every answer and one deadline for the whole request. Requests and
// answers are whole byte arrays. UI thread only.

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

// Cancels the requests that carry it; a request sent after cancel() fails at once.
class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  void cancel();
  bool cancelled() const { return cancelled_; }
  // Starts over for the next piece of work.
  void reset() { cancelled_ = false; }
  int onCancel(std::function<void()> f);
  void removeOnCancel(int id) { listeners_.erase(id); }

 private:
  bool cancelled_ = false;
  std::map<int, std::function<void()>> listeners_;
  int next_ = 0;
};

struct HttpRequest {
  static constexpr qint64 kDefaultMaxBytes = 1 << 20;

  QByteArray method = "GET";
  QUrl url;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // none: the client's setting; a redirect to another origin is refused unless the next is set
  std::optional<bool> followRedirects;
  // for a request that carries nothing of the user's (a picture): redirects to other https origins are followed,
  // without the request's headers
  bool crossOriginRedirects = false;
  // a longer answer is aborted as `tooLarge`
  qint64 maxBytes = kDefaultMaxBytes;
  Cancellation* cancel = nullptr;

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
  // offOrigin: a redirect to another origin; tooLarge: the answer passed the request's cap
  enum class Kind { connection, timeout, tls, status, redirect, offOrigin, tooLarge, cancelled };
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
  void setFollowRedirects(bool follow) { followRedirects_ = follow; }
  bool followRedirects() const { return followRedirects_; }
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }

  QUrl resolve(const QUrl& url) const { return url.isRelative() ? baseUrl_.resolved(url) : url; }

  int addInterceptor(Interceptor interceptor);
  void removeInterceptor(int id);
  size_t interceptorCount() const { return interceptors_.size(); }

  int timeoutMs() const { return timeoutMs_; }

  // Fails with HttpClientException unless the answer is 2xx (or 3xx with redirect following off: then a
  // `redirect` failure that carries the answer). Redirects are followed within the origin only, at most
  // kMaxRedirects of them; 301/302/303 turn a POST into a GET without its body. The time-out covers the
  // whole request with its redirects.
  static constexpr int kMaxRedirects = 5;
  QCoro::Task<HttpResponse> send(HttpRequest request);
  QCoro::Task<HttpResponse> get(const QUrl& url, const QUrlQuery& query = {}, Cancellation* cancel = nullptr);
  QCoro::Task<HttpResponse> postForm(const QUrl& url, const QUrlQuery& form,
                                     QList<std::pair<QByteArray, QByteArray>> headers = {},
                                     Cancellation* cancel = nullptr);
  QCoro::Task<HttpResponse> sendJson(const QByteArray& method, const QUrl& url, const QByteArray& json,
                                     Cancellation* cancel = nullptr);

  // Test-only: an extra certificate authority that every client trusts besides the system's ones.
  static void trustAuthorityForTests(const QList<QSslCertificate>& authorities);

 private:
  QUrl baseUrl_;
  bool followRedirects_ = true;
  QCoro::Task<HttpResponse> sendOnce(const HttpRequest& request, const QDeadlineTimer& deadline);

  int timeoutMs_;
  std::map<int, Interceptor> interceptors_;
  int nextInterceptor_ = 0;
  std::unique_ptr<QNetworkAccessManager> nam_;
};

// Scheme, host and port (the scheme's default port when none is written).
bool sameOrigin(const QUrl& a, const QUrl& b);
