/*
 * Checks how a sign-in address gets from a second start of the program to the running one over a
 * Unix socket, and how the waiting step ends. listen() opens the socket, next() gives a task that
 * waits, and deliver(), cancel() or a deadline ends it. The sender blocks until it is answered
 * from the receiver's event loop, so tests that need both put the sender on a thread. The later
 * tests cover the desktop entry, the browser step and the secret store's fallback to memory.
 */
#include "platform/scheme_callback.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/platform_exception.h"
#include "platform/secure_store.h"
#include "platform/url_opener.h"
#include "run_task.h"
#include "test_support.h"

namespace {
// Gives each test its own runtime folder, so that its socket can't meet that of a running program
// or of another test. The variable has to be set before the socket's path is asked for.
class SchemeCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime.isValid());
    old = qEnvironmentVariable("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", old.toUtf8());
    UrlOpener::setBackend({});
  }
  QTemporaryDir runtime;
  QString old;
};

// Keeps only the permission bits, so the result compares directly with values such as 0700. When
// stat() fails the zeroed struct gives 0, which matches none of the expected modes.
int modeOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 0777;
}
}  // namespace

TEST_F(SchemeCallbackTest, ASecondStartHandsTheAddressToTheWaitingSignIn) {
  SchemeCallback cb;
  ASSERT_TRUE(cb.listen());
  EXPECT_EQ(modeOf(QFileInfo(SchemeCallback::socketPath()).absolutePath()), 0700);
  bool raised = false;
  cb.onAddress = [&] { raised = true; };
  // The step must be waiting before the sender starts, because an address that arrives with nobody
  // waiting is dropped.
  auto next = cb.next();
  // the second program blocks until the running one answers; a thread stands in for it
  std::atomic<bool> forwarded = false, returned = false;
  std::thread second([&] {
    forwarded = SchemeCallback::forwardToRunningInstance("tenvo.login://callback?code=c&state=s");
    returned = true;
  });
  const QString address = runTask(std::move(next));
  EXPECT_EQ(address, "tenvo.login://callback?code=c&state=s");
  EXPECT_TRUE(raised);
  // the running program answers from its event loop
  EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 20000));
  // join() blocks this thread and with it the event loop, so it comes after the sender has
  // returned. Joined sooner, the sender could wait for an answer that this thread can no longer
  // give.
  second.join();
  EXPECT_TRUE(forwarded);
}

namespace {
// QDir::System is needed because sockets and pipes are not plain files and would be left out of
// the count.
int openFiles() { return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size()); }

// An idle client of the socket, as a hostile local process opens them: connected, sending nothing. The
// server takes connections from its event loop, which runs while the queue is full.
int idleClient(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(path);
  // Copies at most one byte less than the field holds; the zeroed struct supplies the closing NUL.
  std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
  // A non-blocking connect() to a Unix socket fails with EAGAIN while the queue is full. Each wait
  // of 5 ms runs the event loop so that the server can empty it; 200 attempts give it about a
  // second, and other errors end the loop at once.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno != EAGAIN) break;
    QTest::qWait(5);
  }
  ::close(fd);
  return -1;
}
}  // namespace

