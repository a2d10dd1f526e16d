#pragma once
// Project directories under the application's "projects" folder: naming, listing, copying, clean-up, and
// ProjectInfo, the record of one directory. UI thread only; the file work of the asynchronous members runs
// on the global thread pool.

#include <QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "storage/file_ops.h"
#include "utils/notifier.h"

class ProjectLock;

class ProjectInfo {
 public:
  // Reads the directory's modification time at once.
  explicit ProjectInfo(const QString& path);
  // The record of a directory whose name is not valid UTF-8: its texts show the name with replacement
  // characters, and its file work uses the bytes.
  static ProjectInfo fromNativePath(const QByteArray& nativePath);

  QString path;
  // The file system's bytes of the path when they are not UTF-8; empty otherwise.
  QByteArray nativePath;
  // The bytes the file system knows the directory by.
  QByteArray fsPath() const;
  // The directory's whole name ("trip.2024").
  QString projectName;
  QString thumbPath;
  QString mainDataPath;
  // Null until read or set.
  QImage thumbImage;
  QDateTime modified;

  // The record of the last directory made, and of the last one saved again; the project list follows them.
  static Notifier<std::optional<ProjectInfo>>& createdNt();
  static Notifier<std::optional<ProjectInfo>>& updatedNt();

  // The record of appProjectPath / genAppProjectName(); nothing is made on disk before the first save.
  static ProjectInfo createdNew();

  // The record of the directory under its new name within the same folder; this record itself when the
  // name is the present one. Throws std::runtime_error for a name that isn't a plain file name, when the
  // name is taken (unless `replace`), or when the file system refuses. With `replace` the other directory is
  // moved aside first and deleted only after this one has taken its name; on failure both are put back.
  QCoro::Task<ProjectInfo> rename(QString newName, bool replace = false) const;
  // Copies the directory to a new sibling "<name>-copy" (or "<name>-copy-2", ... when taken).
  QCoro::Task<ProjectInfo> copy() const;
  // Deletes the directory with everything in it; only directories inside the projects folder.
  QCoro::Task<void> remove() const;
  // The thumbnail, read from "thumb" at the first call, off the UI thread. A thumbnail is small: one that
  // claims a side beyond kThumbMaxSide, or whose length does not match its header, is refused (throws
  // std::runtime_error naming the file) before anything of its size is allocated or read.
  QCoro::Task<QImage> getThumb();
  static constexpr quint32 kThumbMaxSide = 200;
  // "2024/3/7".
  QString modifiedDate() const;

  static void createdNotifiy(const ProjectInfo& info);
  static void updatedNotifiy(const ProjectInfo& info);
};

// "Project-" and one more than the largest number after "Project-" in a saved project's name, skipping
// numbers whose name any entry holds.
QString genAppProjectName();
// The names of every entry of the projects folder.
QSet<QString> getExistProjectNames();
// A directory, not a link, holding a file "main" and a file "thumb".
bool isPeojectVaild(const QFileInfo& entry);
// Every valid project directory, newest first.
std::vector<ProjectInfo> getAppProjectList();
// Deletes every regular file below `dir` that is not in the set `keep` answers, nor named by the folder's own
// "main", nor "main", "thumb" or ".lock"; nothing when "main" can't be read whole. Links are neither followed
// nor deleted, directories stay. The files are listed off the UI thread first, then `keep` is asked on the UI
// thread, so a file made after the listing is never deleted. Paths in the set are compared after cleaning.
QCoro::Task<void> cleanDirExclude(QString dir, std::function<QSet<QString>()> keep);
// The names of the pixel files the folder's own "main" names, read without following a link; none when
// "main" can't be read whole. Any thread.
std::optional<QSet<QString>> pixelFilesNamedByMain(const QString& dir);
// The first free "<name>-copy", "<name>-copy-2", ... beside the project.
QString freeCopyPath(const ProjectInfo& info);
// Copies the tree of `source` into `target` (created when missing). Existing files are not overwritten:
// that fails the copy. Links are copied as links.
QCoro::Task<void> copyPath(QString source, QString target);

// This run's scratch folder, <projects>/.scratch/<run>, made at the first call for each projects folder and
// kept locked while the program runs, so that another instance's start-up leaves it alone.
QString scratchRunPath();
// A new, empty folder in this run's scratch folder: where a project that was never saved keeps its pixel
// files. Throws std::runtime_error when it can't be made.
QString newScratchFolder();
// Deletes what runs that have ended left in the scratch folder. Called at start-up.
void clearScratchLeftovers();
// Moves the directory `from` to `target` (same file system, one rename). Without `replace` an existing
// target fails the move; with it the target is moved aside first and deleted only once `from` has taken its
// place, and put back when that fails. Returns the fault, none on success (an existing target: EEXIST). Any
// thread.
FileFault moveDirectory(const QString& from, const QString& target, bool replace);
// The same for a directory known by its bytes.
FileFault moveNativeDirectory(const QByteArray& nativeFrom, const QString& target, bool replace);
// The lock of a project folder about to be replaced, held until it is gone; null when `target` is no folder.
// Throws ProjectInUse when another window has it open.
std::shared_ptr<ProjectLock> lockReplaced(const QString& target);
