#pragma once
// Addresses of the maker's services, formed from the environment at each read.

#include <QString>

class BuildEnvironment;

class UrlInfo {
 public:
  // "https://" + account host + "/quorvaneapi"
  static QString apiEndpoint();
  static QString apiEndpoint(const BuildEnvironment& env);
  // The origin of the account server, which is also the identity service's endpoint.
  static QString accountOrigin(const BuildEnvironment& env);
  static QString customRedirectUri();
  static QString customRedirectUri(const BuildEnvironment& env);
  // Policy pages, always on the international web site, in the texts' language
  // (pass S::current().langCode): "zh_CN" for Chinese, else "en_US".
  static QString privacy(const QString& langCode);
  static QString tos(const QString& langCode);
};
