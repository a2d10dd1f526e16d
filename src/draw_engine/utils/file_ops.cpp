/*
 * Opens, reads and writes files through an open folder descriptor, so that once the folder is
 * open, renaming or replacing its path does not redirect the work. writeFileIn chains the steps:
 * open the folder, create a temporary in it, write and sync the data, then rename it over the
 * target. The helpers describe a failure in the FileFault the caller passes and return an empty
 * value or false. Folder aliases share one map under a mutex, whose descriptors stay open so that
 * a /proc/self/fd path keeps naming the same folder.
 */
#include "draw_engine/utils/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "texts/s.h"
#include "utils/path_utils.h"

namespace {

FileFault faultOf(FileFault::Kind kind, const QString& path, int err = 0) { return {kind, path, err}; }

QByteArray encoded(const QString& s) { return QFile::encodeName(s); }

QString joined(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

}  // namespace

QString FileFault::text() const {
  const S& s = S::current();
  // Only the create, write, replace and read texts carry this reason; the other kinds leave err
  // out.
  const QString why = QString::fromLocal8Bit(std::strerror(err));
  switch (kind) {
    case Kind::none:
      return {};
    case Kind::create:
      return s.fileCantCreate.arg(path, why);
    case Kind::write:
      return s.fileCantWrite.arg(path, why);
    case Kind::replace:
      return s.fileCantReplace.arg(path, why);
    case Kind::read:
      return s.fileCantRead.arg(path, why);
    case Kind::link:
      return s.fileIsLink.arg(path);
    case Kind::notFolder:
      return s.fileNotFolder.arg(path);
    case Kind::notFile:
      return s.fileNotRegular.arg(path);
    case Kind::missing:
      return s.fileMissing.arg(path);
  }
  return {};
}

void FileFault::raise() const {
  if (*this) throw std::runtime_error(text().toStdString());
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
  // Without this check a self-move would close the descriptor and then keep its dead number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

namespace {

constexpr char kAliasPrefix[] = "/proc/self/fd/";

// The folders reached through an alias, by device and inode, and their descriptors; any thread asks.
std::mutex aliasesMutex;
std::map<std::pair<quint64, quint64>, int>& aliases() {
  static std::map<std::pair<quint64, quint64>, int> open;
  return open;
}

}  // namespace

// The whole rest after the prefix must be a number held in the map: with 7 held, /proc/self/fd/7
// is an alias, while /proc/self/fd/7/sub fails toInt and counts as an ordinary path.
bool isFolderAlias(const QString& path) {
  if (!path.startsWith(kAliasPrefix)) return false;
  bool ok = false;
  const int fd = path.mid(int(std::strlen(kAliasPrefix))).toInt(&ok);
  if (!ok) return false;
  const std::lock_guard guard(aliasesMutex);
  for (const auto& [key, held] : aliases())
    if (held == fd) return true;
  return false;
}

QString folderAlias(const QByteArray& nativePath, FileFault* fault) {
  const QString shown = QString::fromUtf8(nativePath);
  Fd folder(::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0) {
    // With O_DIRECTORY set, errno need not tell a link from a plain file, so lstat looks at the
    // path itself. Whatever is not a link is reported as missing.
    const bool link = ::lstat(nativePath.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    *fault = faultOf(link ? FileFault::Kind::link : FileFault::Kind::missing, shown);
    return {};
  }
  const std::lock_guard guard(aliasesMutex);
  auto& open = aliases();
  const std::pair<quint64, quint64> key{quint64(st.st_dev), quint64(st.st_ino)};
  auto it = open.find(key);
  // A folder already in the map keeps its first descriptor, and the new one closes on return.
  // Otherwise release() hands the descriptor to the map, which must keep it open: once closed, its
  // number could be reused and the alias would name something else.
  if (it == open.end()) it = open.emplace(key, folder.release()).first;
  return kAliasPrefix + QString::number(it->second);
}

Fd openFolder(const QString& path, FileFault* fault, bool create) {
  const QByteArray name = encoded(path);
  // An alias is a link of the process's own, to the folder it stands for.
  const int noFollow = isFolderAlias(path) ? 0 : O_NOFOLLOW;
  int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // Only the last component is made, so a missing parent fails here. EEXIST means that somebody
    // else made the entry in between, and the second open decides whether it will do.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) {
      *fault = faultOf(FileFault::Kind::create, path, errno);
      return {};
    }
    fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
  }
  if (fd >= 0) return Fd(fd);
  // Saved first, because lstat may overwrite errno.
  const int err = errno;
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0) {
    *fault = faultOf(S_ISLNK(st.st_mode) ? FileFault::Kind::link : FileFault::Kind::notFolder, path);
  } else if (err == ENOENT) {
    *fault = faultOf(FileFault::Kind::missing, path);
  } else {
    *fault = faultOf(FileFault::Kind::read, path, err);
  }
  return {};
}

