#pragma once
// The one way the program writes a file for good: into a new temporary file of the same folder, synced to disk,
// renamed over the target, and the folder synced, so that neither a crash nor a full disk ever leaves a
// half-written file in place of a whole one. Any thread; errors are the system's errno.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <span>

// An open descriptor, closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Told the full path of a temporary file just before it is created (gone = false), and once it has been
// renamed into place or deleted (gone = true).
using TempWatcher = void (*)(const QString& path, bool gone);

namespace durable {

// Where a write failed: the folder didn't open, the temporary file couldn't be made, written or put in place.
enum class Step { none, folder, create, write, replace };
struct Failure {
  Step step = Step::none;
  int err = 0;
  explicit operator bool() const { return step != Step::none; }
};

// ".<name>.<uuid>.tmp", the name cut (at a character) so that the whole stays well within 255 bytes.
QString tempName(const QString& name);
// A new temporary file for `name` in the open folder, created exclusively; its name is returned in `tmpName`.
Fd createTemp(int folder, const QString& folderPath, const QString& name, QString* tmpName, Failure* failure,
              TempWatcher watcher = nullptr);
// Writes all parts in order at the file's position; nothing is synced yet.
bool appendAll(int fd, std::span<const QByteArrayView> parts, Failure* failure);
// Syncs the written temporary file, renames it over `name` and syncs the folder: once this returns true, the
// file is whole on disk under its name.
bool commitTemp(int folder, int fd, const QString& tmpName, const QString& name, Failure* failure);
// The same into another folder of the same file system; both folders are synced.
bool commitTempAcross(int folder, int fd, const QString& tmpName, int toFolder, const QString& name, Failure* failure);
// Syncs the written temporary file and gives it the first name `next` proposes that no entry of the folder
// holds: an entry made meanwhile, by another process too, is never replaced, and `next` is asked again. An
// empty name from `next` gives up (EEXIST). The name taken is put in `name`.
bool commitTempNoReplace(int folder, int fd, const QString& tmpName, const std::function<QString()>& next,
                         QString* name, Failure* failure);
// fdatasync, again when a signal interrupts it: 0 or the errno.
int syncData(int fd);
// Syncs a folder's entries to disk (after renames in it): 0 or the errno. Interrupted syncs are tried again.
int syncFolder(int folder);
// Told each folder synced, by its path (tests). Any thread.
using FolderSyncWatcher = void (*)(const QString& path);
void watchFolderSyncs(FolderSyncWatcher watcher);

// Writes the parts to `name` in the folder as above; the temporary file is gone whatever happens. With
// `createFolder` a missing folder is made (its parent must exist).
Failure writeFile(const QString& folderPath, const QString& name, std::span<const QByteArrayView> parts,
                  bool createFolder = false, TempWatcher watcher = nullptr);

}  // namespace durable
