#pragma once
// The login states of the sign-in client and the ways of signing in without the service's pages.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

#include "utils/enum_name.h"

namespace signin_states {
Q_NAMESPACE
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
Q_ENUM_NS(LogtoClientState)

// A connector's value name (enumName) is the target the service's social connector is looked up by.
enum class SignInConnector { direct, wechat, google };
Q_ENUM_NS(SignInConnector)
}  // namespace signin_states
using signin_states::LogtoClientState;
using signin_states::SignInConnector;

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
