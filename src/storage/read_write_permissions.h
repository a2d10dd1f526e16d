#pragma once
// Whether the program may write into a folder, asked by making a file there and removing it again. The
// file work runs off the UI thread; the answer comes back on the caller's. Never throws: a failure answers
// false with a log line.

#include <QCoroTask>
#include <QString>

// True when a file can be created (exclusively, under a new UUID name) in the folder and removed again.
QCoro::Task<bool> checkReadWritePermissions(QString folder);
// An existing file: true when the program may read and write it (asked with access(), the file left
// untouched). A missing one: true when it can be created exclusively and removed again.
QCoro::Task<bool> checkFileReadWritePermissions(QString path);
// The same, blocking; any thread.
bool checkFileReadWritePermissionsSync(const QString& path);
