#pragma once
// A lock that every program of this user shares: an flock on a file in the user's runtime folder. Held from
// acquire() until the object is gone; the system drops it when its program ends. UI thread: the wait polls
// from the event loop, it never blocks.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <stdexcept>

// Another holder kept the lock past the wait.
class ProcessLockBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProcessLock {
 public:
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;
  ~ProcessLock();

  // Fails with ProcessLockBusy when another holder keeps it past timeoutMs, with std::runtime_error when the
  // file cannot be opened.
  static QCoro::Task<std::unique_ptr<ProcessLock>> acquire(QString path, int timeoutMs);
  // $XDG_RUNTIME_DIR/tenvo/<name> (or this user's folder in the temp folder), the folders made private.
  static QString runtimePath(const QString& name);

 private:
  explicit ProcessLock(int fd) : fd_(fd) {}
  int fd_;
};

// The folder exists, is a real folder of this user's and nobody else may enter it; made with mode 0700 when
// missing. Empty when it is fit, else what is wrong.
QString privateFolder(const QString& dir);
