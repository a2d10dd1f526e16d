/*
 * Opens, reads and writes files relative to open folder descriptors and reports failures as a
 * FileFault with a kind, a path and, for some kinds, an errno. A symbolic link as the last part of
 * a path is refused, except for aliases: /proc/self/fd paths that folderAlias hands out for
 * folders it holds open in a map guarded by a mutex. writeFileIn and writeNewFileIn open the
 * folder, then take the durable steps in order: create a temporary, append, commit, and delete it
 * on failure. faultOfWrite turns a failed step into a fault, whose message is built only when text
 * or raise is called.
 */
#include "storage/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "storage/path_utils.h"
#include "texts/failure.h"
#include "texts/s.h"

namespace {

FileFault faultOf(FileFault::Kind kind, const QString& path, int err = 0) { return {kind, path, err}; }

QByteArray encoded(const QString& s) { return QFile::encodeName(s); }

QString joined(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

}  // namespace

namespace {
// The sentence of a fault and its arguments: the path, then the system's reason where it has one.
tenvo::Failure failureOf(const FileFault& f) {
  // Used only by the kinds that carry a system error; the others are fully told by the path.
  const QString why = QString::fromLocal8Bit(std::strerror(f.err));
  switch (f.kind) {
    case FileFault::Kind::none:
      break;
    case FileFault::Kind::create:
      return tenvo::Failure(&S::fileCantCreate, {f.path, why});
    case FileFault::Kind::write:
      return tenvo::Failure(&S::fileCantWrite, {f.path, why});
    case FileFault::Kind::replace:
      return tenvo::Failure(&S::fileCantReplace, {f.path, why});
    case FileFault::Kind::read:
      return tenvo::Failure(&S::fileCantRead, {f.path, why});
    case FileFault::Kind::link:
      return tenvo::Failure(&S::fileIsLink, {f.path});
    case FileFault::Kind::notFolder:
      return tenvo::Failure(&S::fileNotFolder, {f.path});
    case FileFault::Kind::notFile:
      return tenvo::Failure(&S::fileNotRegular, {f.path});
    case FileFault::Kind::missing:
      return tenvo::Failure(&S::fileMissing, {f.path});
  }
  return tenvo::Failure(&S::unknownError);
}
}  // namespace

QString FileFault::text() const { return *this ? failureOf(*this).text() : QString(); }

// Does nothing when there is no fault, so it can be called straight on a result.
void FileFault::raise() const {
  if (*this) throw failureOf(*this);
}

namespace {

constexpr char kAliasPrefix[] = "/proc/self/fd/";

// The folders reached through an alias, by device and inode, and their descriptors; any thread asks.
std::mutex aliasesMutex;
// Built on first use. It takes no lock itself: hold aliasesMutex for as long as the returned map
// is used.
std::map<std::pair<quint64, quint64>, int>& aliases() {
  static std::map<std::pair<quint64, quint64>, int> open;
  return open;
}

}  // namespace

bool isFolderAlias(const QString& path) {
  if (!path.startsWith(kAliasPrefix)) return false;
  bool ok = false;
  const int fd = path.mid(int(std::strlen(kAliasPrefix))).toInt(&ok);
  // The whole rest must be a number, so "/proc/self/fd/12/sub" is no alias even when 12 is held.
  if (!ok) return false;
  const std::lock_guard guard(aliasesMutex);
  // The number alone isn't enough: a descriptor opened for something else has the same form of
  // path, so it must be one the map holds.
  for (const auto& [key, held] : aliases())
    if (held == fd) return true;
  return false;
}

// Returns a path that keeps leading to this folder even if the folder is renamed, because it goes
// through a descriptor held open. An empty result means that `fault` is set.
QString folderAlias(const QByteArray& nativePath, FileFault* fault) {
  const QString shown = QString::fromUtf8(nativePath);
  Fd folder(::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!folder || ::fstat(folder.get(), &st) != 0) {
    const bool link = ::lstat(nativePath.constData(), &st) == 0 && S_ISLNK(st.st_mode);
    *fault = faultOf(link ? FileFault::Kind::link : FileFault::Kind::missing, shown);
    return {};
  }
  const std::lock_guard guard(aliasesMutex);
  auto& open = aliases();
  const std::pair<quint64, quint64> key{quint64(st.st_dev), quint64(st.st_ino)};
  auto it = open.find(key);
  // The map takes over the descriptor, which must stay open for the returned path to work. For a
  // folder already held, the earlier number is used and the new descriptor closes on return, so
  // repeated calls don't pile up descriptors.
  if (it == open.end()) it = open.emplace(key, folder.release()).first;
  return kAliasPrefix + QString::number(it->second);
}

// With `create` only the last folder of the path is made; a missing parent gives a create fault.
Fd openFolder(const QString& path, FileFault* fault, bool create) {
  const QByteArray name = encoded(path);
  // An alias is a link of the process's own, to the folder it stands for.
  const int noFollow = isFolderAlias(path) ? 0 : O_NOFOLLOW;
  int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // A folder made by someone else in the meantime is accepted, but the second open still checks
    // that it is a folder and not a link.
    if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST) {
      *fault = faultOf(FileFault::Kind::create, path, errno);
      return {};
    }
    fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
  }
  if (fd >= 0) return Fd(fd);
  // Saved because the lstat below may overwrite it.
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
  // Checked before the open, since openat would resolve a name with slashes or ".." to a place
  // outside the folder.
  if (!isPlainFileName(name)) {
    *fault = faultOf(FileFault::Kind::notFile, path);
    return {};
  }
  // O_NONBLOCK: a FIFO put in the folder must not hang the open.
  const int fd = ::openat(folder, encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) {
      *fault = faultOf(FileFault::Kind::link, path);
    } else if (err == ENOENT) {
      *fault = faultOf(FileFault::Kind::missing, path);
    } else {
      *fault = faultOf(FileFault::Kind::read, path, err);
    }
    return {};
  }
  // Takes ownership at once, so that the error returns below close the descriptor.
  Fd owned(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *fault = faultOf(FileFault::Kind::read, path, errno);
    return {};
  }
  // The type is taken from the open descriptor, not the path, so the file checked is the one that
  // will be read, even if the entry is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) {
    *fault = faultOf(FileFault::Kind::notFile, path);
    return {};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The size is the one at opening. A file that shrinks afterwards shows up as an early end in
  // readExactly.
  return {std::move(owned), qint64(st.st_size)};
}