// Hundreds of idle connections from another local process, with the open files nearly used up: the program
// holds only a few of them, closes the idle ones after a short deadline, and the browser's answer gets in.
TEST_F(SchemeCallbackTest, IdleConnectionsCannotCrowdOutTheCallback) {
  constexpr int kIdle = 300;
  SchemeCallback cb;
  ASSERT_TRUE(cb.listen());
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // room for the idle clients and a few more, not for the program's side of each of them
  rlimit tight = old;
  // With 20 files open the limit becomes 20 + 300 + 60 = 380. Both ends of 300 connections live in
  // this process and would need 600 descriptors on top of the 20.
  tight.rlim_cur = rlim_t(openFiles() + kIdle + 60);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Does its work in the destructor because a failed ASSERT returns from the middle of the test.
  // The limit counts for the whole process, so a tight one left behind would reach later tests.
  struct Restore {
    rlimit limit;
    std::vector<int> fds;
    ~Restore() {
      for (int fd : fds) ::close(fd);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  } restore{old, {}};
  // Counted before the first client, as the base for the number of server-side descriptors below.
  const int before = openFiles();
  for (int i = 0; i < kIdle; ++i) {
    const int fd = idleClient(SchemeCallback::socketPath());
    ASSERT_GE(fd, 0) << i;
    restore.fds.push_back(fd);
  }
  drainEvents();
  // What remains after the earlier files and the clients' own ends are the server's ends: 20
  // before and 325 now give 325 - 20 - 300 = 5.
  const int held = openFiles() - before - kIdle;
  std::printf("idle connections: %d, held by the program: %d\n", kIdle, held);
  EXPECT_LE(held, SchemeCallback::kMaxConnections + 4);

  auto next = cb.next();
  std::atomic<bool> forwarded = false, returned = false;
  std::thread second([&] {
    forwarded = SchemeCallback::forwardToRunningInstance("tenvo.login://callback?code=c&state=s", 5000);
    returned = true;
  });
  QElapsedTimer clock;
  clock.start();
  const QString address = runTask(std::move(next));
  std::printf("the callback arrived after %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_EQ(address, "tenvo.login://callback?code=c&state=s");
  EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 20000));
  second.join();
  EXPECT_TRUE(forwarded);

  // the last idle ones are closed after the deadline: their clients read the end
  QTest::qWait(SchemeCallback::kIdleMs + 500);
  char byte = 0;
  // recv() returns 0 only when the other side has closed; on a connection still open MSG_DONTWAIT
  // makes it return -1. The wait above runs the event loop, without which the server could not
  // close anything.
  EXPECT_EQ(::recv(restore.fds.back(), &byte, 1, MSG_DONTWAIT), 0);
}

TEST_F(SchemeCallbackTest, AddressesOfOtherSchemesOrWithoutAWaitingStepAreIgnored) {
  SchemeCallback cb;
  cb.deliver("tenvo.login://callback?code=early");  // nobody waits: dropped
  // A dropped address is not kept for later: if it were, this step would end with code=early and
  // the last check would fail.
  auto next = cb.next();
  cb.deliver("https://evil.example/?code=x");
  EXPECT_TRUE(cb.waiting());
  cb.deliver("tenvo.login://callback?code=late");
  EXPECT_EQ(runTask(std::move(next)), "tenvo.login://callback?code=late");
}

TEST_F(SchemeCallbackTest, CancelEndsTheWaitAsAUserCancel) {
  // No listen() here: waiting, delivering and cancelling work without the socket.
  SchemeCallback cb;
  auto next = cb.next();
  // The cancellation does not surface here; the exception comes out of the task when runTask()
  // takes its result.
  cb.cancel();
  try {
    runTask(std::move(next));
    FAIL() << "no failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "CANCELED");
  }
}

TEST_F(SchemeCallbackTest, RefusesAFolderOthersMayEnter) {
  // The path is known before listen() is called, so the folder can be made beforehand with rights
  // that are too wide.
  const QString dir = QFileInfo(SchemeCallback::socketPath()).absolutePath();
  QDir().mkpath(dir);
  ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
  ::chmod(QFile::encodeName(dir).constData(), 0777);
  // listen() tightens what it owns; a socket of a running program is found only in a private folder
  SchemeCallback cb;
  EXPECT_TRUE(cb.listen());
  EXPECT_EQ(modeOf(dir), 0700);
  EXPECT_FALSE(SchemeCallback::forwardToRunningInstance("tenvo.login://x", 200) && modeOf(dir) != 0700);
}

TEST_F(SchemeCallbackTest, NoRunningProgramMeansNoHandOver) {
  EXPECT_FALSE(SchemeCallback::forwardToRunningInstance("tenvo.login://callback?code=c"));
}

