#include "storage/project_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "document_env.h"
#include "draw_engine/layer/layer_image.h"
#include "project_writer.h"
#include "read_only_dir.h"
#include "storage/path_utils.h"
#include "storage/project_info.h"
#include "storage/project_save.h"
#include "test_support.h"
#include "texts/s.h"

namespace {

// A second window: this test program run again, opening and saving projects as its parent tells it on
// stdin, one command a line, and answering each with one line.
class OtherWindow {
 public:
  OtherWindow() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TENVO_LOCK_CHILD_SUPPORT", appSupportPath());
    process_.setProcessEnvironment(env);
    process_.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProjectLockChild.Window"});
    EXPECT_TRUE(process_.waitForStarted());
  }
  ~OtherWindow() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("quit\n");
    if (!process_.waitForFinished(20000)) process_.kill();
  }
  // Sends one command and returns the answer line.
  QString ask(const QString& command) {
    process_.write((command + "\n").toUtf8());
    for (;;) {
      // gtest's own lines come before the answers
      if (const qsizetype end = buffer_.indexOf('\n'); end >= 0) {
        const QString line = QString::fromUtf8(buffer_.left(end));
        buffer_.remove(0, end + 1);
        if (line.startsWith("> ")) return line.mid(2);
        continue;
      }
      if (!process_.waitForReadyRead(30000)) return "no answer: " + QString::fromUtf8(buffer_);
      buffer_ += process_.readAllStandardOutput();
    }
  }
  void kill() {
    process_.kill();
    EXPECT_TRUE(process_.waitForFinished(20000));
  }
  void quit() {
    process_.write("quit\n");
    EXPECT_TRUE(process_.waitForFinished(20000));
  }

 private:
  QProcess process_;
  QByteArray buffer_;
};

class ProjectLocking : public DocumentEnv {
 protected:
  // A saved project of a board and one image layer, closed.
  QString savedProject(const QString& name) {
    auto p = Project::create();
    p->createBoard(QSizeF(8, 8));
    p->addImageLayer(solid(8, 8, Qt::red));
    runTask(p->saveNewAs(name, false));
    const QString dir = p->projectInfo.path;
    p.reset();
    setOpenProject(nullptr);
    settle();
    return dir;
  }
  static std::shared_ptr<Project> open(const QString& dir) {
    return runTask(ProjectSave::loadFromProjectFile(ProjectInfo(dir)));
  }
  // Every file below the folder with its bytes.
  QMap<QString, QByteArray> tree(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out[QDir(dir).relativeFilePath(path)] = readFile(path);
    }
    return out;
  }
  // Each image layer's pixel file is on disk.
  static void expectPixelFilesPresent(const Project& p) {
    for (const auto& layer : p.layers()) {
      if (auto image = std::dynamic_pointer_cast<LayerImage>(layer)) {
        EXPECT_TRUE(QFileInfo(image->fileFullPath()).isFile()) << image->fileFullPath().toStdString();
      }
    }
  }
  // Closes what is open here and opens the project again: it holds `layers` layers, their files all there.
  static std::shared_ptr<Project> reopen(const QString& dir, size_t layers) {
    setOpenProject(nullptr);
    settle();
    auto p = open(dir);
    EXPECT_EQ(p->layers().size(), layers);
    expectPixelFilesPresent(*p);
    return p;
  }
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  static QCoro::Task<SaveAnswer> answer(SaveAction action, QString name) { co_return SaveAnswer{action, name}; }
};

}  // namespace

// Not a test of its own: the other window of the tests below.
TEST(ProjectLockChild, Window) {
  const QString support = qEnvironmentVariable("TENVO_LOCK_CHILD_SUPPORT");
  if (support.isEmpty()) GTEST_SKIP() << "run by the ProjectLocking tests";
  setAppSupportPath(support);
  std::shared_ptr<Project> project;
  auto say = [](const QString& line) { std::cout << "> " << line.toStdString() << std::endl; };
  std::string line;
  while (std::getline(std::cin, line)) {
    const QString command = QString::fromStdString(line);
    try {
      if (command.startsWith("open ")) {
        project = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(command.mid(5))));
        say("opened");
      } else if (command == "copy") {
        const bool copied = project->copyLayer(1);
        for (const auto& layer : project->layers()) {
          if (auto image = std::dynamic_pointer_cast<LayerImage>(layer)) runTask(image->waitFileWritten());
        }
        say(copied ? "copied" : "not copied");
      } else if (command == "leave") {
        // What the editor's Home button does with a saved project.
        const bool left = runTask(project->saveToProjectFileWithConfrim(nullptr));
        project->releaseLock();
        say(left ? "left" : "stayed");
      } else if (command == "quit") {
        return;
      } else {
        say("unknown command");
      }
    } catch (const ProjectInUse&) {
      say("refused");
    } catch (const std::exception& e) {
      say(QString("failed: ") + e.what());
    }
  }
}

