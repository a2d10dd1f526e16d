/*
 * Builds addresses by joining fixed hosts and paths with what the build environment gives. The
 * account origin is the base of the API endpoint, so a change to it moves both; the overloads
 * without an environment use the global one.
 */
#include "utils/url_info.h"

#include "utils/env.h"
#include "utils/service_config.h"

namespace {
// Exact match: "zh_TW" or plain "zh" gets "en_US", so a page name is formed only for these two
// codes.
QString pageLangCode(const QString& langCode) {
  return langCode == QLatin1String("zh_CN") ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}
QString internationalSite() { return QStringLiteral("https://") + QLatin1String(service_config::kWebHostOversea); }
}  // namespace

QString UrlInfo::accountOrigin(const BuildEnvironment& env) {
  return QStringLiteral("https://") + QLatin1String(service_config::kAccountHostPrefix) + env.serverDomain();
}

QString UrlInfo::apiEndpoint(const BuildEnvironment& env) {
  return accountOrigin(env) + QStringLiteral("/quorvaneapi");
}

QString UrlInfo::apiEndpoint() { return apiEndpoint(ENV::instance()); }

QString UrlInfo::customRedirectUri(const BuildEnvironment& env) {
  // Every value other than internal takes the oversea host.
  const char* host =
      env.pubLocal() == PubLocal::internal ? service_config::kWebHostInternal : service_config::kWebHostOversea;
  return QStringLiteral("https://") + QLatin1String(host) + QStringLiteral("/login_callback.html");
}

QString UrlInfo::customRedirectUri() { return customRedirectUri(ENV::instance()); }

// The environment plays no part here; "fr" gives a page ending in "privacy_en_US".
QString UrlInfo::privacy(const QString& langCode) {
  return internationalSite() + QStringLiteral("/#/policy/privacy_") + pageLangCode(langCode);
}

QString UrlInfo::tos(const QString& langCode) {
  return internationalSite() + QStringLiteral("/#/policy/tos_") + pageLangCode(langCode);
}
