/*
 * Turns login states and connectors into text: each toString gives the type name, a dot and the
 * value name, while valueName gives the connector's bare name.
 */
#include "signin_client/logto_client_state.h"

QString toString(LogtoClientState s) {
  // Indexed by the enum's numeric value, so the names must stay in the enumerators' order, and a
  // state added there needs its name here.
  static const char* names[] = {"unlogin",           "prepareLogin",     "waitingUserLogin", "authorization",
                                "gettingUserInfo",   "loginFinish",      "prepareLogout",    "waitingLogout",
                                "connectorAgree",    "connectorDecline", "connectorCancel",  "connectorError",
                                "invalidCredentials"};
  return QStringLiteral("LogtoClientState.") + QLatin1String(names[static_cast<int>(s)]);
}

QString valueName(SignInConnector c) {
  switch (c) {
    case SignInConnector::direct:
      return QStringLiteral("direct");
    case SignInConnector::wechat:
      return QStringLiteral("wechat");
    case SignInConnector::google:
      return QStringLiteral("google");
  }
  return {};
}

QString toString(SignInConnector c) { return QStringLiteral("SignInConnector.") + valueName(c); }
