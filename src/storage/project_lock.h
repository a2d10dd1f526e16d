#pragma once
// One window per project: a project folder's ".lock" file carries an open-file-description lock while a
// window has the project open. The kernel lets go of it when its process ends, however it ends; a process
// that lets go deletes the file. Within one process the lock is shared; another process is refused. UI thread
// only.

#include <QString>
#include <memory>
#include <stdexcept>

#include "texts/failure.h"

// A project this window may open read-only only: another process has it open, or (as the sentence says) its
// lock file or its folder can't be written.
class ProjectInUse : public tenvo::Failure {
 public:
  explicit ProjectInUse(tenvo::Sentence sentence = &S::projectOpenElsewhere, QStringList args = {});
};

class ProjectLock {
 public:
  static constexpr char kFileName[] = ".lock";

  // The lock of the folder `dir`, shared with whatever in this process holds it already; null when another
  // process holds it. ".lock" is made when missing, never through a link; one that can't be opened for writing
  // is replaced, and ProjectInUse (projectLockNotWritable) thrown when nobody holds it and it can't be. Only a
  // folder nothing can be written into is given a lock that holds nothing (holdsNothing). Throws
  // std::runtime_error when the folder is a link or the file can't be made.
  static std::shared_ptr<ProjectLock> tryAcquire(const QString& dir);
  // The same for a folder known by its bytes (a name that is not UTF-8); `shown` names it in errors.
  static std::shared_ptr<ProjectLock> tryAcquireNative(const QByteArray& dir, const QString& shown);
  static std::shared_ptr<ProjectLock> acquireNative(const QByteArray& dir, const QString& shown);
  // The same, throwing ProjectInUse instead of answering null.
  static std::shared_ptr<ProjectLock> acquire(const QString& dir);
  // Whether some process (this one too) holds the lock of `dir`. Reads only; false when there is no ".lock".
  static bool isHeld(const QString& dir);
  static bool isHeldNative(const QByteArray& dir);

  // Whether the ".lock" in the open folder is the one this lock holds (always, for a lock that holds nothing).
  bool guards(int folderFd) const;
  // The lock of a folder nothing can be written into; readOnlyReason() is the errno that said so.
  bool holdsNothing() const { return fd_ < 0; }
  int readOnlyReason() const { return readOnlyErr_; }

  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  static std::shared_ptr<ProjectLock> lockIn(int folderFd, const QString& dir);
  static bool heldIn(int folderFd);
  ProjectLock(int fd, quint64 dev, quint64 ino, int readOnlyErr = 0)
      : fd_(fd), dev_(dev), ino_(ino), readOnlyErr_(readOnlyErr) {}
  int fd_;
  quint64 dev_;
  quint64 ino_;
  int readOnlyErr_;
};
