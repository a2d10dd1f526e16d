#include "signin_client/http_client.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QSslConfiguration>

namespace {
QList<QSslCertificate>& extraAuthorities() {
  static QList<QSslCertificate> certs;
  return certs;
}
int& defaultTimeout() {
  static int ms = 15000;
  return ms;
}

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
  }
  return "failed";
}
}  // namespace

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

HttpClientException::HttpClientException(Kind kind, int status, HttpResponse response, const QString& detail)
    : std::runtime_error(QStringLiteral("HTTP request %1%2%3")
                             .arg(QLatin1String(kindName(kind)),
                                  status ? QStringLiteral(" (status %1)").arg(status) : QString(),
                                  detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)
                             .toStdString()),
      kind_(kind),
      status_(status),
      response_(std::move(response)) {}

HttpClient::HttpClient() : timeoutMs_(defaultTimeout()), nam_(std::make_unique<QNetworkAccessManager>()) {}
HttpClient::~HttpClient() = default;

int HttpClient::addInterceptor(Interceptor interceptor) {
  const int id = nextInterceptor_++;
  interceptors_.emplace(id, std::move(interceptor));
  return id;
}

void HttpClient::removeInterceptor(int id) { interceptors_.erase(id); }

void HttpClient::trustAuthorityForTests(const QList<QSslCertificate>& authorities) { extraAuthorities() = authorities; }

void HttpClient::setDefaultTimeoutMs(int ms) { defaultTimeout() = ms; }

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
  // copies: an interceptor may remove itself while the request runs
  const auto interceptors = interceptors_;
  for (const auto& [id, i] : interceptors) {
    if (i.onRequest) i.onRequest(request);
  }
  request.url = resolve(request.url);

  QNetworkRequest nr(request.url);
  for (const auto& [k, v] : request.headers) nr.setRawHeader(k, v);
  nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                  followRedirects_ ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
  nr.setTransferTimeout(timeoutMs_);
  // cookies only through an interceptor's own jar
  nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (!extraAuthorities().isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(extraAuthorities());
    nr.setSslConfiguration(ssl);
  }

  // a HEAD sent as a custom verb would wait for the body its Content-Length announces
  std::unique_ptr<QNetworkReply> reply(
      request.method == "HEAD" ? nam_->head(nr) : nam_->sendCustomRequest(nr, request.method, request.body));
  co_await qCoro(reply.get()).waitForFinished();

  HttpResponse response;
  response.url = reply->url();
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  for (const auto& pair : reply->rawHeaderPairs()) response.headers.append({pair.first, pair.second});
  response.body = reply->readAll();
  for (const auto& [id, i] : interceptors) {
    if (i.onResponse && interceptors_.count(id)) i.onResponse(request, response);
  }

  if (response.status >= 300 && response.status < 400 && !followRedirects_) {
    throw HttpClientException(HttpClientException::Kind::redirect, response.status, std::move(response), {});
  }
  const auto error = reply->error();
  if (response.status == 0 || (error != QNetworkReply::NoError && response.status < 300)) {
    throw HttpClientException(kindOf(error), 0, std::move(response), reply->errorString());
  }
  if (response.status < 200 || response.status > 299) {
    const int status = response.status;
    throw HttpClientException(HttpClientException::Kind::status, status, std::move(response), {});
  }
  co_return response;
}

QCoro::Task<HttpResponse> HttpClient::get(const QUrl& url, const QUrlQuery& query) {
  HttpRequest r;
  r.url = url;
  if (!query.isEmpty()) {
    QUrlQuery q(r.url);
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) q.addQueryItem(k, v);
    r.url.setQuery(q);
  }
  return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::postForm(const QUrl& url, const QUrlQuery& form,
                                               QList<std::pair<QByteArray, QByteArray>> headers) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.headers = std::move(headers);
  r.setHeader("Content-Type", "application/x-www-form-urlencoded");
  // '+' and '&' in values must not survive unencoded
  QByteArray body;
  for (const auto& [k, v] : form.queryItems(QUrl::FullyDecoded)) {
    if (!body.isEmpty()) body += '&';
    body += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
  }
  r.body = body;
  return send(std::move(r));
}

QCoro::Task<HttpResponse> HttpClient::sendJson(const QByteArray& method, const QUrl& url, const QByteArray& json) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  if (!json.isNull()) {
    r.setHeader("Content-Type", "application/json");
    r.body = json;
  }
  return send(std::move(r));
}
