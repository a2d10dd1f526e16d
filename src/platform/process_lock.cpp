/*
 * Gives one holder at a time a named lock, through flock on a file in a folder closed to other
 * users. acquire() first has privateFolder() make and check the two folders above the file, then
 * opens the file and tries the lock again and again from the event loop. The open descriptor is
 * the lock: the ProcessLock owns it, and destroying the object releases it.
 */
#include "platform/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <stdexcept>

// A folder of ours with a wider mode is narrowed through a descriptor of the folder itself, so a link planted
// in its place is never followed.
QString privateFolder(const QString& dir) {
  const QByteArray path = QFile::encodeName(dir);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    return QStringLiteral("%1 cannot be made").arg(dir);
  }
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return QStringLiteral("%1 cannot be read").arg(dir);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(dir);
  if (st.st_uid != ::getuid()) return QStringLiteral("%1 belongs to another user").arg(dir);
  // Mode 0755 leaves 0055 here, so the folder is narrowed to 0700.
  if ((st.st_mode & 0077) != 0) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QStringLiteral("%1 cannot be opened").arg(dir);
    struct stat again {};
    // Device and inode must match what lstat saw. fchmod stands last in the chain, so a folder
    // swapped in meanwhile keeps its mode.
    const bool same = ::fstat(fd, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino &&
                      again.st_uid == ::getuid() && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!same) return QStringLiteral("%1 cannot be made private").arg(dir);
  }
  return {};
}

QString ProcessLock::runtimePath(const QString& name) {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The folder with the user's number is needed because privateFolder() also checks the parent of
  // "tenvo", and a shared temp folder would not pass as this user's own.
  if (base.isEmpty()) base = QDir::tempPath() + QStringLiteral("/tenvo-%1").arg(::getuid());
  return base + QStringLiteral("/tenvo/") + name;
}

ProcessLock::~ProcessLock() { ::close(fd_); }

QCoro::Task<std::unique_ptr<ProcessLock>> ProcessLock::acquire(QString path, int timeoutMs) {
  const QString dir = QFileInfo(path).absolutePath();
  // mkdir makes one level only, so the parent comes first.
  QString wrong = privateFolder(QFileInfo(dir).absolutePath());
  if (wrong.isEmpty()) wrong = privateFolder(dir);
  if (!wrong.isEmpty()) throw std::runtime_error(("lock: " + wrong).toStdString());
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("lock: the lock file cannot be opened");
  // Owned before the wait begins, so each throw below closes the descriptor.
  std::unique_ptr<ProcessLock> lock(new ProcessLock(fd));
  const QDeadlineTimer deadline(timeoutMs);
  // The lock is tried before the deadline is looked at, so a timeout of 0 still gets one try. A
  // second acquire() in this same process waits too, since flock tells separate opens of a file
  // apart.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) throw std::runtime_error("lock: flock failed");
    if (deadline.hasExpired()) throw ProcessLockBusy("lock: another program holds it");
    co_await QCoro::sleepFor(std::chrono::milliseconds(15));
  }
  co_return lock;
}
