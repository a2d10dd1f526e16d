#include "platform/url_opener.h"

#include <QDesktopServices>

#include "utils/log.h"

namespace {
UrlOpener::Backend& backend() {
  static UrlOpener::Backend b = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return b;
}
}  // namespace

bool UrlOpener::isAllowed(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool UrlOpener::open(const QUrl& url) {
  if (!isAllowed(url)) {
    tenvo::log(QStringLiteral("url: refused to open an address with scheme \"%1\"").arg(url.scheme()));
    return false;
  }
  return backend()(url);
}

void UrlOpener::setBackend(Backend b) {
  backend() = b ? std::move(b) : Backend([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}