TEST_F(ProjectLocking, TheSecondWindowIsRefusedUntilTheFirstHasLeft) {
  const QString dir = savedProject("Project-1");
  auto a = open(dir);
  OtherWindow b;
  EXPECT_EQ(b.ask("open " + dir), "refused");
  // What the other window might have written, it didn't: the folder holds the lock, nothing else new.
  ASSERT_TRUE(a->copyLayer(1));
  EXPECT_TRUE(runTask(a->saveToProjectFileWithConfrim(nullptr)));
  a->releaseLock();
  EXPECT_FALSE(QFileInfo::exists(dir + "/.lock"));
  EXPECT_EQ(b.ask("open " + dir), "opened");
  EXPECT_EQ(b.ask("copy"), "copied");
  EXPECT_EQ(b.ask("leave"), "left");
  b.quit();
  a.reset();
  reopen(dir, 4);
}

TEST_F(ProjectLocking, ACopyOfAProjectOpenElsewhereLeavesItsFolderAlone) {
  const QString dir = savedProject("Project-1");
  OtherWindow a;
  ASSERT_EQ(a.ask("open " + dir), "opened");
  ASSERT_EQ(a.ask("copy"), "copied");
  const QMap<QString, QByteArray> before = tree(dir);

  EXPECT_TRUE(ProjectLock::isHeld(dir));
  EXPECT_THROW(open(dir), ProjectInUse);
  auto copy = runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(dir)));
  EXPECT_TRUE(copy->isNew);
  EXPECT_TRUE(copy->isReadOnlyCopy);
  EXPECT_TRUE(copy->inScratch());
  EXPECT_EQ(copy->projectInfo.projectName, "Project-1-copy");
  EXPECT_EQ(copy->layers().size(), 2u);
  // Leaving the copy with no change, discarded.
  EXPECT_TRUE(
      runTask(copy->saveToProjectFileWithConfrim([](QString name) { return answer(SaveAction::discard, name); })));
  EXPECT_EQ(tree(dir), before);

  // The copy saved is a project of its own.
  copy = runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(dir)));
  ASSERT_TRUE(copy->copyLayer(1));
  EXPECT_TRUE(runTask(copy->saveToProjectFileWithConfrim([](QString name) { return answer(SaveAction::save, name); })));
  EXPECT_EQ(copy->projectInfo.path, QDir(projectsDir()).filePath("Project-1-copy"));
  EXPECT_EQ(tree(dir), before);

  // The first window's work is whole when it leaves.
  EXPECT_EQ(a.ask("leave"), "left");
  a.quit();
  copy.reset();
  reopen(dir, 3);
  reopen(QDir(projectsDir()).filePath("Project-1-copy"), 3);
}

