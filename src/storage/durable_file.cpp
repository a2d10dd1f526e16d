/*
 * Puts bytes on disk under a name in one step: writeFile opens the folder, createTemp makes a
 * temporary file there, appendAll fills it, and a commit function syncs the data, renames it and
 * syncs the folder. The data must be synced before the rename, or a crash could leave the name on
 * an incomplete file. The commit functions leave the temporary behind on failure, so their caller
 * deletes it. The one piece of shared state is the atomic pointer to the folder sync watcher.
 */
#include "storage/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

QByteArray encoded(const QString& s) { return QFile::encodeName(s); }

// Room for the name in a temporary's: the rest of it is a point, the UUID and ".tmp".
constexpr qsizetype kTempStemBytes = 100;

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// The self-assignment check matters: without it the object would close its descriptor and then
// take back the closed number.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

namespace durable {

// With a stem of 100 bytes the result is 1 + 100 + 1 + 36 + 4 = 142 bytes. The random UUID keeps
// two writers of the same name apart.
QString tempName(const QString& name) {
  QString stem = name;
  // cut at whole characters until its bytes fit
  while (!stem.isEmpty() && encoded(stem).size() > kTempStemBytes) {
    stem.chop(1);
    // A character outside the basic plane is two QChars. The first chop takes its low half, and
    // this one takes the high half that would otherwise be left alone and unencodable.
    if (!stem.isEmpty() && stem.back().isHighSurrogate()) stem.chop(1);
  }
  if (stem.isEmpty()) stem = QStringLiteral("file");
  return "." + stem + "." + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".tmp";
}

Fd createTemp(int folder, const QString& folderPath, const QString& name, QString* tmpName, Failure* failure,
              TempWatcher watcher) {
  *tmpName = tempName(name);
  const QString full = QDir(folderPath).filePath(*tmpName);
  // Told before the open, so the file never exists without the watcher knowing its path.
  if (watcher) watcher(full, false);
  const int fd =
      ::openat(folder, encoded(*tmpName).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *failure = {Step::create, errno};
    // The errno is already stored, so the watcher may overwrite it. This call balances the one
    // made before the open.
    if (watcher) watcher(full, true);
    return {};
  }
  return Fd(fd);
}

bool appendAll(int fd, std::span<const QByteArrayView> parts, Failure* failure) {
  for (QByteArrayView part : parts) {
    const char* p = part.data();
    qint64 left = part.size();
    while (left > 0) {
      // One write may take fewer bytes than asked, so the loop advances by what was taken. A 3 GiB
      // part needs at least three calls, as each asks for 1 GiB at most.
      const ssize_t n = ::write(fd, p, size_t(std::min<qint64>(left, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      // A zero return sets no errno, so it is reported as a full disk instead of a stale code.
      if (n <= 0) {
        *failure = {Step::write, n == 0 ? ENOSPC : errno};
        return false;
      }
      p += n;
      left -= n;
    }
  }
  return true;
}

bool commitTemp(int folder, int fd, const QString& tmpName, const QString& name, Failure* failure) {
  return commitTempAcross(folder, fd, tmpName, folder, name, failure);
}

int syncData(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool commitTempAcross(int folder, int fd, const QString& tmpName, int toFolder, const QString& name, Failure* failure) {
  if (const int err = syncData(fd)) {
    *failure = {Step::write, err};
    return false;
  }
  if (::renameat(folder, encoded(tmpName).constData(), toFolder, encoded(name).constData()) != 0) {
    *failure = {Step::replace, errno};
    return false;
  }
  // a rename the disk may not hold is no write
  int err = syncFolder(toFolder);
  struct stat a {
  }, b{};
  // Device and inode tell whether both descriptors are the same folder, as they are when
  // commitTemp calls; then one sync is enough.
  if (!err && ::fstat(folder, &a) == 0 && ::fstat(toFolder, &b) == 0 && (a.st_dev != b.st_dev || a.st_ino != b.st_ino))
    err = syncFolder(folder);
  // The rename has already happened here, so the new content stands under `name` although false is
  // returned.
  if (err) {
    *failure = {Step::write, err};
    return false;
  }
  return true;
}

bool commitTempNoReplace(int folder, int fd, const QString& tmpName, const std::function<QString()>& next,
                         QString* name, Failure* failure) {
  if (const int err = syncData(fd)) {
    *failure = {Step::write, err};
    return false;
  }
  const QByteArray from = encoded(tmpName);
  // Ends only on success, an error or an empty name, so `next` must not keep proposing names that
  // are taken.
  for (;;) {
    *name = next();
    if (name->isEmpty()) {
      *failure = {Step::replace, EEXIST};
      return false;
    }
    const QByteArray to = encoded(*name);
    int err = 0;
    if (::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) != 0) err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // a file system without the flag: a link fails on an existing name just the same
      err = ::linkat(folder, from.constData(), folder, to.constData(), 0) == 0 ? 0 : errno;
      // The link gave the file a second name; dropping the temporary one leaves it under the new
      // name alone.
      if (!err) ::unlinkat(folder, from.constData(), 0);
    }
    if (err == EEXIST) continue;
    if (err) {
      *failure = {Step::replace, err};
      return false;
    }
    if (const int synced = syncFolder(folder)) {
      *failure = {Step::write, synced};
      return false;
    }
    return true;
  }
}

namespace {
std::atomic<FolderSyncWatcher> folderSyncWatcher{nullptr};
}  // namespace

int syncFolder(int folder) {
  int err = 0;
  while (::fsync(folder) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    break;
  }
  if (const FolderSyncWatcher watcher = folderSyncWatcher.load()) {
    char where[4096];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(folder);
    // readlink adds no terminating zero, so the path is cut by the returned length. The watcher is
    // told of failed syncs too.
    const ssize_t n = ::readlink(self.constData(), where, sizeof where);
    if (n > 0) watcher(QFile::decodeName(QByteArray(where, n)));
  }
  return err;
}

void watchFolderSyncs(FolderSyncWatcher watcher) { folderSyncWatcher = watcher; }

Failure writeFile(const QString& folderPath, const QString& name, std::span<const QByteArrayView> parts,
                  bool createFolder, TempWatcher watcher) {
  Failure failure;
  const QByteArray path = encoded(folderPath);
  Fd folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder && errno == ENOENT && createFolder) {
    // EEXIST means that someone else made the folder since the first open, and the second open
    // uses theirs.
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST) return {Step::folder, errno};
    folder = Fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder) return {Step::folder, errno};
  QString tmpName;
  Fd tmp = createTemp(folder.get(), folderPath, name, &tmpName, &failure, watcher);
  if (!tmp) return failure;
  const bool ok = appendAll(tmp.get(), parts, &failure) && commitTemp(folder.get(), tmp.get(), tmpName, name, &failure);
  // If only the last folder sync failed, the temporary name is already gone and this deletes
  // nothing.
  if (!ok) ::unlinkat(folder.get(), encoded(tmpName).constData(), 0);
  if (watcher) watcher(QDir(folderPath).filePath(tmpName), true);
  return failure;
}

}  // namespace durable