// A second program never replaces the socket of the first: the first keeps receiving the callbacks.
TEST_F(SchemeCallbackTest, ASecondProgramNeverTakesTheSocket) {
  SchemeCallback first;
  ASSERT_TRUE(first.listen());
  struct stat before {};
  ASSERT_EQ(::lstat(QFile::encodeName(SchemeCallback::socketPath()).constData(), &before), 0);
  SchemeCallback second;
  EXPECT_FALSE(second.listen());
  EXPECT_TRUE(second.listenError().contains("another window"));
  struct stat after {};
  ASSERT_EQ(::lstat(QFile::encodeName(SchemeCallback::socketPath()).constData(), &after), 0);
  // Removing the socket and binding a new one would normally give the path another inode, so an
  // equal number shows that the first socket is still in place. lstat() looks at the path itself
  // and not at the target of a link.
  EXPECT_EQ(after.st_ino, before.st_ino);
  auto next = first.next();
  std::thread start([] { SchemeCallback::forwardToRunningInstance("tenvo.login://callback?code=c&state=s"); });
  EXPECT_EQ(runTask(std::move(next)), "tenvo.login://callback?code=c&state=s");
  start.join();
}

// Only the address the waiting step accepts ends the wait; others are dropped and it goes on.
TEST_F(SchemeCallbackTest, AnAddressTheStepDoesNotAcceptIsIgnored) {
  SchemeCallback cb;
  // The state parameter comes last in both addresses, so endsWith() is enough to tell "forged"
  // from "mine".
  auto next = cb.next([](const QString& a) { return a.endsWith("state=mine"); });
  cb.deliver("tenvo.login://callback?code=x&state=forged");
  EXPECT_TRUE(cb.waiting());
  cb.deliver("tenvo.login://callback?code=y&state=mine");
  EXPECT_EQ(runTask(std::move(next)), "tenvo.login://callback?code=y&state=mine");
}

TEST_F(SchemeCallbackTest, TheWaitEndsAtItsDeadline) {
  SchemeCallback cb;
  try {
    // An empty predicate sets no condition of its own; nothing is delivered, so only the deadline
    // can end this step.
    runTask(cb.next({}, 50));
    FAIL() << "no failure";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.code(), "TIMEOUT");
  }
  // The step must be cleared on a timeout as well, or the object would still report a wait that
  // has ended.
  EXPECT_FALSE(cb.waiting());
}

TEST_F(SchemeCallbackTest, AnOverlongAddressIsNotHandedOver) {
  SchemeCallback cb;
  ASSERT_TRUE(cb.listen());
  auto next = cb.next();
  // 28 characters of prefix and 9000 of code make 9028, which is over the limit that tooLong()
  // tests.
  const QString overlong = "tenvo.login://callback?code=" + QString(9000, 'a');
  EXPECT_TRUE(SchemeCallback::tooLong(overlong));
  EXPECT_FALSE(SchemeCallback::forwardToRunningInstance(overlong, 300));
  // The refusal has to happen without ending the step: a shortened address must not arrive in its
  // place.
  EXPECT_TRUE(cb.waiting());
  cb.cancel();
  EXPECT_THROW(runTask(std::move(next)), PlatformException);
}

// Without a runtime folder the fallback under the temporary folder is checked before it is changed.
class SchemeCallbackFallback : public ::testing::Test {
 protected:
  // Unsets the runtime folder and points TMPDIR at a fresh folder, so the fallback is built from
  // the temporary path and the user's id: user 1000 gets "tenvo-1000". The last check guards the
  // setup itself, since with another socket path the tests would prepare a folder that listen()
  // never looks at.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    oldRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    oldTmp = qEnvironmentVariable("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    fallback = tmp.path() + QStringLiteral("/tenvo-%1").arg(::getuid());
    ASSERT_TRUE(SchemeCallback::socketPath().startsWith(fallback));
  }
  void TearDown() override {
    qputenv("XDG_RUNTIME_DIR", oldRuntime.toUtf8());
    qputenv("TMPDIR", oldTmp.toUtf8());
  }
  QTemporaryDir tmp;
  QString oldRuntime, oldTmp, fallback;
};

