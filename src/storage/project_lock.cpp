#include "storage/project_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "storage/file_ops.h"
#include "storage/path_utils.h"
#include "texts/s.h"

namespace {

using Key = std::pair<quint64, quint64>;

// The locks this process holds, by the device and inode of their file. Never destroyed: the open document
// may let go of its lock at exit, after the statics made later than it are gone.
std::map<Key, std::weak_ptr<ProjectLock>>& held() {
  static auto* locks = new std::map<Key, std::weak_ptr<ProjectLock>>;
  return *locks;
}

flock wholeFile(short type) {
  flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

enum class Replaced { yes, no, readOnlyFolder };

// A ".lock" this process can't open for writing (another user's, or its mode taken away) is put aside for a
// fresh one, renamed over it in one step. Only a folder nothing can be made in is read-only. `err` says why
// it was not replaced.
Replaced replaceUnusable(int folderFd, int* err) {
  const QByteArray fresh = ".lock." + uuidText().toLatin1() + ".new";
  const int fd = ::openat(folderFd, fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = errno;
    return errno == EACCES || errno == EPERM || errno == EROFS ? Replaced::readOnlyFolder : Replaced::no;
  }
  ::close(fd);
  if (::renameat(folderFd, fresh.constData(), folderFd, ".lock") == 0) {
    ::fsync(folderFd);
    return Replaced::yes;
  }
  *err = errno;
  ::unlinkat(folderFd, fresh.constData(), 0);
  return Replaced::no;
}

}  // namespace

ProjectInUse::ProjectInUse(tenvo::Sentence sentence, QStringList args) : tenvo::Failure(sentence, std::move(args)) {}

std::shared_ptr<ProjectLock> ProjectLock::tryAcquire(const QString& dir) {
  FileFault fault;
  const Fd folder = openFolder(dir, &fault);
  if (!folder) fault.raise();
  return lockIn(folder.get(), dir);
}

std::shared_ptr<ProjectLock> ProjectLock::acquireNative(const QByteArray& dir, const QString& shown) {
  auto lock = tryAcquireNative(dir, shown);
  if (!lock) throw ProjectInUse();
  return lock;
}

std::shared_ptr<ProjectLock> ProjectLock::tryAcquireNative(const QByteArray& native, const QString& dir) {
  const Fd folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    struct stat st {};
    const bool link = ::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    FileFault fault{link              ? FileFault::Kind::link
                    : errno == ENOENT ? FileFault::Kind::missing
                                      : FileFault::Kind::read,
                    dir, errno};
    fault.raise();
  }
  return lockIn(folder.get(), dir);
}

std::shared_ptr<ProjectLock> ProjectLock::lockIn(int folderFd, const QString& dir) {
  FileFault fault;
  const QString path = dir + "/" + kFileName;
  // The file is deleted by the last holder as it lets go; a lock taken on a file that was deleted or replaced
  // meanwhile is taken again on the one the folder now holds.
  for (int attempt = 0;; ++attempt) {
    Fd file(::openat(folderFd, kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      const int openErr = errno;
      if (heldIn(folderFd)) return nullptr;
      int err = openErr;
      switch (replaceUnusable(folderFd, &err)) {
        case Replaced::yes:
          continue;
        case Replaced::readOnlyFolder:
          // Nothing can be written there, so nothing can be lost there.
          return std::shared_ptr<ProjectLock>(new ProjectLock(-1, 0, 0, err));
        case Replaced::no:
          // A writable folder never opens without a lock: two windows would write into it. Nobody holds this
          // one; it is the file itself that can't be written (made immutable, say).
          throw ProjectInUse(&S::projectLockNotWritable, {path, QString::fromLocal8Bit(std::strerror(openErr))});
      }
    }
    if (!file) {
      fault = {FileFault::Kind::create, path, errno};
      fault.raise();
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fault = {FileFault::Kind::notFile, path, 0};
      fault.raise();
    }
    const Key key{quint64(st.st_dev), quint64(st.st_ino)};
    auto& locks = held();
    if (auto it = locks.find(key); it != locks.end()) {
      if (auto lock = it->second.lock()) return lock;
      locks.erase(it);
    }
    flock l = wholeFile(F_WRLCK);
    if (::fcntl(file.get(), F_OFD_SETLK, &l) != 0) {
      if (errno == EAGAIN || errno == EACCES) return nullptr;
      fault = {FileFault::Kind::create, path, errno};
      fault.raise();
    }
    struct stat now {};
    const bool same = ::fstatat(folderFd, kFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
                      now.st_ino == st.st_ino;
    if (!same) {
      if (attempt < 16) continue;
      fault = {FileFault::Kind::create, path, EAGAIN};
      fault.raise();
    }
    std::shared_ptr<ProjectLock> lock(new ProjectLock(file.release(), key.first, key.second));
    locks[key] = lock;
    return lock;
  }
}

std::shared_ptr<ProjectLock> ProjectLock::acquire(const QString& dir) {
  auto lock = tryAcquire(dir);
  if (!lock) throw ProjectInUse();
  return lock;
}

bool ProjectLock::isHeld(const QString& dir) {
  FileFault fault;
  const Fd folder = openFolder(dir, &fault);
  return folder && heldIn(folder.get());
}

bool ProjectLock::isHeldNative(const QByteArray& dir) {
  const Fd folder(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder && heldIn(folder.get());
}

bool ProjectLock::guards(int folderFd) const {
  if (fd_ < 0) return true;
  struct stat st {};
  return ::fstatat(folderFd, kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && quint64(st.st_dev) == dev_ &&
         quint64(st.st_ino) == ino_;
}

bool ProjectLock::heldIn(int folderFd) {
  const Fd file(::openat(folderFd, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) return false;
  flock l = wholeFile(F_WRLCK);
  if (::fcntl(file.get(), F_OFD_GETLK, &l) != 0) return false;
  return l.l_type != F_UNLCK;
}

ProjectLock::~ProjectLock() {
  if (fd_ < 0) return;
  auto& locks = held();
  if (auto it = locks.find({dev_, ino_}); it != locks.end() && it->second.expired()) locks.erase(it);
  // The file goes while still locked, wherever its folder has moved to since, so that a closed project's
  // folder holds nothing of it.
  QByteArray where(4096, Qt::Uninitialized);
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
  const ssize_t n = ::readlink(self.constData(), where.data(), size_t(where.size()));
  if (n > 0 && n < where.size()) {
    where.truncate(n);
    const qsizetype slash = where.lastIndexOf('/');
    const Fd folder(
        ::open(slash > 0 ? where.left(slash).constData() : "/", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (folder && where.mid(slash + 1) == kFileName &&
        ::fstatat(folder.get(), kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && quint64(st.st_dev) == dev_ &&
        quint64(st.st_ino) == ino_)
      ::unlinkat(folder.get(), kFileName, 0);
  }
  ::close(fd_);
}
