/*
 * Keeps an on-disk record of hidden temporaries so that a later run can delete those a killed
 * process left behind. noteUserTemporary appends each path to this process's journal, which
 * openJournal makes on demand and keeps under flock; clearUserTemporaries reads only journals
 * whose lock it can take. The folder lock covers making and sweeping, while the mutex guards the
 * one Journal shared by the threads.
 */
#include "storage/temp_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "storage/path_utils.h"
#include "utils/log.h"

namespace {

const QString kSuffix = QStringLiteral(".journal");

struct Journal {
  std::mutex mutex;
  QString folder;
  QString name;
  int fd = -1;
  int open = 0;  // temporaries noted and not gone yet
};

Journal& journal() {
  static Journal j;
  return j;
}

QString journalFolder() {
  // Without a support folder there is no journal: the temporaries are still deleted as they go.
  const QString support = appFolderUnwritable().isEmpty() ? appSupportPath() : QString();
  return support.isEmpty() ? QString() : QDir(support).filePath(QStringLiteral("temporaries"));
}

QByteArray encoded(const QString& s) { return QFile::encodeName(s); }

// Held while a journal is made or the folder swept, so that a sweep never finds a journal made but not yet locked.
class FolderLock {
 public:
  explicit FolderLock(const QString& folder)
      : fd_(::open(encoded(folder + QStringLiteral("/.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    // Waits until another process has finished making its journal or sweeping; closing the
    // descriptor in the destructor gives the lock up again.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

void closeJournal(Journal& j) {
  if (j.fd < 0) return;
  // A journal that still counts temporaries stays on disk: once its lock is gone, a later sweep
  // can find their paths in it.
  if (j.open == 0) ::unlink(encoded(QDir(j.folder).filePath(j.name)).constData());
  ::close(j.fd);
  j.fd = -1;
  j.open = 0;
}

// This process's journal in the current support folder, made at the first note. Called with the mutex held.
bool openJournal(Journal& j) {
  const QString folder = journalFolder();
  if (folder.isEmpty()) return false;
  // The support folder can differ from the one at the last note; then the old journal is closed
  // and a new one is made in the new folder.
  if (j.fd >= 0 && j.folder == folder) return true;
  closeJournal(j);
  if (!QDir().mkpath(folder)) return false;
  FolderLock lock(folder);
  if (!lock.held()) return false;
  const QString name = uuidText() + kSuffix;
  // O_APPEND puts every write at the current end of the file, so after noteUserTemporary truncates
  // the journal the next record starts at offset 0 and not after a gap.
  const int fd = ::open(encoded(QDir(folder).filePath(name)).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The shared state changes only once the file exists and is locked, so a failure above leaves fd
  // at -1 and the next note tries again.
  j.folder = folder;
  j.name = name;
  j.fd = fd;
  j.open = 0;
  return true;
}

// Guards the sweep against deleting anything else a journal might name: ".cat.png.<uuid>.tmp"
// passes, "cat.png.tmp" does not, as it lacks the leading dot and the UUID.
bool isOurTemporaryName(const QString& name) {
  static const QRegularExpression re(
      QStringLiteral("^\\..+\\.[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\.tmp$"));
  return re.match(name).hasMatch();
}

QByteArray readAll(int fd) {
  QByteArray out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, n);
  }
  return out;
}

}  // namespace

void noteUserTemporary(const QString& path, bool gone) {
  Journal& j = journal();
  std::lock_guard guard(j.mutex);
  if (gone) {
    // Single records are not struck out; the journal is emptied only when the count falls to zero.
    // Until then it may name files already gone, which the sweep skips when lstat fails.
    if (j.open > 0 && --j.open == 0 && j.fd >= 0 && ::ftruncate(j.fd, 0) != 0)
      tenvo::log(QStringLiteral("temporaries journal not emptied: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    return;
  }
  if (!openJournal(j)) {
    tenvo::log(QStringLiteral("temporary not noted, a kill would leave it: %1").arg(path));
    return;
  }
  // A zero byte cannot occur in a POSIX path, so it separates records even when a file name holds
  // a line break.
  const QByteArray record = encoded(path) + '\0';
  if (::write(j.fd, record.constData(), size_t(record.size())) != record.size()) {
    tenvo::log(QStringLiteral("temporary not noted, a kill would leave it: %1").arg(path));
    return;
  }
  ++j.open;
}

int clearUserTemporaries() {
  const QString folder = journalFolder();
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return 0;
  // The mutex is released before the wait for the folder lock. A journal this process makes after
  // this point is still passed over, since its flock conflicts with one taken through another
  // descriptor.
  QString own;
  {
    Journal& j = journal();
    std::lock_guard guard(j.mutex);
    if (j.fd >= 0 && j.folder == folder) own = j.name;
  }
  FolderLock lock(folder);
  if (!lock.held()) return 0;
  int deleted = 0;
  const QStringList names = QDir(folder).entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (name == own) continue;
    const QByteArray path = encoded(QDir(folder).filePath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // a journal still locked belongs to a process that lives
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    for (const QByteArray& record : readAll(fd).split('\0')) {
      if (record.isEmpty()) continue;
      const QString temp = QFile::decodeName(record);
      struct stat st {};
      if (!QFileInfo(temp).isAbsolute() || !isOurTemporaryName(QFileInfo(temp).fileName())) continue;
      // lstat looks at the entry itself, so a symbolic link is not taken for a regular file and
      // stays.
      if (::lstat(record.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlink(record.constData()) == 0) {
        ++deleted;
        tenvo::log(QStringLiteral("deleted a temporary left by an ended run: %1").arg(temp));
      }
    }
    ::unlink(path.constData());
    ::close(fd);
  }
  return deleted;
}