TEST_F(ProjectLocking, AProjectOpenElsewhereIsNeitherRenamedCopiedDeletedNorReplaced) {
  const QString dir = savedProject("Project-1");
  OtherWindow a;
  ASSERT_EQ(a.ask("open " + dir), "opened");
  const QMap<QString, QByteArray> before = tree(dir);
  const ProjectInfo info(dir);
  EXPECT_THROW(runTask(info.rename("Renamed")), ProjectInUse);
  EXPECT_THROW(runTask(info.copy()), ProjectInUse);
  EXPECT_THROW(runTask(info.remove()), ProjectInUse);
  // A third window saving new work under its name, choosing Replace.
  auto third = Project::create();
  third->createBoard(QSizeF(8, 8));
  third->addImageLayer(solid(8, 8, Qt::blue));
  EXPECT_THROW(runTask(third->saveNewAs("Project-1", true)), ProjectInUse);
  EXPECT_TRUE(third->inScratch());
  EXPECT_EQ(tree(dir), before);
  EXPECT_EQ(QDir(projectsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Project-1"});

  EXPECT_EQ(a.ask("copy"), "copied");
  EXPECT_EQ(a.ask("leave"), "left");
  a.quit();
  reopen(dir, 3);
}

TEST_F(ProjectLocking, TheLockIsSharedInOneProcessAndFollowsTheFolder) {
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  const QString scratch = QFileInfo(p->pixelFolder->path()).absolutePath();
  EXPECT_TRUE(ProjectLock::isHeld(scratch));
  runTask(p->saveNewAs("Trip", false));
  const QString trip = p->projectInfo.path;
  OtherWindow other;
  EXPECT_EQ(other.ask("open " + trip), "refused");
  // The same process opens it again, sharing the lock.
  EXPECT_NO_THROW(open(trip));
  // Saved under a new name, it stays locked where it went.
  runTask(p->saveNewAs("Holiday", false));
  const QString holiday = p->projectInfo.path;
  EXPECT_EQ(QFileInfo(holiday).fileName(), "Holiday");
  EXPECT_EQ(other.ask("open " + holiday), "refused");
  // A copy made meanwhile is not open anywhere, and carries no lock.
  const ProjectInfo copied = runTask(ProjectInfo(holiday).copy());
  EXPECT_FALSE(QFileInfo::exists(copied.path + "/.lock"));
  EXPECT_EQ(other.ask("open " + copied.path), "opened");
  // Gone with its last holder, and with it the file.
  p.reset();
  setOpenProject(nullptr);
  settle();
  EXPECT_FALSE(ProjectLock::isHeld(holiday));
  EXPECT_FALSE(QFileInfo::exists(holiday + "/.lock"));
  EXPECT_EQ(other.ask("open " + holiday), "opened");
  EXPECT_TRUE(ProjectLock::isHeld(holiday));
}

namespace {
// Made before any lock, and held past the end of main, as the open document is.
std::shared_ptr<ProjectLock>& keptToTheExit() {
  static std::shared_ptr<ProjectLock> kept;
  return kept;
}
}  // namespace

// A window closed with a project open lets go of its lock at exit: the process ends and the file goes.
TEST(ProjectLockDeathTest, ALockHeldToTheExitLetsGoOfItsFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir dir;
  EXPECT_EXIT(
      {
        keptToTheExit();
        keptToTheExit() = ProjectLock::acquire(dir.path());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(QFileInfo::exists(dir.path() + "/.lock"));
}

TEST_F(ProjectLocking, TheLockOfAKilledWindowIsBroken) {
  const QString dir = savedProject("Project-1");
  OtherWindow killed;
  ASSERT_EQ(killed.ask("open " + dir), "opened");
  EXPECT_THROW(open(dir), ProjectInUse);
  // A kill leaves the file, not the lock.
  killed.kill();
  EXPECT_TRUE(QFileInfo::exists(dir + "/.lock"));
  EXPECT_FALSE(ProjectLock::isHeld(dir));
  auto p = open(dir);
  EXPECT_EQ(p->layers().size(), 2u);
}

TEST_F(ProjectLocking, TheCleanUpKeepsWhatTheFolderOwnMainNames) {
  const QString dir = savedProject("Project-1");
  const QString pixels = dir + "/LayerImage/";
  const QString named = "10000000-0000-1000-8000-000000000000";
  const QString stray = "20000000-0000-1000-8000-000000000000";
  const QByteArray file = imageHeader(2, 1) + QByteArray(8, '\x7f');
  const QString saved = QDir(pixels).entryList(QDir::Files).value(0);
  ASSERT_FALSE(saved.isEmpty());
  struct Case {
    const char* what;
    QByteArray main;
    QStringList kept;
  };
  const QByteArray mainNamingOne = MainWriter(QSizeF(4, 2)).imageFile(named).bytes();
  const Case cases[] = {
      {"main names another file", mainNamingOne, {named}},
      {"main is cut short", mainNamingOne.left(mainNamingOne.size() - 3), {named, saved, stray}},
      {"main is empty", QByteArray(), {named, saved, stray}},
  };
  const QByteArray savedBytes = readFile(pixels + saved);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : {std::pair{named, file}, std::pair{stray, file}, std::pair{saved, savedBytes}})
      writeFile(pixels + name, bytes);
    writeFile(dir + "/.lock", {});
    writeFile(dir + "/main", c.main);
    // Nothing is asked to be kept: only the folder's own "main" keeps files.
    runTask(cleanDirExclude(dir, [] { return QSet<QString>(); }));
    QStringList kept = QDir(pixels).entryList(QDir::Files);
    QStringList expected = c.kept;
    kept.sort();
    expected.sort();
    EXPECT_EQ(kept, expected);
    for (const char* always : {"main", "thumb", ".lock"}) EXPECT_TRUE(QFileInfo::exists(dir + "/" + always)) << always;
  }
}

TEST_F(ProjectLocking, ALinkedProjectFolderIsNeitherListedNorOpened) {
  const QString dir = savedProject("Real");
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  ASSERT_NO_THROW(runTask(copyPath(dir, outside.path() + "/Proj")));
  const QString link = QDir(projectsDir()).filePath("LinkProj");
  ASSERT_TRUE(QFile::link(outside.path() + "/Proj", link));
  const QMap<QString, QByteArray> before = tree(outside.path());

  QStringList listed;
  for (const ProjectInfo& info : getAppProjectList()) listed << info.projectName;
  EXPECT_EQ(listed, QStringList{"Real"});
  EXPECT_FALSE(isPeojectVaild(QFileInfo(link)));
  EXPECT_THROW(open(link), std::runtime_error);
  EXPECT_EQ(openProject(), nullptr);
  EXPECT_THROW(runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(link))), std::runtime_error);
  settle();
  EXPECT_EQ(tree(outside.path()), before);
}

