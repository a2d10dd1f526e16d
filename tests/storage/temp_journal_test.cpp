#include "storage/temp_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "child_process.h"
#include "storage/file_ops.h"
#include "storage/path_utils.h"
#include "test_support.h"

namespace {

constexpr qsizetype kChildFileSize = qsizetype(48) << 20;

QStringList hiddenIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A user's file written as the export and the batch write theirs: its temporary noted in the journal.
void writeUserFile(const QByteArray& bytes, const QString& path) {
  const QFileInfo target(path);
  const QByteArrayView parts[] = {bytes};
  writeFileIn(target.absolutePath(), target.fileName(), parts, false, noteUserTemporary).raise();
}

// Waits until a hidden file is created in the watched folder, or the timeout passes; false then.
bool waitForHiddenFile(int watch, int timeoutMs) {
  alignas(inotify_event) char buf[4096];
  pollfd p{watch, POLLIN, 0};
  while (::poll(&p, 1, timeoutMs) > 0) {
    const ssize_t n = ::read(watch, buf, sizeof buf);
    for (char* at = buf; n > 0 && at < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      if (e->len > 0 && e->name[0] == '.') return true;
      at += sizeof(inotify_event) + e->len;
    }
  }
  return false;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// The child process of the next test, which writes a user's file again and again until it is killed.
TENVO_CHILD_PROCESS(UserTemporariesKill) {
  setAppSupportPath(qEnvironmentVariable("TENVO_TEMP_KILL_SUPPORT"));
  const QByteArray bytes(kChildFileSize, 'x');
  const QString target = qEnvironmentVariable("TENVO_TEMP_KILL_TARGET");
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (;;) writeUserFile(bytes, target);
}

TEST(UserTemporaries, AKilledWriteLeavesNothingAfterTheNextStart) {
  QTemporaryDir tmp;
  const QString support = tmp.filePath("support"), out = tmp.filePath("Pictures");
  ASSERT_TRUE(QDir().mkpath(support) && QDir().mkpath(out));
  const QString target = QDir(out).filePath("export.png");
  bool killedMidWrite = false;
  for (int attempt = 0; attempt < 5 && !killedMidWrite; ++attempt) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TENVO_TEMP_KILL_SUPPORT", support);
    env.insert("TENVO_TEMP_KILL_TARGET", target);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(out).constData(), IN_CREATE), 0);
    test_child::start(child, "UserTemporariesKill", env);
    ASSERT_TRUE(child.waitForStarted());
    // killed as soon as a temporary is made beside the target
    waitForHiddenFile(watch, 20000);
    ::kill(pid_t(child.processId()), SIGKILL);
    ::close(watch);
    child.waitForFinished(20000);
    killedMidWrite = !hiddenIn(out).isEmpty();
  }
  ASSERT_TRUE(killedMidWrite) << "no kill fell inside a write";

  // the next start
  setAppSupportPath(support);
  EXPECT_GE(clearUserTemporaries(), 1);
  EXPECT_EQ(hiddenIn(out), QStringList());
  // what was there before the kill is whole, or nothing is
  if (QFileInfo::exists(target)) {
    EXPECT_EQ(QFileInfo(target).size(), kChildFileSize);
  }
  EXPECT_EQ(QDir(support + "/temporaries").entryList({"*.journal"}, QDir::Files), QStringList());
}

// Only temporaries of ended runs are deleted, only files of the temporaries' shape, never through a link.
TEST(UserTemporaries, OnlyWhatEndedRunsNotedIsDeleted) {
  QTemporaryDir tmp;
  const QString support = tmp.filePath("support"), out = tmp.filePath("out");
  const QString journals = support + "/temporaries";
  ASSERT_TRUE(QDir().mkpath(journals) && QDir().mkpath(out));
  setAppSupportPath(support);
  const QString uuid = "0f6d7e40-1d3b-11ef-8a4c-0123456789ab";
  const QString ended = out + "/.a.png." + uuid + ".tmp";
  const QString photo = out + "/photo.png";
  const QString link = out + "/.b.png." + uuid + ".tmp";
  const QString linked = out + "/.linked-target";
  const QString live = out + "/.c.png." + uuid + ".tmp";
  for (const QString& f : {ended, photo, linked, live}) ASSERT_TRUE(writeFile(f, "data"));
  ASSERT_TRUE(QFile::link(linked, link));
  auto journal = [](const QStringList& paths) {
    QByteArray bytes;
    for (const QString& p : paths) bytes += QFile::encodeName(p) + '\0';
    return bytes;
  };
  ASSERT_TRUE(
      writeFile(journals + "/ended.journal", journal({ended, photo, link, out + "/.gone.png." + uuid + ".tmp"})));
  ASSERT_TRUE(writeFile(journals + "/live.journal", journal({live})));
  // a run that goes on holds its journal locked
  const int held = ::open(QFile::encodeName(journals + "/live.journal").constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(clearUserTemporaries(), 1);
  EXPECT_FALSE(QFileInfo::exists(ended));
  EXPECT_TRUE(QFileInfo::exists(photo));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(linked));
  EXPECT_TRUE(QFileInfo::exists(live));
  EXPECT_FALSE(QFileInfo::exists(journals + "/ended.journal"));
  EXPECT_TRUE(QFileInfo::exists(journals + "/live.journal"));
  ::close(held);
  // once that run has ended too
  EXPECT_EQ(clearUserTemporaries(), 1);
  EXPECT_FALSE(QFileInfo::exists(live));
}

// This run's own writes leave nothing hidden, and its journal is not swept while it lives.
TEST(UserTemporaries, OwnWritesAreNotSwept) {
  QTemporaryDir tmp;
  const QString support = tmp.filePath("support"), out = tmp.filePath("out");
  ASSERT_TRUE(QDir().mkpath(support) && QDir().mkpath(out));
  setAppSupportPath(support);
  writeUserFile("pixels", out + "/one.png");
  EXPECT_EQ(hiddenIn(out), QStringList());
  EXPECT_EQ(clearUserTemporaries(), 0);
  const QStringList left = QDir(support + "/temporaries").entryList({"*.journal"}, QDir::Files);
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(QFileInfo(support + "/temporaries/" + left.first()).size(), 0);
  QFile written(out + "/one.png");
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "pixels");
}
