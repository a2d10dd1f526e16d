#pragma once
// Signing in without the identity service's pages: user name and password, or a social connector, through
// the service's interaction API. The interaction's cookies live in a jar of one call.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "signin_client/logto_client_state.h"

class Cancellation;
class HttpClient;

struct SocialConnector {
  QString id;
  QString target;
  QString platform;
};

struct SignInInfo {
  std::vector<SocialConnector> socialConnectors;
  static SignInInfo fromJson(const QByteArray& body);
  // The first connector of `name` for this platform ("Universal"; for wechat "Web" on the desktop);
  // throws "not support connector <name>".
  SocialConnector findSocialConnector(const QString& name, bool onPhone = false) const;
};

// Fetches the sign-in experience once in the background; later sign-ins use it.
QCoro::Task<void> directSignInWarmUp(QString endpoint);
// Forgets the fetched sign-in experience; for tests.
void resetDirectSignInForTests();

// The callback address, or an empty text when the sign-in did not reach connectorAgree. `cancel` aborts the
// request under way and every later one.
QCoro::Task<QString> directSignInAuthenticate(QString callbackScheme, std::function<void(LogtoClientState)> changeState,
                                              HttpClient& client, DirectSignInConfig config, QUrl signInUri,
                                              WebAuth webAuth, Cancellation* cancel = nullptr);

// The redirect target of `address` (a HEAD with redirect following off; 302 or 303 expected).
QCoro::Task<QString> get302Address(HttpClient& client, QUrl address, Cancellation* cancel = nullptr);

// `address` with its "redirect_uri" set to `redirectUri`; scheme, user information, host, port, path and
// fragment kept.
QUrl replaceQueryParam(const QUrl& address, const QString& redirectUri);
