/*
 * Sends HTTP requests through one QNetworkAccessManager and turns answers outside 2xx into
 * HttpClientException. get, postForm and sendJson build a request for send(), which runs the
 * interceptors, resolves the address and follows redirects itself, with one sendOnce per hop. A
 * single deadline spans all hops of a send. sendOnce reads the body under a size cap and aborts
 * the reply when the cap, the deadline or a Cancellation is hit.
 */
#include "signin_client/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

namespace {
// Shared by all clients in the process. While it is empty, requests keep Qt's default TLS
// configuration.
QList<QSslCertificate>& extraAuthorities() {
  static QList<QSslCertificate> certs;
  return certs;
}
constexpr int kDefaultTimeoutMs = 15000;

// Names match in any case and the first hit wins. A missing header and an empty one look the same
// to the caller.
QByteArray findHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
  for (const auto& [k, v] : headers) {
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

HttpClientException::Kind kindOf(QNetworkReply::NetworkError e) {
  switch (e) {
    case QNetworkReply::SslHandshakeFailedError:
      return HttpClientException::Kind::tls;
    case QNetworkReply::TimeoutError:
    // Qt can report its own transfer timeout as a cancelled operation. Aborts made by this client
    // never get here, because sendOnce sorts them out first.
    case QNetworkReply::OperationCanceledError:
      return HttpClientException::Kind::timeout;
    default:
      return HttpClientException::Kind::connection;
  }
}

const char* kindName(HttpClientException::Kind k) {
  switch (k) {
    case HttpClientException::Kind::connection:
      return "no connection";
    case HttpClientException::Kind::timeout:
      return "timed out";
    case HttpClientException::Kind::tls:
      return "TLS handshake failed";
    case HttpClientException::Kind::status:
      return "bad status";
    case HttpClientException::Kind::redirect:
      return "redirect not followed";
    case HttpClientException::Kind::offOrigin:
      return "redirect to another origin refused";
    case HttpClientException::Kind::tooLarge:
      return "answer too large";
    case HttpClientException::Kind::cancelled:
      return "cancelled";
  }
  return "failed";
}
}  // namespace

void Cancellation::cancel() {
  // Set before the listeners run, so a request that one of them starts with this object is refused
  // at once.
  cancelled_ = true;
  // copies: a listener removes itself when its request ends
  const auto listeners = listeners_;
  for (const auto& [id, f] : listeners) {
    // A listener may have removed another one, whose captures can be gone by now, so each is
    // looked up again before its call.
    if (listeners_.count(id)) f();
  }
}

int Cancellation::onCancel(std::function<void()> f) {
  const int id = next_++;
  listeners_.emplace(id, std::move(f));
  return id;
}

// A missing port counts as the scheme's default, so https without a port equals https on 443. A
// different scheme is a different origin, and an address without a scheme matches nothing.
bool sameOrigin(const QUrl& a, const QUrl& b) {
  const auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("http") ? 80 : 443; };
  return !a.scheme().isEmpty() && a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(defaultPort(a)) == b.port(defaultPort(b));
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& [k, v] : headers) {
    if (k.compare(name, Qt::CaseInsensitive) == 0) {
      v = value;
      return;
    }
  }
  headers.append({name, value});
}

QByteArray HttpRequest::header(const QByteArray& name) const { return findHeader(headers, name); }
QByteArray HttpResponse::header(const QByteArray& name) const { return findHeader(headers, name); }

QList<QByteArray> HttpResponse::headerValues(const QByteArray& name) const {
  QList<QByteArray> out;
  for (const auto& [k, v] : headers) {
    if (k.compare(name, Qt::CaseInsensitive) == 0) out.append(v);
  }
  return out;
}

// Gives for example "HTTP request bad status (status 404)" or "HTTP request timed out: deadline
// passed". All three parts go into one arg() call, so a percent sign in the detail is not taken
// for a placeholder.
HttpClientException::HttpClientException(Kind kind, int status, HttpResponse response, const QString& detail)
    : std::runtime_error(QStringLiteral("HTTP request %1%2%3")
                             .arg(QLatin1String(kindName(kind)),
                                  status ? QStringLiteral(" (status %1)").arg(status) : QString(),
                                  detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)
                             .toStdString()),
      kind_(kind),
      status_(status),
      response_(std::move(response)) {}

