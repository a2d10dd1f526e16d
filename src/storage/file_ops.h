#pragma once
// Plain POSIX file work for the project folders: durable writes through a temporary file, renames that can be
// put back, and reads that never follow a link. Any thread; errors carry the system's errno, and their text
// is made on the UI thread (it is in the user's language).

#include <QByteArray>
#include <QString>
#include <span>

#include "storage/durable_file.h"

struct FileFault {
  enum class Kind { none, create, write, replace, read, link, notFolder, notFile, missing };
  Kind kind = Kind::none;
  QString path;
  int err = 0;

  explicit operator bool() const { return kind != Kind::none; }
  // "Can't write <path>: No space left on device". UI thread.
  QString text() const;
  // Throws tenvo::Failure with text(); nothing when there is no fault. UI thread.
  void raise() const;
};

// Opens a folder that must be a real folder, not a link (the folders above it may be links). With `create`
// a missing folder is made (its parent must exist). A folder alias (below) opens the folder it stands for.
Fd openFolder(const QString& path, FileFault* fault, bool create = false);

// A path that reaches a folder whose name is not UTF-8 (which no text path can name): "/proc/self/fd/<n>" of
// a descriptor this process keeps open until it ends, so that the number never comes to mean another folder.
// The same folder gets the same alias. Empty, with the fault set, when it can't be opened or is a link.
QString folderAlias(const QByteArray& nativePath, FileFault* fault);
bool isFolderAlias(const QString& path);

// Opens for reading a regular file that is a real entry of `folder`, never through a link.
struct OpenedFile {
  Fd fd;
  qint64 size = 0;
};
OpenedFile openEntry(int folder, const QString& folderPath, const QString& name, FileFault* fault);
// Reads exactly `size` bytes at the current position.
bool readExactly(int fd, char* into, qint64 size);

// Renames `from` to `to` within `folder`.
bool renameIn(int folder, const QString& from, const QString& to, const QString& folderPath, FileFault* fault);
// The durable write (durable_file.h) into a folder that must be a real folder, not a link; `name` in errors.
FileFault writeFileIn(const QString& folderPath, const QString& name, std::span<const QByteArrayView> parts,
                      bool createFolder = false, TempWatcher watcher = nullptr);
// The durable write under the first name `next` proposes that is free when the file is put in place (see
// durable::commitTempNoReplace): never over an existing file, even one another process has just written.
// The name taken is put in `written`.
FileFault writeNewFileIn(const QString& folderPath, const std::function<QString()>& next,
                         std::span<const QByteArrayView> parts, QString* written, TempWatcher watcher = nullptr);
// The fault of a durable step that failed on `path`.
FileFault faultOfWrite(const durable::Failure& failure, const QString& path);
using durable::syncFolder;