TEST_F(ProjectLocking, OpeningClearsWhatAKilledSessionLeftInTheFolder) {
  const QString dir = savedProject("Project-1");
  const QString pixels = dir + "/LayerImage/";
  const QString saved = QDir(pixels).entryList(QDir::Files).value(0);
  // A pixel file cut short by a kill, and one an unfinished clean-up left.
  const QString halfWritten = "." + uuidText() + "." + uuidText() + ".tmp";
  const QString orphan = uuidText();
  for (const QString& name : {halfWritten, orphan}) writeFile(pixels + name, imageHeader(8, 8) + QByteArray(100, '\0'));
  // A link of the same shape is not followed: what it points to stays.
  QTemporaryDir outside;
  ASSERT_TRUE(outside.isValid());
  const QString target = outside.filePath("precious");
  writeFile(target, "keep");
  const QString linkName = "." + uuidText() + "." + uuidText() + ".tmp";
  ASSERT_TRUE(QFile::link(target, pixels + linkName));

  auto p = open(dir);
  QStringList left = QDir(pixels).entryList(QDir::Files | QDir::Hidden | QDir::System);
  left.sort();
  QStringList expected{saved, linkName};
  expected.sort();
  EXPECT_EQ(left, expected);
  EXPECT_EQ(readFile(target), "keep");
  expectPixelFilesPresent(*p);
}

TEST_F(ProjectLocking, LeavingTheEditorKeepsOnlyWhatMainNames) {
  const QString dir = savedProject("Project-1");
  auto p = open(dir);
  // A filter applied: the old picture stays for undo while the editor is open.
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[1]);
  ASSERT_TRUE(p->replaceLayer(1, image->cloneWithImage(solid(8, 8, Qt::blue)), ProjectOpt::operateLayer));
  image.reset();
  runTask(p->saveToProjectFile());
  EXPECT_EQ(pixelFiles(*p).size(), 2);
  EXPECT_TRUE(runTask(p->saveToProjectFileWithConfrim(nullptr)));
  const auto named = pixelFilesNamedByMain(dir);
  ASSERT_TRUE(named.has_value());
  QStringList files = pixelFiles(*p);
  EXPECT_EQ(QSet<QString>(files.begin(), files.end()), *named);
  EXPECT_EQ(named->size(), 1);
}