HttpClient::HttpClient() : timeoutMs_(kDefaultTimeoutMs), nam_(std::make_unique<QNetworkAccessManager>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::addInterceptor(Interceptor interceptor) {
  const int id = nextInterceptor_++;
  interceptors_.emplace(id, std::move(interceptor));
  return id;
}

void HttpClient::removeInterceptor(int id) { interceptors_.erase(id); }

void HttpClient::trustAuthorityForTests(const QList<QSslCertificate>& authorities) { extraAuthorities() = authorities; }

// Both parameters are references held across a wait, so the caller must keep them alive until the
// task ends, as send() does by awaiting it in place.
QCoro::Task<HttpResponse> HttpClient::sendOnce(const HttpRequest& request, const QDeadlineTimer& deadline) {
  if (request.cancel && request.cancel->cancelled()) {
    throw HttpClientException(HttpClientException::Kind::cancelled, 0, {}, QStringLiteral("cancelled"));
  }
  // A hop that would start after the deadline fails without opening a connection.
  if (deadline.hasExpired()) {
    throw HttpClientException(HttpClientException::Kind::timeout, 0, {}, QStringLiteral("deadline passed"));
  }
  QNetworkRequest nr(request.url);
  for (const auto& [k, v] : request.headers) nr.setRawHeader(k, v);
  // redirects are followed by send(), which checks each target first
  nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // This limits only silence on the connection. A slow but steady answer is stopped by the timer
  // below.
  nr.setTransferTimeout(timeoutMs_);
  // cookies only through an interceptor's own jar
  nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (!extraAuthorities().isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Added to the default authorities, not put in their place.
    ssl.addCaCertificates(extraAuthorities());
    nr.setSslConfiguration(ssl);
  }

  // a HEAD sent as a custom verb would wait for the body its Content-Length announces
  std::unique_ptr<QNetworkReply> reply(
      request.method == "HEAD" ? nam_->head(nr) : nam_->sendCustomRequest(nr, request.method, request.body));
  QNetworkReply* const r = reply.get();
  enum class Stop { none, tooLarge, timedOut, cancelled } stop = Stop::none;
  // The first reason wins. Signals raised by the abort itself, or a later trigger, cannot change
  // which failure is reported.
  const auto abortFor = [r, &stop](Stop why) {
    if (stop != Stop::none) return;
    stop = why;
    r->abort();
  };
  QByteArray body;
  const qint64 cap = request.maxBytes;
  // the body is read as it comes, never past the cap
  const auto take = [r, &body, cap, &abortFor] {
    // Asks for one byte more than allowed, to tell a full answer from an oversized one. With a cap
    // of 10 and 8 bytes held it reads up to 3: 10 in total pass, 11 abort.
    body += r->read(cap + 1 - body.size());
    if (body.size() > cap) abortFor(Stop::tooLarge);
  };
  // An announced length over the cap ends the request before its body is read.
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, cap, &abortFor] {
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) abortFor(Stop::tooLarge);
  });
  QObject::connect(r, &QIODevice::readyRead, r, take);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, r, [&abortFor] { abortFor(Stop::timedOut); });
  // Only what earlier hops left over: after 4 of 15 seconds, this hop gets 11.
  timer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
  int cancelId = -1;
  Cancellation* const cancel = request.cancel;
  if (cancel) cancelId = cancel->onCancel([&abortFor] { abortFor(Stop::cancelled); });
  // The listener refers to locals of this call, so it must be removed on every way out, exceptions
  // included. Being declared last, this object is destroyed before them.
  struct Unhook {
    Cancellation* c;
    int id;
    ~Unhook() {
      if (c) c->removeOnCancel(id);
    }
  } unhook{cancel, cancelId};

  co_await qCoro(r).waitForFinished();
  timer.stop();
  // Picks up bytes that arrived after the last readyRead. It can still find the answer too large,
  // so it has to come before the switch.
  if (stop == Stop::none) take();

  HttpResponse response;
  response.url = r->url();
  response.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  for (const auto& pair : r->rawHeaderPairs()) response.headers.append({pair.first, pair.second});
  // Checked before the reply's own error: after an abort that reads as a cancelled operation,
  // which kindOf would call a timeout in every case.
  switch (stop) {
    case Stop::tooLarge:
      throw HttpClientException(HttpClientException::Kind::tooLarge, response.status, {},
                                QStringLiteral("the answer is over %1 bytes").arg(cap));
    case Stop::timedOut:
      throw HttpClientException(HttpClientException::Kind::timeout, 0, {}, QStringLiteral("deadline passed"));
    case Stop::cancelled:
      throw HttpClientException(HttpClientException::Kind::cancelled, 0, {}, QStringLiteral("cancelled"));
    case Stop::none:
      break;
  }
  response.body = std::move(body);
  const auto error = r->error();
  // Status 0 means no HTTP answer came. An error below 300 means the transfer broke after a good
  // status line. Qt also sets an error for 4xx and 5xx, but those are left to send(), which judges
  // them by status.
  if (response.status == 0 || (error != QNetworkReply::NoError && response.status < 300)) {
    throw HttpClientException(kindOf(error), 0, std::move(response), r->errorString());
  }
  co_return response;
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  // copies: an interceptor may remove itself while the request runs
  const auto interceptors = interceptors_;
  for (const auto& [id, i] : interceptors) {
    if (i.onRequest) i.onRequest(request);
  }
  request.url = resolve(request.url);
  const bool follow = request.followRedirects.value_or(followRedirects_);
  // Made once, outside the loop, so a chain of redirects cannot extend the total time.
  const QDeadlineTimer deadline(timeoutMs_);

  for (int hop = 0;; ++hop) {
    HttpResponse response = co_await sendOnce(request, deadline);
    // Runs for each hop, so cookies set by a redirect are seen too. An interceptor removed during
    // the wait is skipped, as its captures may no longer exist.
    for (const auto& [id, i] : interceptors) {
      if (i.onResponse && interceptors_.count(id)) i.onResponse(request, response);
    }
    if (response.status >= 300 && response.status < 400) {
      // Copied first, because the response is moved into the exception in the same call.
      const int status = response.status;
      if (!follow) throw HttpClientException(HttpClientException::Kind::redirect, status, std::move(response), {});
      const QByteArray location = response.header("location");
      const QUrl target = request.url.resolved(QUrl(QString::fromUtf8(location)));
      // Hops count from 0, so exactly kMaxRedirects redirects are followed. If that were 5, hops 0
      // to 4 would go on and a sixth redirect would throw.
      if (location.isEmpty() || !target.isValid() || hop == kMaxRedirects) {
        throw HttpClientException(HttpClientException::Kind::redirect, status, std::move(response),
                                  QStringLiteral("not followed"));
      }
      // the request's headers, body and any token in them stay with its origin
      if (!sameOrigin(target, request.url)) {
        // Leaving the origin needs the request's consent and an https target. As the scheme is
        // part of the origin, a step from https down to http on the same host is refused here.
        if (!request.crossOriginRedirects || target.scheme() != QLatin1String("https")) {
          throw HttpClientException(HttpClientException::Kind::offOrigin, status, {},
                                    QStringLiteral("a redirect to another origin was refused"));
        }
        request.headers.clear();
      }
      // After 301, 302 or 303 a POST, PUT or PATCH goes on as a GET without its body, and the
      // header describing that body goes too. 307 and 308 keep method and body.
      if (status != 307 && status != 308 && request.method != "GET" && request.method != "HEAD") {
        request.method = "GET";
        request.body.clear();
        request.headers.removeIf(
            [](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
      }
      request.url = target;
      continue;
    }
    if (response.status < 200 || response.status > 299) {
      const int status = response.status;
      throw HttpClientException(HttpClientException::Kind::status, status, std::move(response), {});
    }
    co_return response;
  }
}

// Not a coroutine itself: the request is moved into send()'s task, so url and query may be
// temporaries. `cancel` is kept as a pointer and must outlive the request.
QCoro::Task<HttpResponse> HttpClient::get(const QUrl& url, const QUrlQuery& query, Cancellation* cancel) {
  HttpRequest r;
  r.url = url;
  r.cancel = cancel;
  if (!query.isEmpty()) {
    // Starts from the address's own query, so parameters already in it are kept.
    QUrlQuery q(r.url);
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) q.addQueryItem(k, v);
    r.url.setQuery(q);
  }
  return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::postForm(const QUrl& url, const QUrlQuery& form,
                                               QList<std::pair<QByteArray, QByteArray>> headers, Cancellation* cancel) {
  HttpRequest r;
  r.method = "POST";
  r.cancel = cancel;
  r.url = url;
  r.headers = std::move(headers);
  // Replaces a Content-Type the caller may have passed, since the body is always form-encoded.
  r.setHeader("Content-Type", "application/x-www-form-urlencoded");
  // '+' and '&' in values must not survive unencoded
  QByteArray body;
  for (const auto& [k, v] : form.queryItems(QUrl::FullyDecoded)) {
    if (!body.isEmpty()) body += '&';
    // The value a+b&c becomes a%2Bb%26c, and a space becomes %20.
    body += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
  }
  r.body = body;
  return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::sendJson(const QByteArray& method, const QUrl& url, const QByteArray& json,
                                               Cancellation* cancel) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.cancel = cancel;
  // Null and empty differ here. A default QByteArray() sends no body and no Content-Type, as the
  // submit and consent steps do, while an empty but non-null one still declares JSON.
  if (!json.isNull()) {
    r.setHeader("Content-Type", "application/json");
    r.body = json;
  }
  return send(std::move(r));
}
