#pragma once
// The login states of the sign-in client and the ways of signing in without the service's pages.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

enum class LogtoClientState {
  unlogin,
  prepareLogin,
  waitingUserLogin,
  authorization,
  gettingUserInfo,
  loginFinish,
  prepareLogout,
  waitingLogout,
  connectorAgree,
  connectorDecline,
  connectorCancel,
  connectorError,
  invalidCredentials,
};
// "LogtoClientState." and the value's name
QString toString(LogtoClientState s);

enum class SignInConnector { direct, wechat, google };
QString valueName(SignInConnector c);
// "SignInConnector." and the value's name
QString toString(SignInConnector c);

struct ConnectorResult {
  LogtoClientState state = LogtoClientState::connectorError;
  std::optional<std::map<QString, QString>> data;
};

struct DirectSignInConfig {
  SignInConnector connector = SignInConnector::direct;
  std::optional<QString> redirectUri;
  std::function<QCoro::Task<ConnectorResult>(QString)> nativeConnectorCallback;
  std::optional<QString> username;
  std::optional<QString> password;
};

// Opens `url` and completes with the whole address by which the browser came back under `callbackUrlScheme`.
// A cancelled step fails with PlatformException.
using WebAuth = std::function<QCoro::Task<QString>(QUrl url, QString callbackUrlScheme, bool preferEphemeral)>;