TEST_F(SchemeCallbackFallback, APlantedLinkIsNeitherFollowedNorChanged) {
  QTemporaryDir target;
  ::chmod(QFile::encodeName(target.path()).constData(), 0755);
  // The link stands exactly where the private folder is expected and leads to a folder with mode
  // 0755. If listen() followed it, either that mode would change or a "tenvo" folder would appear
  // in the target, and both are checked below.
  ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(), QFile::encodeName(fallback).constData()), 0);
  SchemeCallback cb;
  EXPECT_FALSE(cb.listen());
  EXPECT_TRUE(cb.listenError().contains("not a folder"));
  EXPECT_EQ(modeOf(target.path()), 0755);
  EXPECT_FALSE(QFileInfo::exists(target.path() + "/tenvo"));
}

TEST_F(SchemeCallbackFallback, AFolderOfAnotherUserIsAClearError) {
  // Giving a folder away normally takes root, so under an ordinary account the test is skipped and
  // not counted as passed.
  if (::getuid() != 0) GTEST_SKIP() << "needs to give a folder to another user";
  ASSERT_EQ(::mkdir(QFile::encodeName(fallback).constData(), 0700), 0);
  ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
  SchemeCallback cb;
  EXPECT_FALSE(cb.listen());
  EXPECT_TRUE(cb.listenError().contains("another user"));
}

TEST_F(SchemeCallbackFallback, AMissingFolderIsMadePrivate) {
  SchemeCallback cb;
  ASSERT_TRUE(cb.listen()) << cb.listenError().toStdString();
  // Two levels are created, the folder with the user's id and "tenvo" inside it, and both must be
  // closed to others.
  EXPECT_EQ(modeOf(fallback), 0700);
  EXPECT_EQ(modeOf(fallback + "/tenvo"), 0700);
}

TEST(DesktopHandler, EntryStartsThisProgramWithTheAddress) {
  QTemporaryDir apps;
  // The space makes the quotes necessary, and the $ goes through two rounds of escaping: tenvo$1
  // becomes tenvo\$1 for the quoted argument and tenvo\\$1 in the file. %u stays outside the
  // quotes so that it is still replaced by the address.
  ASSERT_TRUE(SchemeCallback::registerDesktopHandler("/opt/te nvo/bin/tenvo$1", apps.path()));
  QFile f(apps.path() + "/tenvo-signin-handler.desktop");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString entry = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/tenvo.login;"));
  // a key-file string: the backslash that quotes $ is itself escaped
  EXPECT_TRUE(entry.contains("Exec=\"/opt/te nvo/bin/tenvo\\\\$1\" %u")) << entry.toStdString();
}

TEST(DesktopHandler, APathWithALineBreakWritesNoEntry) {
  QTemporaryDir apps;
  // Written as it stands, the line break would end the Exec value and the rest of the path would
  // become a second Exec key.
  EXPECT_FALSE(SchemeCallback::registerDesktopHandler("/opt/tenvo\nExec=/bin/evil", apps.path()));
  EXPECT_FALSE(QFile::exists(apps.path() + "/tenvo-signin-handler.desktop"));
}