TEST_F(ProjectLocking, AFolderWhoseNameIsNotUtf8IsListedOpenedRenamedAndDeleted) {
  const QString saved = savedProject("Saved");
  const std::string parent = QFile::encodeName(projectsDir()).toStdString() + "/";
  // "café" in Latin-1, and a second name that shows the same once its bad byte is replaced.
  const std::string first = parent + "caf\xe9", second = parent + "caf\xe8";
  for (const std::string& raw : {first, second})
    std::filesystem::copy(QFile::encodeName(saved).toStdString(), raw, std::filesystem::copy_options::recursive);

  std::vector<ProjectInfo> list = getAppProjectList();
  ASSERT_EQ(list.size(), 3u);
  QSet<QByteArray> rawPaths;
  for (ProjectInfo& info : list) {
    if (info.projectName == "Saved") continue;
    EXPECT_EQ(info.projectName, QString("caf") + QChar(QChar::ReplacementCharacter));
    rawPaths.insert(info.fsPath());
    EXPECT_EQ(runTask(info.getThumb()).size(), QSize(200, 200));
  }
  EXPECT_EQ(rawPaths, (QSet<QByteArray>{QByteArray::fromStdString(first), QByteArray::fromStdString(second)}));
  auto byBytes = [&](const std::string& raw) {
    for (const ProjectInfo& info : getAppProjectList())
      if (info.fsPath() == QByteArray::fromStdString(raw)) return info;
    ADD_FAILURE() << "not listed";
    return ProjectInfo(QString());
  };

  // Opened, changed and left by its bytes.
  {
    auto p = runTask(ProjectSave::loadFromProjectFile(byBytes(first)));
    EXPECT_EQ(p->projectInfo.projectName, QString("caf") + QChar(QChar::ReplacementCharacter));
    EXPECT_TRUE(ProjectLock::isHeldNative(QByteArray::fromStdString(first)));
    ASSERT_TRUE(p->copyLayer(1));
    EXPECT_TRUE(runTask(p->saveToProjectFileWithConfrim(nullptr)));
    ASSERT_TRUE(ProjectInfo::updatedNt().value().has_value());
    EXPECT_EQ(ProjectInfo::updatedNt().value()->fsPath(), QByteArray::fromStdString(first));
    p.reset();
    setOpenProject(nullptr);
    settle();
  }
  EXPECT_FALSE(std::filesystem::exists(first + "/.lock"));
  EXPECT_EQ(runTask(ProjectSave::loadCopyFromProjectFile(byBytes(first)))->layers().size(), 3u);
  EXPECT_EQ(runTask(ProjectSave::loadFromProjectFile(byBytes(first)))->layers().size(), 3u);
  setOpenProject(nullptr);
  settle();
  // copied by its bytes too, under the name it shows
  const QString shownName = QString("caf") + QChar(QChar::ReplacementCharacter);
  const ProjectInfo copied = runTask(byBytes(first).copy());
  EXPECT_EQ(copied.projectName, shownName + "-copy");
  EXPECT_EQ(open(copied.path)->layers().size(), 3u);
  setOpenProject(nullptr);
  settle();

  const ProjectInfo renamed = runTask(byBytes(first).rename("Cafe"));
  EXPECT_EQ(renamed.path, QDir(projectsDir()).filePath("Cafe"));
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(open(renamed.path)->layers().size(), 3u);
  setOpenProject(nullptr);
  settle();

  runTask(byBytes(second).remove());
  EXPECT_FALSE(std::filesystem::exists(second));
  QStringList names;
  for (const ProjectInfo& info : getAppProjectList()) names << info.projectName;
  names.sort();
  QStringList expected{"Cafe", "Saved", shownName + "-copy"};
  expected.sort();
  EXPECT_EQ(names, expected);
}

// A main of megabytes is read through a window of one: every name is found, also those whose records
// cross the window's edge, and a main cut short in its last record names nothing.
TEST(PixelFilesNamedByMain, AMainOfManyLayersIsReadWholeAcrossItsWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  MainWriter main(QSizeF(64, 64));
  QSet<QString> names;
  for (int i = 0; i < 20000; ++i) {
    const QString name = QString("layer-%1.bin").arg(i, 6, 10, QChar('0'));
    main.imageFile(name);
    names.insert(name);
  }
  const QByteArray bytes = main.bytes();
  ASSERT_GT(bytes.size(), 3 << 19);
  const QString path = dir.filePath("main");
  auto write = [&](const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
  };
  ASSERT_TRUE(write(bytes));
  const auto named = pixelFilesNamedByMain(dir.path());
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(*named, names);

  ASSERT_TRUE(write(bytes.left(bytes.size() - 3)));
  EXPECT_FALSE(pixelFilesNamedByMain(dir.path()).has_value());
}

TEST_F(ProjectLocking, ASaveInPlaceNeverWritesIntoTheFolderThatTookItsName) {
  const QString dir = savedProject("Project-1");
  OtherWindow a;
  ASSERT_EQ(a.ask("open " + dir), "opened");
  ASSERT_EQ(a.ask("copy"), "copied");
  // Behind the program, its folder goes elsewhere and a third window saves new work under its name.
  const QString moved = QDir(projectsDir()).filePath("Moved");
  ASSERT_TRUE(QDir().rename(dir, moved));
  auto c = Project::create();
  c->createBoard(QSizeF(8, 8));
  c->addImageLayer(solid(8, 8, Qt::blue));
  runTask(c->saveNewAs("Project-1", false));
  ASSERT_EQ(c->projectInfo.path, dir);
  c.reset();
  setOpenProject(nullptr);
  settle();
  const QMap<QString, QByteArray> before = tree(dir);

  const QString answer = a.ask("leave");
  EXPECT_EQ(answer, "failed: " + S::current().projectFolderMoved);
  EXPECT_EQ(tree(dir), before);
  a.quit();
  reopen(dir, 2);
  reopen(moved, 2);
}

