#pragma once
// The sign-in callback address on the Linux desktop. A .desktop entry makes the desktop start this program
// with a "tenvo.login:" address; a second start hands the address over a local socket in the user's runtime
// folder (mode 0700, owner checked) to the running program, whose waiting browser step takes it. One program
// owns the socket, by a lock beside it; later ones never replace it. UI thread only.

#include <QCoroTask>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "threads/completion.h"

class QLocalServer;

class SchemeCallback {
 public:
  static constexpr const char* kScheme = "tenvo.login";

  static SchemeCallback& instance();
  SchemeCallback();
  ~SchemeCallback();

  // The socket: $XDG_RUNTIME_DIR/tenvo/signin-callback (or a folder of this user's in the temp folder).
  static QString socketPath();
  static constexpr qint64 kMaxAddress = 8192;
  // Default wait for the browser's answer.
  static constexpr int kWaitMs = 10 * 60 * 1000;
  // Connections held at once: past this the oldest is closed, so a new one (the browser's) always finds room.
  static constexpr int kMaxConnections = 16;
  // A connection that has not sent its address by then is closed.
  static constexpr int kIdleMs = 2000;

  // Listens on the socket; false when the folder is not this user's alone, another program owns the socket
  // or it cannot be made. listenError() then says why (for the log and the user's message).
  bool listen();
  bool listening() const;
  QString listenError() const { return listenError_; }
  // Hands the address to a running program; false when none takes it or the address is over kMaxAddress.
  static bool forwardToRunningInstance(const QString& address, int timeoutMs = 2000);
  static bool tooLong(const QString& address) { return address.toUtf8().size() > kMaxAddress; }
  // Writes the .desktop entry for the scheme under the user's applications folder; `exec` is this program.
  static bool registerDesktopHandler(const QString& exec, const QString& applicationsDir = {});

  // An address from the command line or the socket; ignored unless it is of the scheme, a step waits and
  // the step's filter takes it.
  void deliver(const QString& address);
  // The next address of the scheme that `accept` takes (any when none); fails with PlatformException
  // "CANCELED" after cancel(), "TIMEOUT" after `timeoutMs`.
  QCoro::Task<QString> next(std::function<bool(const QString&)> accept = {}, int timeoutMs = kWaitMs);
  void cancel();
  bool waiting() const { return waiter_.has_value(); }

  // Told of every address taken, to raise the window.
  std::function<void()> onAddress;

 private:
  struct Waiter {
    Completion<std::optional<QString>> done;
    std::function<bool(const QString&)> accept;
  };
  std::unique_ptr<QLocalServer> server_;
  std::deque<QPointer<QLocalSocket>> connections_;
  int lockFd_ = -1;
  int generation_ = 0;
  QString listenError_;
  std::optional<Waiter> waiter_;
};

// The web-authentication step of the desktop: opens `url` (https only) in the system browser and waits for
// the callback address. When `url` has a "state", only an answer with the same state ends the wait; others
// are logged and ignored.
QCoro::Task<QString> desktopWebAuthenticate(QUrl url, QString callbackUrlScheme, bool preferEphemeral);