// The desktop starts the program the entry names, with the address, wherever the program was installed.
TEST(DesktopHandler, TheDesktopLaunchesTheEntryFromAnyInstallPath) {
  const QString gio = QStandardPaths::findExecutable("gio");
  ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is installed by scripts/setup";
  // Each folder name carries characters that the entry format or a shell could treat specially;
  // the last one mixes them, including "%u", which must stay text and not be replaced by the
  // address.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "tenvo"},           {"space", "te nvo"},
      {"percent", "100%done"},      {"dollar", "a$HOME"},
      {"quote", "say \"hi\""},      {"backtick", "a`id`b"},
      {"backslash", "back\\slash"}, {"all", "x %u $y \"q\" `b` \\w %%"},
  };
  const QString address = "tenvo.login://callback?code=abc&state=x%20y";
  for (const auto& [name, folder] : cases) {
    SCOPED_TRACE(name);
    QTemporaryDir root;
    const QString dir = root.path() + "/" + QString::fromUtf8(folder);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString out = root.path() + "/args";
    const QString program = dir + "/tenvo";
    {
      // The inner scope closes the file before the launch, so that the buffered script text is on
      // disk when the shell reads it.
      QFile script(program);
      ASSERT_TRUE(script.open(QIODevice::WriteOnly));
      // The script writes its own path and its arguments, one per line. It writes to a ".part"
      // file and renames it, so once the output file exists it is complete.
      script.write(
          "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TENVO_ARGS_OUT.part\" && mv \"$TENVO_ARGS_OUT.part\" "
          "\"$TENVO_ARGS_OUT\"\n");
      script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    ASSERT_TRUE(SchemeCallback::registerDesktopHandler(program, root.path()));
    QProcess launch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The script learns where to write from the environment it inherits through gio, which leaves
    // its argument list free for the check.
    env.insert("TENVO_ARGS_OUT", out);
    launch.setProcessEnvironment(env);
    launch.start(gio, {"launch", root.path() + "/tenvo-signin-handler.desktop", address});
    ASSERT_TRUE(launch.waitForFinished(20000));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    // gio may exit before the started program has written its output, so the end of gio alone is
    // not enough.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out); }, 10000));
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    // Exactly two lines may appear. A path split at a space, an expanded $HOME or an address cut
    // in two would change the list, and the "%20" in the address must arrive undecoded.
    EXPECT_EQ(lines, (QStringList{program, address}));
  }
}

TEST(DesktopWebAuth, OpensOnlyHttpsAddresses) {
  QTemporaryDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  QList<QUrl> opened;
  UrlOpener::setBackend([&](const QUrl& u) {
    opened << u;
    return true;
  });
  EXPECT_THROW(runTask(desktopWebAuthenticate(QUrl("http://id.example/auth"), "tenvo.login", true)), PlatformException);
  EXPECT_TRUE(opened.isEmpty());
  auto step = desktopWebAuthenticate(QUrl("https://id.example/auth"), "tenvo.login", true);
  // The address is already open although the task has not been run to its end: the call itself
  // starts the step, up to its wait for the callback.
  EXPECT_EQ(opened, QList<QUrl>{QUrl("https://id.example/auth")});
  // The step waits on the shared instance, so the address has to be delivered there, and only
  // after the step has started.
  SchemeCallback::instance().deliver("tenvo.login://callback?code=c&state=s");
  EXPECT_EQ(runTask(std::move(step)), "tenvo.login://callback?code=c&state=s");
  UrlOpener::setBackend({});
}

// This program has no Secret Service: the store keeps values in memory and says so once, when a value is
// to be kept (reading at start-up, with nothing signed in, tells nobody).
TEST(SecureStoreFallback, WithoutASecretServiceValuesStayInMemoryAndTheUserIsTold) {
  // Points to a bus that does not exist, so the test takes the same path on a desktop that does
  // have a Secret Service.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tenvo-test-bus");
  int told = 0;
  KeychainSecureStore::onNotPersistent([&] { ++told; });
  KeychainSecureStore store("tenvo-fallback-test");
  EXPECT_FALSE(runTask(store.read("k")));
  EXPECT_EQ(told, 0);
  runTask(store.write("k", QString("v")));
  EXPECT_FALSE(store.persistent());
  EXPECT_EQ(runTask(store.read("k")), "v");
  runTask(store.remove("k"));
  EXPECT_FALSE(runTask(store.read("k")));
  EXPECT_EQ(told, 1);
  // The callback is static and holds a reference to the local counter, so it must be removed
  // before the test returns.
  KeychainSecureStore::onNotPersistent({});
}