namespace {

// Takes away a file's use: immutable where the file system has the flag, else no permission at all.
bool makeUnusable(const QString& path, bool immutable) {
  const QByteArray native = QFile::encodeName(path);
  if (!immutable) return ::chmod(native.constData(), 0) == 0;
  const int fd = ::open(native.constData(), O_RDONLY);
  if (fd < 0) return false;
  long flags = 0;
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  return set;
}

void makeUsable(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY);
  if (fd >= 0) {
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ::chmod(native.constData(), 0644);
}

}  // namespace

TEST_F(ProjectLocking, ALockFileThatCantBeOpenedForWritingNeverLetsTwoWindowsIn) {
  for (const bool immutable : {false, true}) {
    SCOPED_TRACE(immutable ? "immutable .lock" : ".lock of mode 000");
    const QString dir = savedProject(immutable ? "Immutable" : "NoMode");
    const QString lockFile = dir + "/.lock";
    writeFile(lockFile, {});
    if (!makeUnusable(lockFile, immutable)) {
      makeUsable(lockFile);
      continue;  // the file system has no such flag
    }
    {
      OtherWindow a;
      const QString first = a.ask("open " + dir);
      // Either the first window has it, locked, or neither may: never both.
      EXPECT_THROW(open(dir), ProjectInUse);
      if (first == "opened") {
        EXPECT_EQ(a.ask("copy"), "copied");
        EXPECT_EQ(a.ask("leave"), "left");
        a.quit();
        makeUsable(lockFile);
        reopen(dir, 3);
      } else {
        EXPECT_EQ(first, "refused");
        a.quit();
      }
    }
    makeUsable(lockFile);
    setOpenProject(nullptr);
    settle();
  }
}

TEST_F(ProjectLocking, AnImmutableLockNobodyHoldsSaysTheLockCantBeWrittenAndTheCopyOpens) {
  const QString dir = savedProject("Stuck");
  const QString lockFile = dir + "/.lock";
  writeFile(lockFile, {});
  if (!makeUnusable(lockFile, true)) {
    makeUsable(lockFile);
    GTEST_SKIP() << "this file system can't make a file immutable";
  }
  try {
    open(dir);
    ADD_FAILURE() << "opened";
  } catch (const ProjectInUse& e) {
    EXPECT_EQ(e.sentence(), &S::projectLockNotWritable);
    EXPECT_TRUE(e.text().contains(lockFile)) << e.text().toStdString();
    EXPECT_TRUE(e.text().contains(QString::fromLocal8Bit(std::strerror(EPERM)))) << e.text().toStdString();
  }
  // the read-only copy is still offered
  auto copy = runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(dir)));
  EXPECT_TRUE(copy->isReadOnlyCopy);
  EXPECT_EQ(copy->layers().size(), 2u);
  copy.reset();
  makeUsable(lockFile);
  reopen(dir, 2);
}

TEST_F(ProjectLocking, AProjectInAFolderThatCantBeWrittenOpensAsAReadOnlyCopyOnly) {
  const QString dir = savedProject("Frozen");
  ReadOnlyDir frozen(dir);
  if (!frozen.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  const QMap<QString, QByteArray> before = tree(dir);
  try {
    open(dir);
    ADD_FAILURE() << "opened as an ordinary project";
  } catch (const ProjectInUse& e) {
    EXPECT_EQ(e.sentence(), &S::projectFolderReadOnly);
    EXPECT_TRUE(e.text().contains(dir)) << e.text().toStdString();
  }
  auto copy = runTask(ProjectSave::loadCopyFromProjectFile(ProjectInfo(dir)));
  EXPECT_TRUE(copy->isReadOnlyCopy);
  EXPECT_EQ(copy->layers().size(), 2u);
  EXPECT_NE(copy->projectInfo.path, dir);
  copy.reset();
  setOpenProject(nullptr);
  settle();
  EXPECT_EQ(tree(dir), before);
  // once it can be written again, it opens as itself
  frozen.unlock();
  reopen(dir, 2);
}