bool readExactly(int fd, char* into, qint64 size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, into, size_t(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // An early end sets no errno, so one is supplied for the caller. Asked for 10 bytes of a
      // 6-byte file, the loop takes 6, then gets 0 and fails with EIO.
      if (n == 0) errno = EIO;
      return false;
    }
    into += n;
    size -= n;
  }
  return true;
}

// An existing `to` is replaced. Nothing is synced here, so a crash may still undo the rename.
bool renameIn(int folder, const QString& from, const QString& to, const QString& folderPath, FileFault* fault) {
  if (::renameat(folder, encoded(from).constData(), folder, encoded(to).constData()) != 0) {
    *fault = faultOf(FileFault::Kind::replace, joined(folderPath, to), errno);
    return false;
  }
  return true;
}

FileFault faultOfWrite(const durable::Failure& failure, const QString& path) {
  switch (failure.step) {
    case durable::Step::none:
      return {};
    case durable::Step::folder:
    case durable::Step::create:
      // When no temporary could be made, the trouble lies with the folder, so the fault names it
      // and not the file.
      return faultOf(FileFault::Kind::create, QFileInfo(path).absolutePath(), failure.err);
    case durable::Step::write:
      return faultOf(FileFault::Kind::write, path, failure.err);
    case durable::Step::replace:
      return faultOf(FileFault::Kind::replace, path, failure.err);
  }
  return {};
}

FileFault writeNewFileIn(const QString& folderPath, const std::function<QString()>& next,
                         std::span<const QByteArrayView> parts, QString* written, TempWatcher watcher) {
  FileFault fault;
  *written = next();
  const Fd folder = openFolder(folderPath, &fault);
  if (!folder) {
    // The caller asked for a file, so a missing folder is told as a failed write of that file.
    // This is why the first name is fetched before the folder is opened.
    if (fault.kind == FileFault::Kind::missing)
      fault = faultOf(FileFault::Kind::write, joined(folderPath, *written), ENOENT);
    return fault;
  }
  durable::Failure failure;
  QString tmpName;
  Fd tmp = durable::createTemp(folder.get(), folderPath, *written, &tmpName, &failure, watcher);
  if (!tmp) return faultOf(FileFault::Kind::create, folderPath, failure.err);
  bool first = true;
  // Gives the commit the name already fetched before asking for more. If `next` yields "a.txt" and
  // then "b.txt", the temporary is named after "a.txt", that name is tried first, and "b.txt" is
  // asked for only if it is taken. Calling `next` directly would skip "a.txt".
  auto names = [&] {
    if (first) {
      first = false;
      return *written;
    }
    return next();
  };
  const bool ok = durable::appendAll(tmp.get(), parts, &failure) &&
                  durable::commitTempNoReplace(folder.get(), tmp.get(), tmpName, names, written, &failure);
  if (!ok) ::unlinkat(folder.get(), encoded(tmpName).constData(), 0);
  if (watcher) watcher(joined(folderPath, tmpName), true);
  // `written` now holds the last name tried, which on success is the name of the file.
  return ok ? FileFault{} : faultOfWrite(failure, joined(folderPath, *written));
}

// Unlike writeNewFileIn, this replaces a file that already has the name.
FileFault writeFileIn(const QString& folderPath, const QString& name, std::span<const QByteArrayView> parts,
                      bool createFolder, TempWatcher watcher) {
  FileFault fault;
  const Fd folder = openFolder(folderPath, &fault, createFolder);
  if (!folder) {
    if (fault.kind == FileFault::Kind::missing)
      fault = faultOf(FileFault::Kind::write, joined(folderPath, name), ENOENT);
    return fault;
  }
  durable::Failure failure;
  QString tmpName;
  Fd tmp = durable::createTemp(folder.get(), folderPath, name, &tmpName, &failure, watcher);
  // createTemp has already told the watcher that the path is gone, so this return needs no call of
  // its own.
  if (!tmp) return faultOf(FileFault::Kind::create, folderPath, failure.err);
  const bool ok = durable::appendAll(tmp.get(), parts, &failure) &&
                  durable::commitTemp(folder.get(), tmp.get(), tmpName, name, &failure);
  // The commit runs only after a complete append, so a partial file is deleted here and never
  // reaches `name`.
  if (!ok) ::unlinkat(folder.get(), encoded(tmpName).constData(), 0);
  if (watcher) watcher(joined(folderPath, tmpName), true);
  return ok ? FileFault{} : faultOfWrite(failure, joined(folderPath, name));
}
