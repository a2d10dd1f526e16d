/*
 * Runs the folder and file permission checks against real temporary folders and looks at both the
 * answer and what is left on disk. Each check is a task, so runTask turns it into a plain bool
 * first.
 */
#include "storage/read_write_permissions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qt_print.h"
#include "read_only_dir.h"
#include "test_support.h"

TEST(ReadWritePermissionsTest, WritableFolderLeavesNothingBehind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_TRUE(runTask(checkReadWritePermissions(dir.path())));
  // Hidden is listed too, or a leftover file with a leading dot would go unnoticed.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
}

TEST(ReadWritePermissionsTest, MissingOrUnwritableFolderAnswersFalse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(runTask(checkReadWritePermissions(dir.filePath("gone"))));
  // a plain file where the folder should be
  QFile f(dir.filePath("file"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_FALSE(runTask(checkReadWritePermissions(dir.filePath("file"))));

  ReadOnlyDir locked(dir.filePath("locked"));
  // The skip returns from the test, so this case stands last: the missing folder and the plain
  // file are checked on every file system.
  if (!locked.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  EXPECT_FALSE(runTask(checkReadWritePermissions(locked.path())));
}

TEST(ReadWritePermissionsTest, ExistingFileIsAskedNotTouched) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("a.png");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abc");
  f.close();
  EXPECT_TRUE(runTask(checkFileReadWritePermissions(path)));
  QFile again(path);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  // Equal bytes rule out both truncating and appending by the check.
  EXPECT_EQ(again.readAll(), "abc");
  // a missing file is created and removed
  EXPECT_TRUE(runTask(checkFileReadWritePermissions(dir.filePath("new.png"))));
  EXPECT_FALSE(QFile::exists(dir.filePath("new.png")));
}