OpenedFile openEntry(int folder, const QString& folderPath, const QString& name, FileFault* fault) {
  const QString path = joined(folderPath, name);
  if (!isPlainFileName(name)) {
    *fault = faultOf(FileFault::Kind::notFile, path);
    return {};
  }
  // O_NONBLOCK: a FIFO put in the folder must not hang the open.
  const int fd = ::openat(folder, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    // Without O_DIRECTORY, O_NOFOLLOW reports a link as ELOOP, so no lstat is needed here.
    if (err == ELOOP) {
      *fault = faultOf(FileFault::Kind::link, path);
    } else if (err == ENOENT) {
      *fault = faultOf(FileFault::Kind::missing, path);
    } else {
      *fault = faultOf(FileFault::Kind::read, path, err);
    }
    return {};
  }
  // Owned from here on, so that each failing return below closes it. The fstat asks the descriptor
  // rather than the path and so describes the very file that was opened.
  Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *fault = faultOf(FileFault::Kind::read, path, errno);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    *fault = faultOf(FileFault::Kind::notFile, path);
    return {};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return {std::move(owned), qint64(st.st_size)};
}

// A read may return less than asked, so the loop goes on from where it stopped: for 10 bytes, a
// read of 6 leaves 4 for the next round. One call asks for at most 1 GiB.
bool readExactly(int fd, char* into, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size_t(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file ended early. A read of 0 sets no errno, so one is set for a caller that reports
      // it.
      if (n == 0) errno = EIO;
      return false;
    }
    into += n;
    size -= n;
  }
  return true;
}

Fd createTemp(int folder, const QString& folderPath, const QString& stem, QString* name, FileFault* fault,
              TempWatcher watcher) {
  *name = "." + stem + "." + uuidText() + ".tmp";
  // The watcher hears the name before the file can exist (false) and again when it is no longer in
  // use (true). A failed create sends the second call here; after a success the caller owes it, as
  // writeFileIn does.
  if (watcher) watcher(joined(folderPath, *name), false);
  const int fd =
      ::openat(folder, encoded(*name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *fault = faultOf(FileFault::Kind::create, folderPath, errno);
    if (watcher) watcher(joined(folderPath, *name), true);
    return {};
  }
  return Fd(fd);
}

bool writeAll(int fd, std::span<const QByteArrayView> parts, const QString& target, FileFault* fault) {
  for (QByteArrayView part : parts) {
    const char* p = part.data();
    qint64 left = part.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(left, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      // A write that takes nothing sets no errno and would loop forever, so it is reported as a
      // full disk.
      if (n <= 0) {
        *fault = faultOf(FileFault::Kind::write, target, n == 0 ? ENOSPC : errno);
        return false;
      }
      p += n;
      left -= n;
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (::fdatasync(fd) != 0) {
    *fault = faultOf(FileFault::Kind::write, target, errno);
    return false;
  }
  return true;
}

bool renameIn(int folder, const QString& from, const QString& to, const QString& folderPath, FileFault* fault) {
  // Both names lie in the same folder, so the rename replaces an existing target in one step and
  // readers see either the old file or the new one.
  if (::renameat(folder, encoded(from).constData(), folder, encoded(to).constData()) != 0) {
    *fault = faultOf(FileFault::Kind::replace, joined(folderPath, to), errno);
    return false;
  }
  return true;
}

FileFault writeFileIn(const QString& folderPath, const QString& name, std::span<const QByteArrayView> parts,
                      bool createFolder, TempWatcher watcher) {
  FileFault fault;
  const Fd folder = openFolder(folderPath, &fault, createFolder);
  if (!folder) {
    // The caller asked for a file, so a missing folder is reported as a failed write of that file.
    if (fault.kind == FileFault::Kind::missing)
      fault = faultOf(FileFault::Kind::write, joined(folderPath, name), ENOENT);
    return fault;
  }
  QString tmpName;
  Fd tmp = createTemp(folder.get(), folderPath, name, &tmpName, &fault, watcher);
  if (!tmp) return fault;
  const bool ok = writeAll(tmp.get(), parts, joined(folderPath, name), &fault) &&
                  renameIn(folder.get(), tmpName, name, folderPath, &fault);
  // After a failed write or rename the temporary still has its name and is removed; after a
  // success that name is already gone.
  if (!ok) ::unlinkat(folder.get(), encoded(tmpName).constData(), 0);
  if (watcher) watcher(joined(folderPath, tmpName), true);
  return fault;
}

// Makes renames and removals in the folder durable. writeFileIn does not call it, and a failure is
// not reported.
void syncFolder(int folder) { ::fsync(folder); }
