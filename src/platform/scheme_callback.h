#pragma once
// The sign-in callback address on the Linux desktop. A .desktop entry makes the desktop start this program
// with a "tenvo.login:" address; a second start hands the address over a local socket in the user's runtime
// folder (mode 0700, owner checked) to the running program, whose waiting browser step takes it.
// UI thread only.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "utils/completion.h"

class QLocalServer;

class SchemeCallback {
 public:
  static constexpr const char* kScheme = "tenvo.login";

  static SchemeCallback& instance();
  SchemeCallback();
  ~SchemeCallback();

  // The socket: $XDG_RUNTIME_DIR/tenvo/signin-callback (or a folder of this user's in the temp folder).
  static QString socketPath();
  // Listens on the socket; false when the folder is not this user's alone or the socket cannot be made.
  bool listen();
  bool listening() const;
  // Hands the address to a running program; false when none takes it.
  static bool forwardToRunningInstance(const QString& address, int timeoutMs = 2000);
  // Writes the .desktop entry for the scheme under the user's applications folder; `exec` is this program.
  static bool registerDesktopHandler(const QString& exec, const QString& applicationsDir = {});

  // An address from the command line or the socket; ignored unless it is of the scheme and a step waits.
  void deliver(const QString& address);
  // The next address of the scheme; fails with PlatformException "CANCELED" after cancel().
  QCoro::Task<QString> next();
  void cancel();
  bool waiting() const { return waiter_.has_value(); }

  // Told of every address taken, to raise the window.
  std::function<void()> onAddress;

 private:
  std::unique_ptr<QLocalServer> server_;
  std::optional<Completion<std::optional<QString>>> waiter_;
};

// The web-authentication step of the desktop: opens `url` (https only) in the system browser and waits for
// the callback address.
QCoro::Task<QString> desktopWebAuthenticate(QUrl url, QString callbackUrlScheme, bool preferEphemeral);
