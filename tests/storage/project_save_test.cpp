#include "storage/project_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "child_process.h"
#include "document_env.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/layer_load.h"
#include "draw_engine/layer/pixel_folder.h"
#include "draw_engine/layer_opt/layer_opt.h"
#include "draw_engine/user_notice.h"
#include "file_size_limit.h"
#include "layer_opt/pixel_test_util.h"
#include "project_writer.h"
#include "read_only_dir.h"
#include "small_tmpfs.h"
#include "storage/byte_store.h"
#include "storage/durable_file.h"
#include "storage/file_ops.h"
#include "storage/project_lock.h"
#include "test_support.h"
#include "texts/s.h"

namespace {
// The process's high-water mark of resident memory.
long peakResidentKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

const QString kFixtureUuid = "00000000-0000-1000-8000-000000000000";

// Hex bytes, "quoted text" as UTF-8, and '#' comments.
QByteArray parseHexFixture(const QString& name) {
  QFile f(fixturePath(name));
  if (!f.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "missing fixture " << name.toStdString();
    return {};
  }
  QByteArray out;
  for (QByteArray line : f.readAll().split('\n')) {
    int i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '#') break;
      if (c == '"') {
        const int end = line.indexOf('"', i + 1);
        out += line.mid(i + 1, end - i - 1);
        i = end + 1;
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        out += char(line.mid(i, 2).toInt(nullptr, 16));
        i += 2;
      } else {
        ++i;
      }
    }
  }
  return out;
}

class ProjectSaving : public DocumentEnv {
 protected:
  // The project that small_project_main.hex describes.
  std::shared_ptr<Project> smallProject() {
    auto p = Project::create();
    p->createBoard(QSizeF(4, 2));
    p->addColorLayer(QColor::fromRgba(0xFF112233));
    auto image = p->addImageLayer(twoPixels());
    image->setMatrix({0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 1, 0.5, 0, 1});
    image->setVisibility(false);
    image->setLock(true);
    return p;
  }

  // A project directory written by hand: the fixture "main", its pixel file and a thumbnail.
  ProjectInfo fixtureProject(const QByteArray& main, const QString& dirName = "Fixture") {
    const QString dir = QDir(projectsDir()).filePath(dirName);
    QDir().mkpath(dir + "/LayerImage");
    writeFile(dir + "/main", main);
    writeFile(dir + "/LayerImage/" + kFixtureUuid, parseHexFixture("small_project_pixels.hex"));
    writeFile(dir + "/thumb", ImageToBuff::toBufferSync(solid(2, 1, Qt::white)));
    return ProjectInfo(dir);
  }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  static std::shared_ptr<Project> load(const ProjectInfo& info) {
    return runTask(ProjectSave::loadFromProjectFile(info));
  }
};

}  // namespace

TEST_F(ProjectSaving, WritesExactlyTheHandBuiltBytes) {
  auto p = smallProject();
  runTask(p->saveToProjectFile());
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[2]);
  QByteArray expected = parseHexFixture("small_project_main.hex");
  expected.replace(kFixtureUuid.toUtf8(), image->filePath().toUtf8());
  EXPECT_EQ(readFile(p->projectInfo.mainDataPath).toHex(' '), expected.toHex(' '));
  EXPECT_EQ(readFile(image->fileFullPath()), parseHexFixture("small_project_pixels.hex"));

  // The thumbnail: the longer side 200 pixels, as one image value.
  const QByteArray thumb = readFile(p->projectInfo.thumbPath);
  ASSERT_GE(thumb.size(), 12);
  EXPECT_EQ(qFromLittleEndian<quint32>(thumb.constData() + 4), 200u);
  EXPECT_EQ(qFromLittleEndian<quint32>(thumb.constData() + 8), 100u);
  EXPECT_EQ(thumb.size(), 12 + 200 * 100 * 4);
  EXPECT_TRUE(p->savedOnce);
}

TEST_F(ProjectSaving, ReadsTheHandBuiltBytes) {
  auto p = load(fixtureProject(parseHexFixture("small_project_main.hex")));
  EXPECT_EQ(openProject(), nullptr);  // reading a project opens nothing
  EXPECT_FALSE(p->isNew);
  ASSERT_EQ(p->layers().size(), 3u);
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
  EXPECT_TRUE(p->layers()[0]->isBoard());
  EXPECT_EQ(p->layers()[0]->size(), QSizeF(4, 2));
  auto colour = std::dynamic_pointer_cast<LayerColor>(p->layers()[1]);
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->color().rgba(), 0xFF112233u);
  EXPECT_EQ(colour->size(), QSizeF(4, 2));
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[2]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->filePath(), kFixtureUuid);
  EXPECT_EQ(image->getImage(), twoPixels());
  EXPECT_FALSE(image->visibility());
  EXPECT_TRUE(image->lock());
  EXPECT_EQ(image->affine().matrix(), (AffineTransform::Matrix{0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 1, 0.5, 0, 1}));
  // Loading writes no pixel file.
  EXPECT_EQ(pixelFiles(*p), QStringList{kFixtureUuid});
}

// A large picture is still being written when an operation replaces it: only the undo step holds it then. The
// first save moves the folder it is written into; the file must arrive whole in the saved project.
TEST_F(ProjectSaving, ASaveWaitsForThePixelFileOfALayerOnlyAnUndoStepHolds) {
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto p = runTask(createProjectWithImage(photo));
  QImage large(4000, 3000, QImage::Format_RGBA8888_Premultiplied);
  large.fill(QColor(200, 100, 50));
  auto big = p->addImageLayer(large);
  ASSERT_TRUE(p->replaceLayer(2, big->cloneWithImage(photo.copy(0, 0, 40, 30)), ProjectOpt::operateLayer));
  runTask(p->saveToProjectFile());
  const QFileInfo file(big->fileFullPath());
  EXPECT_TRUE(file.absoluteFilePath().startsWith(p->projectInfo.path + "/")) << file.absoluteFilePath().toStdString();
  EXPECT_TRUE(file.exists());
  EXPECT_EQ(file.size(), 12 + qint64(4000) * 3000 * 4);
  // and undo brings it back from there
  runTask(p->undo());
  ASSERT_EQ(p->layers().size(), 3u);
  EXPECT_EQ(p->layers()[2], big);
}

TEST_F(ProjectSaving, RoundTripKeepsLayersTransformsAndPixels) {
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto p = runTask(createProjectWithImage(photo));
  p->addColorLayer(QColor(10, 20, 30, 128));
  auto second = p->addImageLayer(photo.copy(0, 0, 100, 50));
  second->leftTranslate(QPointF(33.25, -7.5));
  ASSERT_TRUE(p->setLayerVisibility(2, false));
  // A replaced image keeps its file while its undo step can bring it back.
  auto replaced = second->cloneWithImage(photo.copy(10, 10, 60, 40));
  ASSERT_TRUE(p->replaceLayer(3, replaced, ProjectOpt::operateLayer));
  runTask(p->saveToProjectFile());
  EXPECT_EQ(pixelFiles(*p).size(), 3);

  const ProjectInfo info(p->projectInfo.path);
  std::vector<std::shared_ptr<Layer>> before = p->layers();
  auto reopened = load(info);
  ASSERT_EQ(reopened->layers().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reopened->layers()[i]->type, before[i]->type);
    EXPECT_EQ(reopened->layers()[i]->affine(), before[i]->affine());
    EXPECT_EQ(reopened->layers()[i]->size(), before[i]->size());
    EXPECT_EQ(reopened->layers()[i]->visibility(), before[i]->visibility());
  }
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[1])->getImage(), photo);
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[3])->getImage(), photo.copy(10, 10, 60, 40));
  EXPECT_EQ(std::dynamic_pointer_cast<LayerColor>(reopened->layers()[2])->color(), QColor(10, 20, 30, 128));
  // Reopened, nothing can bring the replaced image back: its file goes with the next save.
  before.clear();
  second.reset();
  replaced.reset();
  p.reset();
  runTask(reopened->saveToProjectFile());
  EXPECT_EQ(pixelFiles(*reopened).size(), 2);
}

TEST_F(ProjectSaving, DamagedFilesFailWithTheKeyAndKeepThePreviousProject) {
  const QByteArray good = parseHexFixture("small_project_main.hex");
  auto replaceValue = [&](const QByteArray& key, const QByteArray& value) {
    QByteArray bytes = good;
    const int at = bytes.indexOf(key) + key.size();
    const qint64 oldLength = qFromBigEndian<qint64>(bytes.constData() + at);
    QByteArray length(8, 0);
    qToBigEndian<qint64>(value.size(), length.data());
    bytes.replace(at, 8 + int(oldLength), length + value);
    return bytes;
  };
  struct Case {
    const char* what;
    QByteArray main;
    const char* expectedInError;
  };
  auto be = [](qint64 v) {
    QByteArray b(8, 0);
    qToBigEndian<qint64>(v, b.data());
    return b;
  };
  const Case cases[] = {
      {"truncated in a length", good.left(good.size() - 45), "length"},
      {"truncated in a value", good.left(good.size() - 3), "layer_2.imageLayer.filePath"},
      {"no layer count", replaceValue("layerCount", be(3)).replace("layerCount", "layerCounx"), "layerCount"},
      {"zero layers", replaceValue("layerCount", be(0)), "layerCount"},
      {"negative layer count", replaceValue("layerCount", be(-1)), "layerCount"},
      {"too many layers", replaceValue("layerCount", be(1LL << 40)), "layerCount"},
      {"more layers than records", replaceValue("layerCount", be(4)), "layer_3"},
      {"fewer layers than records", replaceValue("layerCount", be(2)), "layer_2."},
      {"layer 0 not a board", replaceValue("layer_0.type", "color"), "layer_0.type"},
      {"a second board", replaceValue("layer_1.type", "board"), "layer_1.type"},
      {"unknown type", replaceValue("layer_2.type", "unknow"), "layer_2.type"},
      {"hostile file name", replaceValue("layer_2.imageLayer.filePath", "../x"), "layer_2.imageLayer.filePath"},
      {"absolute file name", replaceValue("layer_2.imageLayer.filePath", "/etc/passwd"), "layer_2.imageLayer.filePath"},
      {"missing pixel file", replaceValue("layer_2.imageLayer.filePath", "00000000-0000-1000-8000-000000000001"),
       "00000000-0000-1000-8000-000000000001"},
      {"short size", replaceValue("layer_0.size", QByteArray(8, 0)), "layer_0.size"},
      {"absurd size", replaceValue("layer_1.size", QByteArray::fromHex("000000000000F07F000000000000F07F")),
       "layer_1.size"},
      {"short matrix", replaceValue("layer_1.affine", QByteArray(64, 0)), "layer_1.affine"},
      {"short colour", replaceValue("layer_1.colorLayer.color", QByteArray(3, 0)), "layer_1.colorLayer.color"},
      {"negative key length", QByteArray::fromHex("FFFFFFFFFFFFFFFF") + good.mid(8), "key length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto previous = Project::create();
    setOpenProject(previous);
    const ProjectInfo info = fixtureProject(c.main, QString("Damaged-%1").arg(&c - cases));
    try {
      load(info);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString(e.what()).contains(c.expectedInError)) << e.what();
    }
    EXPECT_EQ(openProject(), previous);
  }
}

TEST_F(ProjectSaving, ImageValuesInlineOrCompressedGetAPixelFileOfTheirOwn) {
  // Records from other builds may hold the image itself; reading it writes a new pixel file.
  const QByteArray good = parseHexFixture("small_project_main.hex");
  QByteArray key = "layer_2.imageLayer.image";
  QByteArray value = ImageToBuff::toBufferSync(twoPixels());
  QByteArray record(8, 0);
  qToBigEndian<qint64>(key.size(), record.data());
  record += key;
  QByteArray length(8, 0);
  qToBigEndian<qint64>(value.size(), length.data());
  record += length + value;
  auto p = load(fixtureProject(good + record));
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[2]);
  ASSERT_TRUE(image);
  EXPECT_NE(image->filePath(), kFixtureUuid);
  EXPECT_EQ(image->getImage(), twoPixels());
  runTask(image->waitFileWritten());
  EXPECT_EQ(pixelFiles(*p).size(), 2);
}

TEST_F(ProjectSaving, AFailureMidSaveKeepsThePreviousProject) {
  auto p = smallProject();
  runTask(p->saveToProjectFile());
  const QByteArray savedMain = readFile(p->projectInfo.mainDataPath);
  const QStringList savedFiles = pixelFiles(*p);

  // Change the document, then fail while "main" is being written.
  class Failing : public LayerColor {
   public:
    QCoro::Task<void> genBufferTo(ByteStore& store) override {
      co_await LayerColor::genBufferTo(store);
      throw std::runtime_error("disk full");
    }
  };
  auto replacement = std::dynamic_pointer_cast<LayerImage>(p->layers()[2])->cloneWithImage(solid(3, 3, Qt::blue));
  ASSERT_TRUE(p->replaceLayer(2, replacement, ProjectOpt::operateLayer));
  ASSERT_TRUE(p->replaceLayer(1, std::make_shared<Failing>(), ProjectOpt::operateLayer));
  EXPECT_THROW(runTask(p->saveToProjectFile()), std::runtime_error);
  runTask(p->undo());

  EXPECT_EQ(readFile(p->projectInfo.mainDataPath), savedMain);
  // Nothing was cleaned up: the old pixel file is still there (and the new one too).
  for (const QString& f : savedFiles) EXPECT_TRUE(pixelFiles(*p).contains(f));
  // No temporary file is left beside "main"; the open project's lock stays.
  EXPECT_EQ(QDir(p->projectInfo.path).entryList(QDir::Files | QDir::Hidden), (QStringList{".lock", "main", "thumb"}));

  auto reopened = load(ProjectInfo(p->projectInfo.path));
  ASSERT_EQ(reopened->layers().size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[2])->getImage(), twoPixels());
}

TEST_F(ProjectSaving, CleanUpDeletesOnlyUnlistedRegularFilesAndNeverFollowsLinks) {
  auto p = smallProject();
  runTask(p->saveToProjectFile());
  const QString dir = p->projectInfo.path;
  QTemporaryDir outside;
  writeFile(outside.filePath("precious"), "keep me");
  writeFile(dir + "/stray", "x");
  writeFile(dir + "/LayerImage/old-file", "x");
  QDir().mkpath(dir + "/sub");
  writeFile(dir + "/sub/deep", "x");
  ASSERT_TRUE(QFile::link(outside.path(), dir + "/linked-dir"));
  ASSERT_TRUE(QFile::link(outside.filePath("precious"), dir + "/linked-file"));
  runTask(p->saveToProjectFile());

  EXPECT_FALSE(QFileInfo::exists(dir + "/stray"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/LayerImage/old-file"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/sub/deep"));
  EXPECT_TRUE(QFileInfo(dir + "/sub").isDir());
  EXPECT_TRUE(QFileInfo(dir + "/linked-file").isSymLink());
  EXPECT_EQ(readFile(outside.filePath("precious")), "keep me");
  EXPECT_TRUE(QFileInfo::exists(dir + "/main"));
  EXPECT_TRUE(QFileInfo::exists(dir + "/thumb"));
  EXPECT_EQ(pixelFiles(*p).size(), 1);
}

TEST_F(ProjectSaving, ASaveWaitsForItsPixelFiles) {
  auto p = Project::create();
  auto layer = p->addImageLayer(solid(1500, 1500, Qt::red));  // still being written when the save starts
  runTask(p->saveToProjectFile());
  EXPECT_EQ(readFile(layer->fileFullPath()).size(), 12 + 1500 * 1500 * 4);
}

TEST_F(ProjectSaving, NextProjectNames) {
  EXPECT_EQ(genAppProjectName(), "Project-1");
  QDir projects(projectsDir());
  auto saved = [&](const QString& name) {
    projects.mkdir(name);
    writeFile(projects.filePath(name + "/main"), "");
    writeFile(projects.filePath(name + "/thumb"), "");
  };
  saved("Project-1");
  projects.mkdir("Project-7");  // not a project, but its number counts
  saved("Holiday");
  EXPECT_EQ(genAppProjectName(), "Project-8");
  writeFile(projects.filePath("Project-9.tmp"), "");  // a plain file counts too
  EXPECT_EQ(genAppProjectName(), "Project-10");
  saved("MyProject-12");
  saved("Project-12-copy");
  EXPECT_EQ(genAppProjectName(), "Project-13");
  writeFile(projects.filePath("Project-13"), "");  // a name that is taken is skipped
  EXPECT_EQ(genAppProjectName(), "Project-14");
  saved("Project-99999999999999999999999");  // past 64 bits: left out
  EXPECT_EQ(genAppProjectName(), "Project-14");
  // Nothing is made before the first save, so the name stays free.
  EXPECT_EQ(ProjectInfo::createdNew().projectName, "Project-14");
  EXPECT_EQ(ProjectInfo::createdNew().projectName, "Project-14");
  EXPECT_FALSE(QFileInfo::exists(projects.filePath("Project-14")));
}

TEST_F(ProjectSaving, ListingShowsValidProjectsNewestFirst) {
  QDir projects(projectsDir());
  for (const char* name : {"Old", "New", "NoThumb"}) {
    projects.mkdir(name);
    writeFile(projects.filePath(QString(name) + "/main"), "");
    if (QString(name) != "NoThumb") writeFile(projects.filePath(QString(name) + "/thumb"), "");
  }
  writeFile(projects.filePath("Project-3"), "");  // a file named like a project
  QFile(projects.filePath("Old"))
      .setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
  const auto list = getAppProjectList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].projectName, "New");
  EXPECT_EQ(list[1].projectName, "Old");
  EXPECT_EQ(getExistProjectNames(), (QSet<QString>{"Old", "New", "NoThumb", "Project-3"}));
}

TEST_F(ProjectSaving, ProjectInfoNamesDatesAndCopies) {
  QDir projects(projectsDir());
  projects.mkdir("trip.2024");
  writeFile(projects.filePath("trip.2024/main"), "m");
  ProjectInfo info(projects.filePath("trip.2024"));
  // the whole name: a project "trip" beside it is another one
  EXPECT_EQ(info.projectName, "trip.2024");
  EXPECT_TRUE(getExistProjectNames().contains("trip.2024"));
  EXPECT_FALSE(getExistProjectNames().contains("trip"));
  EXPECT_EQ(info.mainDataPath, projects.filePath("trip.2024/main"));
  EXPECT_EQ(info.thumbPath, projects.filePath("trip.2024/thumb"));
  info.modified = QDateTime(QDate(2024, 3, 7), QTime(12, 0));
  EXPECT_EQ(info.modifiedDate(), "2024/3/7");

  const ProjectInfo copy1 = runTask(info.copy());
  EXPECT_EQ(QFileInfo(copy1.path).fileName(), "trip.2024-copy");
  writeFile(copy1.mainDataPath, "edited copy");
  const ProjectInfo copy2 = runTask(info.copy());
  EXPECT_EQ(QFileInfo(copy2.path).fileName(), "trip.2024-copy-2");
  EXPECT_EQ(readFile(copy1.mainDataPath), "edited copy");  // the earlier copy is left alone
  EXPECT_EQ(readFile(copy2.mainDataPath), "m");

  const ProjectInfo same = runTask(info.rename("trip.2024"));
  EXPECT_EQ(same.path, info.path);
  EXPECT_TRUE(QFileInfo(info.path).isDir());
}

TEST_F(ProjectSaving, RenameChecksNamesAndReplacesOnlyWhenAsked) {
  QDir projects(projectsDir());
  for (const char* name : {"A", "B"}) {
    projects.mkdir(name);
    writeFile(projects.filePath(QString(name) + "/main"), name);
  }
  const ProjectInfo a(projects.filePath("A"));
  for (const char* bad : {"../x", "a/b", "", ".."}) EXPECT_THROW(runTask(a.rename(bad)), std::runtime_error) << bad;
  // names with a leading dot are the program's own: the clean-up or the list would take them
  for (const char* bad : {".deleting.holiday", ".copying.x", ".replaced.x", ".scratch", ".draft"}) {
    try {
      runTask(a.rename(bad));
      ADD_FAILURE() << bad << " was accepted";
    } catch (const tenvo::Failure& f) {
      EXPECT_EQ(f.sentence(), &S::Illegal_file_name) << bad;
    }
    EXPECT_FALSE(QFileInfo::exists(projects.filePath(bad))) << bad;
  }
  EXPECT_THROW(runTask(a.rename("B")), std::runtime_error);
  EXPECT_EQ(readFile(projects.filePath("B/main")), "B");

  const ProjectInfo renamed = runTask(a.rename("B", true));
  EXPECT_EQ(renamed.path, projects.filePath("B"));
  EXPECT_EQ(readFile(projects.filePath("B/main")), "A");
  EXPECT_FALSE(QFileInfo::exists(projects.filePath("A")));
  EXPECT_EQ(projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"B"});

  // When this directory can't take the name, the other one is put back.
  const ProjectInfo gone(projects.filePath("Gone"));
  EXPECT_THROW(runTask(gone.rename("B", true)), std::runtime_error);
  EXPECT_EQ(readFile(projects.filePath("B/main")), "A");
  EXPECT_EQ(projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"B"});
}

TEST_F(ProjectSaving, RemoveDeletesOnlyProjectFolders) {
  QDir projects(projectsDir());
  projects.mkdir("P");
  writeFile(projects.filePath("P/main"), "x");
  runTask(ProjectInfo(projects.filePath("P")).remove());
  EXPECT_FALSE(QFileInfo::exists(projects.filePath("P")));
  QTemporaryDir outside;
  EXPECT_THROW(runTask(ProjectInfo(outside.path()).remove()), std::runtime_error);
  EXPECT_THROW(runTask(ProjectInfo(projectsDir()).remove()), std::runtime_error);
  EXPECT_TRUE(QFileInfo(outside.path()).isDir());
}

namespace {

QByteArray be64(qint64 v) {
  QByteArray b(8, 0);
  qToBigEndian<qint64>(v, b.data());
  return b;
}

QByteArray record(const QByteArray& key, const QByteArray& value) {
  return be64(key.size()) + key + be64(value.size()) + value;
}

// A "main" of a 4 × 2 board and `count` image layers, each naming the pixel file of `names` in turn (or
// holding `value` under `valueKey` instead).
QByteArray mainOfImageLayers(int count, const QStringList& names, const QByteArray& valueKey = {},
                             const QByteArray& value = {}) {
  QByteArray bytes = record("ver", be64(1)) + record("layerCount", be64(count + 1));
  auto common = [](const QByteArray& p, const QByteArray& type, QSizeF size) {
    return record(p + ".affine", AffineTransform().toBuffer()) + record(p + ".visibility", QByteArray(1, 1)) +
           record(p + ".lockNf", QByteArray(1, 0)) + record(p + ".type", type) +
           record(p + ".size", SizeToBuff::toBuffer(size));
  };
  bytes += common("layer_0", "board", QSizeF(4, 2));
  for (int i = 1; i <= count; ++i) {
    const QByteArray p = "layer_" + QByteArray::number(i);
    bytes += common(p, "image", QSizeF(2, 1));
    if (valueKey.isEmpty()) {
      bytes += record(p + ".imageLayer.filePath", names[(i - 1) % names.size()].toUtf8());
    } else {
      bytes += record(p + ".imageLayer." + valueKey, value);
    }
  }
  return bytes;
}

QStringList topLevelTemporaries(const QString& dir) {
  QStringList out;
  for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    if (name.startsWith('.') && name != ProjectLock::kFileName) out << name;
  return out;
}

QColor pixelColour(const QByteArray& imageValue, int x, int y) {
  const QImage image = BuffToType::toImageSync(imageValue);
  return QColor::fromRgba(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

}  // namespace

// "main" or "thumb" swapped for a folder of that name while the save runs.
void swapForFolder(const QString& dir, const QString& name) {
  ASSERT_TRUE(QDir().rename(dir + "/" + name, dir + "/" + name + ".kept"));
  ASSERT_TRUE(QDir().mkdir(dir + "/" + name));
}
void swapBack(const QString& dir, const QString& name) {
  ASSERT_TRUE(QDir(dir + "/" + name).removeRecursively());
  ASSERT_TRUE(QDir().rename(dir + "/" + name + ".kept", dir + "/" + name));
}

TEST_F(ProjectSaving, AFailedSaveLeavesMainThumbAndPixelFilesAsTheyWere) {
  struct Case {
    const char* what;
    const char* expectedInError;
    std::function<void(const QString& dir)> obstacle;
    std::function<void(const QString& dir)> remove;
  };
  std::optional<FileSizeLimit> limit;
  const Case cases[] = {
      {"pixel files can't be written", "File too large", [&](const QString&) { limit.emplace(2000); },
       [&](const QString&) { limit.reset(); }},
      {"thumb is a folder", "thumb", [](const QString& dir) { swapForFolder(dir, "thumb"); },
       [](const QString& dir) { swapBack(dir, "thumb"); }},
      {"main is a folder", "main", [](const QString& dir) { swapForFolder(dir, "main"); },
       [](const QString& dir) { swapBack(dir, "main"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = Project::create();
    p->createBoard(QSizeF(40, 20));
    p->addImageLayer(solid(40, 20, Qt::red));
    runTask(p->saveToProjectFile());
    const QString dir = p->projectInfo.path;
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
      before[name] = readFile(dir + "/" + name);
    for (const QString& name : pixelFiles(*p)) before["LayerImage/" + name] = readFile(dir + "/LayerImage/" + name);

    c.obstacle(dir);
    p->addImageLayer(solid(40, 20, Qt::blue));
    try {
      runTask(p->saveToProjectFile());
      ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString(e.what()).contains(c.expectedInError)) << e.what();
    }
    c.remove(dir);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
      EXPECT_EQ(readFile(dir + "/" + it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(topLevelTemporaries(dir), QStringList());
    EXPECT_EQ(load(ProjectInfo(dir))->layers().size(), 2u);
    setOpenProject(nullptr);
    settle();
  }
}

TEST_F(ProjectSaving, AFullDiskIsReportedWithTheSystemsReasonInTheUsersLanguage) {
  const struct {
    const char* locale;
    const char* ours;
  } cases[] = {{"en", "Can't write"}, {"zh_CN", "无法写入"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    S::load(QString(c.locale));
    auto p = Project::create();
    p->createBoard(QSizeF(40, 20));
    std::shared_ptr<LayerImage> layer;
    QString message;
    {
      FileSizeLimit limit(2000);
      layer = p->addImageLayer(solid(40, 20, Qt::red));
      try {
        runTask(p->saveToProjectFile());
      } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
      }
    }
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.ours))) << message.toStdString();
    EXPECT_TRUE(message.contains(layer->filePath())) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message.toStdString();
    EXPECT_FALSE(message.contains("Unknown error"));
    // Nothing of the project reached the projects folder.
    EXPECT_FALSE(QFileInfo::exists(p->projectInfo.path));
    setOpenProject(nullptr);
    settle();
  }
  S::load(QString("en"));
}

TEST_F(ProjectSaving, BoardsOfEveryAcceptedShapeSaveWithAThumbnailOfAtLeastOnePixel) {
  const struct {
    QSizeF board;
    QSize thumb;
  } cases[] = {{{4096, 10}, {200, 1}},    {{1000, 2}, {200, 1}},   {{801, 2}, {200, 1}}, {{2, 1000}, {1, 200}},
               {{1000, 500}, {200, 100}}, {{100, 50}, {200, 100}}, {{1, 1}, {200, 200}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1×%2").arg(c.board.width()).arg(c.board.height()).toStdString());
    EXPECT_EQ(thumbSizeOf(c.board), c.thumb);
    auto p = Project::create();
    p->createBoard(c.board);
    p->addColorLayer(Qt::red);
    runTask(p->saveToProjectFile());
    const QImage thumb = BuffToType::toImageSync(readFile(p->projectInfo.thumbPath));
    EXPECT_EQ(thumb.size(), c.thumb);
    setOpenProject(nullptr);
  }
}

TEST_F(ProjectSaving, PixelFoldersAndPixelFilesThatAreLinksAreRefused) {
  QTemporaryDir outside;
  QDir().mkpath(outside.filePath("pixels"));
  writeFile(outside.filePath("pixels/" + kFixtureUuid), parseHexFixture("small_project_pixels.hex"));
  const QByteArray good = parseHexFixture("small_project_main.hex");
  const QByteArray inlineImage = good + record("layer_2.imageLayer.image", ImageToBuff::toBufferSync(twoPixels()));
  struct Case {
    const char* what;
    QByteArray main;
    bool linkFolder;
  };
  const Case cases[] = {
      {"linked pixel folder", good, true},
      {"linked pixel folder, inline image", inlineImage, true},
      {"linked pixel file", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(c.main, QString("Linked-%1").arg(&c - cases));
    const QString pixels = info.path + "/LayerImage";
    ASSERT_TRUE(QDir(pixels).removeRecursively());
    if (c.linkFolder) {
      ASSERT_TRUE(QFile::link(outside.filePath("pixels"), pixels));
    } else {
      QDir().mkdir(pixels);
      ASSERT_TRUE(QFile::link(outside.filePath("pixels/" + kFixtureUuid), pixels + "/" + kFixtureUuid));
    }
    try {
      load(info);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString(e.what()).contains("is a link")) << e.what();
    }
    settle();
    EXPECT_EQ(QDir(outside.filePath("pixels")).entryList(QDir::Files | QDir::Hidden), QStringList{kFixtureUuid});
  }
}

TEST_F(ProjectSaving, APixelFileNamedByManyLayersIsDecodedOnce) {
  const QString dir = QDir(projectsDir()).filePath("Shared");
  QDir().mkpath(dir + "/LayerImage");
  writeFile(dir + "/LayerImage/" + kFixtureUuid, ImageToBuff::toBufferSync(solid(1024, 1024, Qt::red)));
  writeFile(dir + "/thumb", ImageToBuff::toBufferSync(solid(2, 1, Qt::white)));
  writeFile(dir + "/main", mainOfImageLayers(300, {kFixtureUuid}));
  auto p = load(ProjectInfo(dir));
  ASSERT_EQ(p->layers().size(), 301u);
  const auto first = std::dynamic_pointer_cast<LayerImage>(p->layers()[1]);
  for (size_t i = 2; i < p->layers().size(); ++i)
    EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(p->layers()[i])->image().constBits(), first->image().constBits());
}

namespace {

bool waitUntilTrue(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }

}  // namespace

TEST_F(ProjectSaving, LayersOfOnePixelFileShareOneDisplayCopyAndOneThumbnail) {
  const QString dir = QDir(projectsDir()).filePath("SharedDisplay");
  QDir().mkpath(dir + "/LayerImage");
  writeFile(dir + "/LayerImage/" + kFixtureUuid, ImageToBuff::toBufferSync(solid(1024, 1024, Qt::red)));
  writeFile(dir + "/thumb", ImageToBuff::toBufferSync(solid(2, 1, Qt::white)));
  MainWriter main(QSizeF(1024, 1024));
  for (int i = 0; i < 300; ++i) main.imageFile(kFixtureUuid, QSizeF(1024, 1024));
  writeFile(dir + "/main", main.bytes());
  auto p = load(ProjectInfo(dir));
  ASSERT_EQ(p->layers().size(), 301u);
  PeakMemory peak;
  std::vector<std::shared_ptr<LayerImage>> images;
  for (size_t i = 1; i < p->layers().size(); ++i)
    images.push_back(std::dynamic_pointer_cast<LayerImage>(p->layers()[i]));
  const QImage quarter = images[0]->paintImage(0.25);
  ASSERT_EQ(quarter.size(), QSize(256, 256));
  for (const auto& image : images) {
    EXPECT_EQ(image->paintImage(0.25).constBits(), quarter.constBits());
    image->ensureThumbnail();
  }
  ASSERT_TRUE(waitUntilTrue([&] {
    return std::all_of(images.begin(), images.end(), [](const auto& l) { return !l->thumbnail().isNull(); });
  }));
  for (const auto& image : images) EXPECT_EQ(image->thumbnail().cacheKey(), images[0]->thumbnail().cacheKey());
  // 300 copies of 256 KiB each would pass 75 MiB.
  EXPECT_LT(peak.riseMiB(), 24);
  // A layer given an image of its own no longer shares the copies.
  images[1]->setImage(solid(1024, 1024, Qt::blue));
  EXPECT_NE(images[1]->paintImage(0.25).constBits(), quarter.constBits());
  EXPECT_EQ(QColor::fromRgba(images[1]->paintImage(0.25).pixel(3, 3)), QColor(Qt::blue));
}

TEST_F(ProjectSaving, ThumbnailsAreReadOnlyWithinTheirBound) {
  const QString dir = QDir(projectsDir()).filePath("Thumbs");
  QDir().mkpath(dir);
  const QString path = dir + "/thumb";
  struct Case {
    const char* what;
    std::function<void()> write;
    QSize expected;  // empty: refused
  };
  const Case cases[] = {
      {"the largest a save writes", [&] { writeFile(path, ImageToBuff::toBufferSync(solid(200, 112, Qt::red))); },
       QSize(200, 112)},
      {"a sparse 16384² one", [&] { ASSERT_TRUE(writeSparsePixelFile(path, 16384, 16384)); }, QSize()},
      {"one pixel too wide", [&] { writeFile(path, ImageToBuff::toBufferSync(solid(201, 1, Qt::red))); }, QSize()},
      {"shorter than its header says", [&] { writeFile(path, imageHeader(10, 10) + QByteArray(399, 0)); }, QSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.write();
    ProjectInfo info(dir);
    PeakMemory peak;
    if (c.expected.isEmpty()) {
      EXPECT_THROW(runTask(info.getThumb()), std::runtime_error);
      EXPECT_TRUE(info.thumbImage.isNull());
    } else {
      const QImage thumb = runTask(info.getThumb());
      EXPECT_EQ(thumb.size(), c.expected);
      EXPECT_EQ(thumb.pixelColor(199, 111), QColor(Qt::red));
    }
    EXPECT_LT(peak.riseMiB(), 16);
  }
}

// A zstd frame that declares `size` bytes of zeros in run-length blocks: a few bytes for each 128 KiB.
QByteArray zeroBomb(quint64 size) {
  QByteArray frame = QByteArray::fromHex("28B52FFDE0");  // magic; single segment, 8-byte content size
  QByteArray fcs(8, 0);
  qToLittleEndian<quint64>(size, fcs.data());
  frame += fcs;
  constexpr quint64 kBlock = 128 * 1024;
  for (quint64 done = 0; done < size;) {
    const quint64 n = std::min(kBlock, size - done);
    done += n;
    const quint32 header = (done == size ? 1u : 0u) | (1u << 1) | quint32(n << 3);
    frame += char(header & 0xFF);
    frame += char((header >> 8) & 0xFF);
    frame += char((header >> 16) & 0xFF);
    frame += '\0';
  }
  return frame;
}

TEST_F(ProjectSaving, ImagesBeyondTheLoadsLimitsAreRefusedBeforeTheyTakeMemory) {
  // One real 2 × 1 pixel file, and a sparse one of 32768 × 32768 that together pass the budget.
  const QString sparseName = "00000000-0000-1000-8000-000000000002";
  auto sparse = [&](const QString& dir) {
    QFile f(dir + "/LayerImage/" + sparseName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray header(12, 0);
    qToLittleEndian<quint32>(32768, header.data() + 4);
    qToLittleEndian<quint32>(32768, header.data() + 8);
    f.write(header);
    ASSERT_TRUE(f.resize(12 + 4LL * 32768 * 32768));
  };
  struct Case {
    const char* what;
    QByteArray main;
    const char* expectedInError;
  };
  const QByteArray bomb = zeroBomb(2ULL << 30);
  ASSERT_LT(bomb.size(), 100 * 1024);
  const QString tooLarge = S::current().projectTooLarge.arg(LayerLoad::budgetPixels() / 1000000);
  const Case cases[] = {
      {"compressed image declaring 2 GiB", mainOfImageLayers(1, {}, "imageCompress", bomb), "declares"},
      {"pixels past the load's budget", mainOfImageLayers(2, {kFixtureUuid, sparseName}), "megapixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(c.main, QString("Bomb-%1").arg(&c - cases));
    sparse(info.path);
    const long peakBefore = peakResidentKiB();
    try {
      load(info);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString(e.what()).contains(c.expectedInError)) << e.what();
    }
    // Refused from the headers, without inflating or reading gigabytes.
    EXPECT_LT(peakResidentKiB() - peakBefore, 256 * 1024);
    EXPECT_EQ(QDir(info.path + "/LayerImage").entryList(QDir::Files | QDir::Hidden).size(), 2);
  }
  EXPECT_TRUE(tooLarge.contains("megapixels"));
}

namespace {

// Every entry of a project folder with its size, hidden ones too.
QStringList folderListing(const QString& dir) {
  QStringList out;
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    out << QDir(dir).relativeFilePath(it.filePath()) + " " + QString::number(it.fileInfo().size());
  }
  out.sort();
  return out;
}

}  // namespace

TEST_F(ProjectSaving, CompressedBombsAreRefusedFromTheirHeadersAndLeaveTheFolderAsItWas) {
  const QByteArray side16k = transparentImageFrame(16384, 16384);
  ASSERT_LT(side16k.size(), 40 * 1024);
  // A raw pixel file of 4096² that is one hole: its claim is its length, it is no compressed value.
  const QString holeName = "00000000-0000-1000-8000-000000000003";
  auto bombs = [&](int n, bool hole = false) {
    MainWriter main(QSizeF(4, 2));
    for (int i = 0; i < n; ++i) main.imageValue("imageCompress", side16k, QSizeF(16384, 16384));
    if (hole) main.imageFile(holeName, QSizeF(4096, 4096));
    return main.bytes();
  };
  auto inflates = [&](int n) { return S::current().projectInflates.arg(1024 * n).arg(n * side16k.size() >> 10); };
  struct Case {
    const char* what;
    QByteArray main;
    QString expectedError;
  };
  const Case cases[] = {
      // Within the pixel budget, but 4 GiB out of 130 KiB.
      {"four layers of 16384²", bombs(4), inflates(4)},
      {"five layers of 16384²", bombs(5), S::current().projectTooLarge.arg(LayerLoad::budgetPixels() / 1000000)},
      {"one layer of 16384²", bombs(1), inflates(1)},
      {"one layer of 16384² beside a raw file with holes", bombs(1, true), inflates(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(c.main, QString("Bomb-%1").arg(&c - cases));
    ASSERT_TRUE(writeSparsePixelFile(info.path + "/LayerImage/" + holeName, 4096, 4096));
    // What a save cut short left: only a load that succeeds puts it right.
    writeFile(info.path + "/.thumb.00000000-0000-1000-8000-00000000000a.new", "half");
    const QStringList before = folderListing(info.path);
    PeakMemory peak;
    try {
      load(info);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(QString(e.what()), c.expectedError);
    }
    settle();
    EXPECT_LT(peak.riseMiB(), 64);
    EXPECT_EQ(folderListing(info.path), before);
    EXPECT_EQ(openProject(), nullptr);
  }
}

TEST_F(ProjectSaving, ALoadThatFailsAtALaterLayerWritesNoPixelFileForTheEarlierOnes) {
  const QByteArray inline2x1 = ImageToBuff::toBufferSync(twoPixels());
  const QByteArray compressed = transparentImageFrame(64, 32);
  struct Case {
    const char* what;
    QByteArray main;
  };
  const Case cases[] = {
      {"inline, then a missing pixel file", MainWriter(QSizeF(4, 2))
                                                .imageValue("image", inline2x1)
                                                .imageFile("00000000-0000-1000-8000-0000000000ff")
                                                .bytes()},
      {"compressed, then a damaged frame", MainWriter(QSizeF(4, 2))
                                               .imageValue("imageCompress", compressed, QSizeF(64, 32))
                                               .imageValue("imageCompress", compressed.left(compressed.size() - 4))
                                               .bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(c.main, QString("Later-%1").arg(&c - cases));
    const QStringList before = folderListing(info.path);
    EXPECT_THROW(load(info), std::runtime_error);
    settle();
    EXPECT_EQ(folderListing(info.path), before);
  }
}

TEST_F(ProjectSaving, ACompressedLayerInflatesIntoItsImageWithoutACopyAndThenGetsItsPixelFile) {
  constexpr int kSide = 4096;  // 64 MiB of pixels
  const QByteArray frame = transparentImageFrame(kSide, kSide);
  const ProjectInfo info =
      fixtureProject(MainWriter(QSizeF(4, 2)).imageValue("imageCompress", frame, QSizeF(kSide, kSide)).bytes());
  // The native library and its dependencies are loaded by a small one first: only the inflating is measured.
  load(fixtureProject(MainWriter(QSizeF(4, 2)).imageValue("imageCompress", transparentImageFrame(2, 2)).bytes(),
                      "Small"));
  settle();
  PeakMemory peak;
  auto p = load(info);
  const double rise = peak.riseMiB();
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[1]);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->image().size(), QSize(kSide, kSide));
  EXPECT_EQ(image->image().format(), QImage::Format_RGBA8888_Premultiplied);
  EXPECT_EQ(image->image().pixel(kSide - 1, kSide - 1), 0u);
  // One buffer of 64 MiB: inflating into a second one and copying would pass 128.
  EXPECT_LT(rise, 100);
  runTask(image->waitFileWritten());
  EXPECT_EQ(QFileInfo(image->fileFullPath()).size(), 12 + 4LL * kSide * kSide);
  // The fixture's pixel file, which "main" doesn't name, went when the project was opened.
  EXPECT_EQ(pixelFiles(*p), QStringList{image->filePath()});
}

namespace {

constexpr int kKillLayers = 4;
constexpr int kKillSide = 600;

// What a version of the killed project holds: every image layer and the board's thumbnail of one colour.
QColor versionColour(const Project& p) {
  return std::dynamic_pointer_cast<LayerImage>(p.layers()[1])->getImage().pixelColor(0, 0);
}

// The bytes a process has handed to write calls so far (all its threads), or -1 once it is gone.
qint64 bytesWrittenBy(qint64 pid) {
  QFile io(QString("/proc/%1/io").arg(pid));
  if (!io.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : io.readAll().split('\n'))
    if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// The number after `key` in the child's output, or -1.
qint64 reported(const QByteArray& out, const QByteArray& key) {
  const int at = out.indexOf(key);
  if (at < 0) return -1;
  const int from = at + int(key.size());
  return out.mid(from, out.indexOf('\n', from) - from).trimmed().toLongLong();
}

}  // namespace

// The child process of the next test, which saves the project's second version and is killed somewhere in
// the middle.
TENVO_CHILD_PROCESS(ProjectSaveKill) {
  setAppSupportPath(qEnvironmentVariable("TENVO_SAVE_KILL_SUPPORT"));
  auto p = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(QDir(appProjectPath()).filePath("Killed"))));
  for (int i = 1; i <= kKillLayers; ++i) {
    auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[size_t(i)]);
    QImage blue(kKillSide, kKillSide, QImage::Format_RGBA8888_Premultiplied);
    blue.fill(Qt::blue);
    ASSERT_TRUE(p->replaceLayer(i, image->cloneWithImage(blue), ProjectOpt::operateLayer));
  }
  p->addColorLayer(QColor(0, 0, 255));
  // the new layers' pixel files may still be on their way: the save waits for them, and the kills fall among them too
  const qint64 before = bytesWrittenBy(QCoreApplication::applicationPid());
  std::fprintf(stdout, "ready %lld\n", before);
  std::fflush(stdout);
  runTask(p->saveToProjectFile());
  std::fprintf(stdout, "saved %lld\n", bytesWrittenBy(QCoreApplication::applicationPid()) - before);
  std::fflush(stdout);
}

TEST_F(ProjectSaving, AKilledSaveLeavesTheOldOrTheNewVersion) {
  auto p = Project::create();
  p->createBoard(QSizeF(kKillSide, kKillSide));
  for (int i = 0; i < kKillLayers; ++i) p->addImageLayer(solid(kKillSide, kKillSide, Qt::red));
  ASSERT_NO_THROW(runTask(p->saveNewAs("Killed", false)));
  const QString dir = p->projectInfo.path;
  // Closed here, so that the child may open it.
  p.reset();
  setOpenProject(nullptr);
  settle();
  const QString backup = tmp_.filePath("old-version");
  ASSERT_TRUE(QDir().mkpath(backup));
  ASSERT_NO_THROW(runTask(copyPath(dir, backup)));

  // Runs the child until its save has written `bytes` (none: to its end), then kills it; returns its output.
  auto runChild = [&](std::optional<qint64> bytes) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TENVO_SAVE_KILL_SUPPORT", appSupportPath());
    test_child::start(child, "ProjectSaveKill", env);
    EXPECT_TRUE(child.waitForStarted());
    QByteArray out;
    const auto readyLine = [&] { return out.contains("ready ") && out.indexOf('\n', out.indexOf("ready ")) >= 0; };
    while (!readyLine() && child.waitForReadyRead(20000)) out += child.readAllStandardOutput();
    const qint64 start = reported(out, "ready ");
    EXPECT_GE(start, 0) << out.toStdString();
    if (bytes && start >= 0) {
      // watched without pause: a save of a few megabytes passes in milliseconds
      const qint64 pid = child.processId();
      // a child that ended already (no id, no /proc entry) is not killed: a kill of 0 would reach our group
      bool ended = pid <= 0;
      qint64 written = ended ? -1 : bytesWrittenBy(pid);
      while (!ended && written >= 0 && written - start < *bytes) {
        ended = child.waitForFinished(0);
        written = bytesWrittenBy(pid);
      }
      if (!ended && written >= 0) ::kill(pid_t(pid), SIGKILL);
    }
    child.waitForFinished(20000);
    out += child.readAllStandardOutput();
    return out;
  };

  // What a whole save writes, then kills spread over it, by the bytes written so far: the same points of the
  // save however loaded the machine is.
  const QByteArray first = runChild(std::nullopt);
  const qint64 saveBytes = reported(first, "saved ");
  ASSERT_GT(saveBytes, 0) << first.toStdString();
  int oldSeen = 0, newSeen = 0;
  // Kills up to what the save writes, then one save left to its end: the pixel files of the new layers may be
  // written before or after "ready", as the machine's load has it, so that a kill past the whole save's bytes may
  // still fall inside it.
  for (int step = 0; step <= 21; ++step) {
    SCOPED_TRACE(step);
    // Back to the old version each time, so that every kill cuts a save from it.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    ASSERT_NO_THROW(runTask(copyPath(backup, dir)));
    const bool finished =
        runChild(step <= 20 ? std::optional<qint64>(saveBytes * step / 20) : std::nullopt).contains("saved ");
    if (step > 20) {
      EXPECT_TRUE(finished);
    }
    auto reopened = load(ProjectInfo(dir));
    const QColor colour = versionColour(*reopened);
    const bool isNew = colour == QColor(Qt::blue);
    EXPECT_TRUE(isNew || colour == QColor(Qt::red));
    EXPECT_EQ(reopened->layers().size(), size_t(kKillLayers + 1 + (isNew ? 1 : 0)));
    for (size_t i = 1; i <= size_t(kKillLayers); ++i)
      EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[i])->getImage().pixelColor(7, 7), colour);
    // The thumbnail goes with "main".
    EXPECT_EQ(pixelColour(readFile(dir + "/thumb"), 100, 100), colour);
    if (finished) {
      EXPECT_TRUE(isNew);
    }
    (isNew ? newSeen : oldSeen)++;
    // The next save leaves no temporary file.
    runTask(reopened->saveToProjectFile());
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString name = QFileInfo(it.next()).fileName();
      EXPECT_TRUE(!name.startsWith('.') || name == ProjectLock::kFileName) << it.filePath().toStdString();
    }
    setOpenProject(nullptr);
    settle();
  }
  // The kills fell both before and after the save took effect.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

TEST_F(ProjectSaving, ANewProjectKeepsItsPixelFilesInScratchUntilItsFirstSave) {
  auto p = Project::create();
  auto layer = p->addImageLayer(solid(8, 4, Qt::red));
  runTask(layer->waitFileWritten());
  const QString scratch = QFileInfo(p->pixelFolder->path()).absolutePath();
  EXPECT_TRUE(scratch.startsWith(scratchRunPath()));
  EXPECT_EQ(pixelFiles(*p), QStringList{layer->filePath()});
  // nothing beside the hidden scratch area
  auto entries = [] {
    QStringList all = QDir(projectsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    all.removeAll(".scratch");
    return all;
  };
  EXPECT_EQ(entries(), QStringList());

  // The first save moves the whole folder in one step; the layer follows it.
  runTask(p->saveNewAs("Trip", false));
  EXPECT_FALSE(p->inScratch());
  EXPECT_FALSE(QFileInfo::exists(scratch));
  EXPECT_EQ(p->projectInfo.path, QDir(projectsDir()).filePath("Trip"));
  EXPECT_EQ(layer->fileFullPath(), projectsDir() + "/Trip/LayerImage/" + layer->filePath());
  EXPECT_TRUE(QFileInfo(layer->fileFullPath()).isFile());
  EXPECT_EQ(getAppProjectList().size(), 1u);

  // A project dropped unsaved leaves nothing, in the projects folder or in scratch.
  auto dropped = Project::create();
  runTask(dropped->addImageLayer(solid(8, 4, Qt::blue))->waitFileWritten());
  const QString droppedScratch = QFileInfo(dropped->pixelFolder->path()).absolutePath();
  ASSERT_TRUE(QFileInfo(droppedScratch).isDir());
  setOpenProject(nullptr);
  dropped.reset();
  settle();
  EXPECT_FALSE(QFileInfo::exists(droppedScratch));
  EXPECT_EQ(entries(), QStringList{"Trip"});
}

TEST_F(ProjectSaving, ALayerOfAnEarlierProjectWritesOnlyIntoItsOwnFolder) {
  auto first = Project::create();
  first->createBoard(QSizeF(8, 4));
  auto kept = first->addImageLayer(solid(8, 4, Qt::red));
  runTask(first->saveNewAs("First", false));
  // The second project is the open one now; the first one's layer (as an undo step would) gets a new image.
  auto second = Project::create();
  second->createBoard(QSizeF(8, 4));
  kept->setImage(solid(8, 4, Qt::green));
  runTask(kept->waitFileWritten());
  EXPECT_TRUE(QFileInfo(projectsDir() + "/First/LayerImage/" + kept->filePath()).isFile());
  EXPECT_EQ(pixelFiles(*second), QStringList());
  auto copy = kept->cloneWithImage(solid(2, 2, Qt::blue));
  EXPECT_EQ(copy->folder(), first->pixelFolder);
}

TEST_F(ProjectSaving, StartUpClearsScratchLeftoversOfEndedRunsOnly) {
  auto p = Project::create();
  runTask(p->addImageLayer(solid(8, 4, Qt::red))->waitFileWritten());
  const QString root = QFileInfo(scratchRunPath()).absolutePath();
  const QString ended = root + "/run-10000000-0000-1000-8000-000000000000";
  const QString alive = root + "/run-20000000-0000-1000-8000-000000000000";
  // A run killed earlier: no process holds its lock any more.
  QDir().mkpath(ended + "/" + kFixtureUuid + "/LayerImage");
  writeFile(ended + "/.lock", "");
  writeFile(ended + "/" + kFixtureUuid + "/LayerImage/" + kFixtureUuid, "x");
  // A run going on in another process, which holds its lock.
  QDir().mkpath(alive);
  writeFile(alive + "/.lock", "");
  QProcess holder;
  holder.start("flock", {"-o", alive + "/.lock", "sleep", "30"});
  ASSERT_TRUE(holder.waitForStarted());
  // whether a try of our own is refused
  auto held = [&] {
    const int fd = ::open(QFile::encodeName(alive + "/.lock").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool refused = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return refused;
  };
  ASSERT_TRUE(QTest::qWaitFor(held, 30000));

  clearScratchLeftovers();
  EXPECT_FALSE(QFileInfo::exists(ended));
  EXPECT_TRUE(QFileInfo::exists(alive));
  EXPECT_TRUE(QFileInfo(p->pixelFolder->path()).isDir());
  EXPECT_EQ(pixelFiles(*p).size(), 1);
  holder.kill();
  holder.waitForFinished();
  // the lock goes once the holder's child, just forked, has also closed its copy
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held(); }, 30000));
  clearScratchLeftovers();
  EXPECT_FALSE(QFileInfo::exists(alive));
}

namespace {

// The pixels of the image layer at `index`, read back from its file when it is archived.
QImage layerPixels(const Project& p, size_t index) {
  auto image = std::dynamic_pointer_cast<LayerImage>(p.layers().at(index));
  if (!image) return {};
  if (image->isArchived()) runTask(image->deArchive());
  return image->isArchived() ? QImage() : image->getImage();
}

}  // namespace

// A layer that only an undo or redo step holds keeps its pixel file through every save: the step can put it
// back, and the next save names the file again.
TEST_F(ProjectSaving, ALayerHeldOnlyByAnUndoStepKeepsItsPixelFileThroughSaves) {
  struct Case {
    const char* name;
    // Takes the layer at index 1 out of the document so that only a step holds it.
    std::function<void(Project&)> takeOut;
    // Brings it back through the history.
    std::function<void(Project&)> bringBack;
  };
  const Case cases[] = {
      {"removed, then the removal undone", [](Project& p) { ASSERT_TRUE(runTask(p.deleteLayer(1))); },
       [](Project& p) { runTask(p.undo()); }},
      {"added, the addition undone, then redone", [](Project& p) { runTask(p.undo()); },
       [](Project& p) { runTask(p.redo()); }},
      {"replaced, then the replacement undone",
       [](Project& p) {
         auto result = std::make_shared<LayerImage>(p.pixelFolder);
         result->setImage(solid(8, 4, Qt::green));
         ASSERT_TRUE(p.replaceLayer(1, result, ProjectOpt::operateLayer));
       },
       [](Project& p) { runTask(p.undo()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOpenProject(nullptr);
    settle();
    auto p = Project::create();
    p->createBoard(QSizeF(8, 4));
    p->addImageLayer(solid(8, 4, Qt::red));
    runTask(p->saveNewAs(QString("Held-%1").arg(&c - cases), false));
    const QString file = std::dynamic_pointer_cast<LayerImage>(p->layers()[1])->fileFullPath();

    c.takeOut(*p);
    settle();
    runTask(p->saveToProjectFile());
    EXPECT_TRUE(QFileInfo(file).isFile());
    c.bringBack(*p);
    ASSERT_EQ(p->layers().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(p->layers()[1])->fileFullPath(), file);
    EXPECT_EQ(layerPixels(*p, 1), solid(8, 4, Qt::red));
    runTask(p->saveToProjectFile());

    const QString dir = p->projectInfo.path;
    setOpenProject(nullptr);
    p.reset();
    settle();
    auto reopened = load(ProjectInfo(dir));
    ASSERT_EQ(reopened->layers().size(), 2u);
    EXPECT_EQ(layerPixels(*reopened, 1), solid(8, 4, Qt::red));
  }
}

// What nothing can name any more goes with the next save: a step the history dropped, or, after a reopen,
// the steps of the run that made them.
TEST_F(ProjectSaving, PixelFilesNothingCanNameAnyMoreGoWithTheNextSave) {
  auto p = Project::create();
  p->createBoard(QSizeF(8, 4));
  p->addImageLayer(solid(8, 4, Qt::red));
  p->addImageLayer(solid(8, 4, Qt::blue));
  runTask(p->saveNewAs("Dropped", false));
  const QString red = std::dynamic_pointer_cast<LayerImage>(p->layers()[1])->fileFullPath();
  const QString blue = std::dynamic_pointer_cast<LayerImage>(p->layers()[2])->fileFullPath();

  // The blue layer's addition undone and then cut off the history by a new step.
  runTask(p->undo());
  p->addColorLayer(Qt::yellow);
  ASSERT_TRUE(runTask(p->deleteLayer(1)));
  settle();
  runTask(p->saveToProjectFile());
  EXPECT_FALSE(QFileInfo::exists(blue));
  EXPECT_TRUE(QFileInfo(red).isFile());

  // The removed red layer only the history of that run could bring back.
  const QString dir = p->projectInfo.path;
  setOpenProject(nullptr);
  p.reset();
  settle();
  EXPECT_TRUE(QFileInfo(red).isFile());
  auto reopened = load(ProjectInfo(dir));
  runTask(reopened->saveToProjectFile());
  EXPECT_FALSE(QFileInfo::exists(red));
  EXPECT_EQ(pixelFiles(*reopened), QStringList());
}

namespace {
std::mutex syncedMutex;
QSet<QString>& syncedFolders() {
  static QSet<QString> folders;
  return folders;
}
void noteSynced(const QString& path) {
  std::lock_guard lock(syncedMutex);
  syncedFolders().insert(path);
}
bool wasSynced(const QString& path) {
  std::lock_guard lock(syncedMutex);
  return syncedFolders().contains(QFileInfo(path).canonicalFilePath());
}
}  // namespace

// The child of the next test: opens the project "Synced", adds a layer and saves it in place; says "saved" or
// the failure's sentence.
TENVO_CHILD_PROCESS(SaveWithFaultySyncs) {
  setAppSupportPath(qEnvironmentVariable("TENVO_SYNC_SUPPORT"));
  S::load(QStringLiteral("en"));
  auto p = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(QDir(appProjectPath()).filePath("Synced"))));
  QImage blue(8, 8, QImage::Format_RGBA8888_Premultiplied);
  blue.fill(Qt::blue);
  p->addImageLayer(blue);
  try {
    runTask(p->saveToProjectFile());
    std::fprintf(stdout, "saved\n");
  } catch (const tenvo::Failure& f) {
    std::fprintf(stdout, "failed: %s\n", qPrintable(f.text()));
  }
  std::fflush(stdout);
  p.reset();
  setOpenProject(nullptr);
  QThreadPool::globalInstance()->waitForDone();
}

TEST_F(ProjectSaving, AFolderSyncThatFailsFailsTheSaveAndAnInterruptedOneIsTriedAgain) {
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  p->addImageLayer(solid(8, 8, Qt::red));
  runTask(p->saveNewAs("Synced", false));
  const ProjectInfo info = p->projectInfo;
  p.reset();
  setOpenProject(nullptr);
  settle();
  auto run = [&](const QList<std::pair<QString, QString>>& faults) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", TENVO_FAULT_PRELOAD);
    env.insert("TENVO_SYNC_SUPPORT", appSupportPath());
    for (const auto& [key, value] : faults) env.insert(key, value);
    test_child::start(child, "SaveWithFaultySyncs", env);
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    return QString::fromUtf8(child.readAllStandardOutput().trimmed());
  };
  auto layersNow = [&] {
    const size_t n = load(info)->layers().size();
    setOpenProject(nullptr);
    settle();
    return n;
  };
  // signals that interrupt every sync a few times cost nothing
  EXPECT_EQ(run({{"TENVO_FAULT_SYNC_EINTR", "3"}}), "saved");
  size_t layers = layersNow();
  EXPECT_EQ(layers, 3u);
  // how many folder syncs opening and saving take
  const QString countFile = QDir(appSupportPath()).filePath("syncs");
  EXPECT_EQ(run({{"TENVO_FAULT_SYNC_COUNT", countFile}}), "saved");
  layers = layersNow();
  QFile counted(countFile);
  ASSERT_TRUE(counted.open(QIODevice::ReadOnly));
  const int syncs = counted.readAll().trimmed().toInt();
  ASSERT_GE(syncs, 3);
  // a folder sync that fails, at each of them in turn: the save fails with the system's reason and the project
  // stays as it was
  const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
  for (int after = 0; after < syncs; ++after) {
    SCOPED_TRACE(after);
    const QString said = run({{"TENVO_FAULT_FOLDER_FSYNC", QString::number(EIO)},
                              {"TENVO_FAULT_FOLDER_FSYNC_AFTER", QString::number(after)}});
    EXPECT_TRUE(said.startsWith("failed: ") && said.contains(eio)) << said.toStdString();
    EXPECT_EQ(layersNow(), layers);
    EXPECT_EQ(topLevelTemporaries(info.path), QStringList());
  }
}

TEST_F(ProjectSaving, EveryFolderARenameChangedIsSyncedBeforeTheSaveReturns) {
  durable::watchFolderSyncs(noteSynced);
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  p->addImageLayer(solid(8, 8, Qt::red));
  runTask(p->saveNewAs("Synced", false));
  const QString dir = p->projectInfo.path;
  // the first save moves the whole folder into the projects folder
  EXPECT_TRUE(wasSynced(projectsDir()));
  {
    std::lock_guard lock(syncedMutex);
    syncedFolders().clear();
  }
  auto layer = p->addImageLayer(solid(8, 8, Qt::blue));
  runTask(layer->waitFileWritten());
  runTask(p->saveToProjectFile());
  // the new pixel file's rename, and those of "main" and "thumb"
  EXPECT_TRUE(wasSynced(dir + "/LayerImage"));
  EXPECT_TRUE(wasSynced(dir));
  durable::watchFolderSyncs(nullptr);
}

TEST_F(ProjectSaving, TheScratchAreaIsAHiddenFolderOfTheProjectsFileSystem) {
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  const QString scratch = scratchRunPath();
  EXPECT_TRUE(QDir::cleanPath(scratch).startsWith(QDir::cleanPath(projectsDir()) + "/."));
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(QFile::encodeName(scratch).constData(), &a), 0);
  ASSERT_EQ(::stat(QFile::encodeName(projectsDir()).constData(), &b), 0);
  EXPECT_EQ(a.st_dev, b.st_dev);
  // neither listed nor counted as a project
  runTask(p->saveNewAs("Only", false));
  ASSERT_EQ(getAppProjectList().size(), 1u);
  EXPECT_EQ(getAppProjectList()[0].projectName, "Only");
  EXPECT_EQ(genAppProjectName(), "Project-1");
}

TEST_F(ProjectSaving, WhatAKilledCopyOrDeleteLeftIsHiddenAndGoesAtTheNextStart) {
  QDir projects(projectsDir());
  // as a kill leaves them: a copy half made, a deletion half done, both complete enough to look like projects
  for (const char* name :
       {".copying.10000000-0000-1000-8000-000000000000", ".deleting.20000000-0000-1000-8000-000000000000"}) {
    projects.mkpath(QString(name) + "/LayerImage");
    writeFile(projects.filePath(QString(name) + "/main"), "m");
    writeFile(projects.filePath(QString(name) + "/thumb"), ImageToBuff::toBufferSync(solid(2, 1, Qt::white)));
  }
  // one going on in this process is held and stays
  projects.mkdir(".copying.30000000-0000-1000-8000-000000000000");
  auto held = ProjectLock::acquire(projects.filePath(".copying.30000000-0000-1000-8000-000000000000"));
  EXPECT_TRUE(getAppProjectList().empty());
  clearScratchLeftovers();
  EXPECT_EQ(projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".copying.").size(), 1);
  EXPECT_TRUE(projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".deleting.").empty());

  // a copy and a deletion leave nothing hidden behind
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  p->addImageLayer(solid(8, 8, Qt::red));
  runTask(p->saveNewAs("Source", false));
  const ProjectInfo source = p->projectInfo;
  p.reset();
  setOpenProject(nullptr);
  settle();
  const ProjectInfo copied = runTask(source.copy());
  EXPECT_EQ(copied.projectName, "Source-copy");
  EXPECT_FALSE(QFileInfo::exists(copied.path + "/.lock"));
  EXPECT_EQ(runTask(ProjectSave::loadFromProjectFile(copied))->layers().size(), 2u);
  setOpenProject(nullptr);
  settle();
  runTask(source.remove());
  EXPECT_FALSE(QFileInfo::exists(source.path));
  held.reset();
  clearScratchLeftovers();
  QStringList left = projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  left.removeAll(".scratch");
  EXPECT_EQ(left, QStringList{"Source-copy"});
}

TEST_F(ProjectSaving, TheStartUpCleanUpDeletesOnlyTheShapesItWritesItself) {
  QDir projects(projectsDir());
  const QString uuid = "10000000-0000-1000-8000-00000000000a";
  // folders a user (or an older version) may have named: whole projects, none of them the clean-up's
  const QStringList users{".deleting.holiday",
                          ".copying.x",
                          ".replaced.x",
                          ".deleting." + uuid.toUpper(),
                          ".copying." + uuid + "-2",
                          ".replaced." + uuid.left(35),
                          ".scratch/holiday",
                          ".scratch/run-x"};
  for (const QString& name : users) {
    projects.mkpath(name + "/LayerImage");
    writeFile(projects.filePath(name + "/main"), "m");
    writeFile(projects.filePath(name + "/thumb"), "t");
  }
  const QStringList own{".deleting." + uuid, ".copying." + uuid, ".replaced." + uuid, ".scratch/run-" + uuid};
  for (const QString& name : own) projects.mkpath(name + "/LayerImage");
  clearScratchLeftovers();
  for (const QString& name : users)
    EXPECT_TRUE(QFileInfo(projects.filePath(name + "/main")).isFile()) << name.toStdString();
  for (const QString& name : own) EXPECT_FALSE(QFileInfo::exists(projects.filePath(name))) << name.toStdString();
}

TEST_F(ProjectSaving, AFirstSaveOrASaveAsNewRefusesANameThatBeginsWithADot) {
  for (const bool asNew : {false, true}) {
    SCOPED_TRACE(asNew);
    auto p = Project::create();
    p->createBoard(QSizeF(4, 4));
    p->addImageLayer(solid(4, 4, Qt::red));
    if (asNew) runTask(p->saveNewAs("Kept", false));
    for (const char* bad : {".deleting.holiday", ".scratch", ".draft"}) {
      try {
        runTask(asNew ? p->saveAsNewProject(bad, false) : p->saveNewAs(bad, false));
        ADD_FAILURE() << bad << " was accepted";
      } catch (const tenvo::Failure& f) {
        EXPECT_EQ(f.sentence(), &S::Illegal_file_name) << bad;
      }
      EXPECT_FALSE(QFileInfo::exists(QDir(projectsDir()).filePath(bad) + "/main")) << bad;
    }
    p.reset();
    setOpenProject(nullptr);
    settle();
  }
}

TEST_F(ProjectSaving, ACopyLeavesItsSourceFolderAsItWasAndTheListInItsOrder) {
  QStringList names;
  for (const char* name : {"Older", "Newer"}) {
    auto p = Project::create();
    p->createBoard(QSizeF(8, 8));
    p->addImageLayer(solid(8, 8, Qt::red));
    runTask(p->saveNewAs(name, false));
    p.reset();
    setOpenProject(nullptr);
    settle();
  }
  const QString older = QDir(projectsDir()).filePath("Older");
  // a day apart, so that only the copy changes the order
  const struct timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(older).constData(), past, 0), 0);
  const QDateTime before = QFileInfo(older).lastModified();
  runTask(ProjectInfo(older).copy());
  EXPECT_EQ(QFileInfo(older).lastModified(), before);
  for (const ProjectInfo& info : getAppProjectList()) names << info.projectName;
  EXPECT_EQ(names, (QStringList{"Older-copy", "Newer", "Older"}));
}

TEST_F(ProjectSaving, ACopyOntoAFullDiskSaysTheSystemsReason) {
  SmallTmpfs disk(4 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "a small file system can't be mounted here (needs root)";
  setAppSupportPath(disk.path());
  QImage noise(320, 320, QImage::Format_RGBA8888_Premultiplied);
  quint32 seed = 11;
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
  }
  auto p = Project::create();
  p->createBoard(QSizeF(320, 320));
  p->addImageLayer(noise);
  runTask(p->saveNewAs("Big", false));
  const ProjectInfo source = p->projectInfo;
  p.reset();
  setOpenProject(nullptr);
  settle();
  // the rest of the disk taken but for 64 KiB: the copy's pixel file doesn't fit
  {
    QFile filler(disk.path() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    ASSERT_TRUE(filler.resize(std::max<qint64>(0, filler.size() - 64 * 1024)));
  }
  try {
    runTask(source.copy());
    ADD_FAILURE() << "the copy fitted";
  } catch (const tenvo::Failure& f) {
    EXPECT_TRUE(f.text().contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << f.text().toStdString();
  }
  // nothing of the copy is left, listed or hidden
  QStringList left = QDir(projectsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  left.removeAll(".scratch");
  EXPECT_EQ(left, QStringList{"Big"});
  setAppSupportPath(tmp_.path());
}

TEST_F(ProjectSaving, WithoutAWritableSupportFolderAPictureStillOpensReadOnlyAndSavesSayWhy) {
  QTemporaryDir home;
  ReadOnlyDir locked(home.filePath("home"));
  if (!locked.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  const QString support = locked.path() + "/.local/share/tenvo";
  EXPECT_THROW(setAppSupportPath(support), std::runtime_error);
  EXPECT_EQ(appFolderUnwritable(), QDir::cleanPath(locked.path()));
  const QString base = scratchBasePath();
  ASSERT_FALSE(base.isEmpty());
  EXPECT_FALSE(base.startsWith(locked.path()));
  {
    // a picture opens: its pixels go to the scratch area kept elsewhere
    auto p = Project::create();
    p->createBoard(QSizeF(8, 8));
    auto layer = p->addImageLayer(solid(8, 8, Qt::red));
    runTask(layer->waitFileWritten());
    EXPECT_TRUE(p->isReadOnlyCopy);
    EXPECT_TRUE(p->pixelFolder->path().startsWith(base)) << p->pixelFolder->path().toStdString();
    EXPECT_TRUE(QFileInfo(layer->fileFullPath()).isFile());
    for (const bool asNew : {false, true}) {
      try {
        runTask(asNew ? p->saveAsNewProject("Trip", false) : p->saveNewAs("Trip", false));
        ADD_FAILURE() << "saved";
      } catch (const tenvo::Failure& f) {
        EXPECT_EQ(f.sentence(), &S::appFolderNotWritable);
        EXPECT_TRUE(f.text().contains(locked.path())) << f.text().toStdString();
      }
    }
    // the start-up clean-up leaves the scratch area of this run alone
    clearScratchLeftovers();
    EXPECT_TRUE(QFileInfo(layer->fileFullPath()).isFile());
    p.reset();
    setOpenProject(nullptr);
    settle();
  }
  setAppSupportPath(tmp_.path());
  EXPECT_EQ(appFolderUnwritable(), QString());
}

// The child of the next test: copies or deletes the project "Source" and is killed on the way.
TENVO_CHILD_PROCESS(ProjectCopyDeleteKill) {
  setAppSupportPath(qEnvironmentVariable("TENVO_COPY_KILL_SUPPORT"));
  const ProjectInfo source(QDir(appProjectPath()).filePath("Source"));
  const bool copy = qEnvironmentVariable("TENVO_COPY_KILL_ACTION") == "copy";
  std::fprintf(stdout, "ready %lld\n", bytesWrittenBy(QCoreApplication::applicationPid()));
  std::fflush(stdout);
  if (copy) {
    runTask(source.copy());
  } else {
    runTask(source.remove());
  }
  std::fprintf(stdout, "done %lld\n", bytesWrittenBy(QCoreApplication::applicationPid()));
  std::fflush(stdout);
}

// A real kill -9 at points spread over a copy, and inside a deletion: the list shows the source whole and a copy
// whole or not at all, and the next start clears every hidden half.
TEST_F(ProjectSaving, AKillDuringCopyOrDeleteLeavesWholeProjectsAndNothingAfterTheNextStart) {
  QDir projects(projectsDir());
  auto makeSource = [&] {
    auto p = Project::create();
    p->createBoard(QSizeF(kKillSide, kKillSide));
    for (int i = 0; i < kKillLayers; ++i) p->addImageLayer(solid(kKillSide, kKillSide, Qt::red));
    runTask(p->saveNewAs("Source", false));
    p.reset();
    setOpenProject(nullptr);
    settle();
  };
  // Starts the child; kills it once it has written `bytes` past "ready", or once `killWhen` holds; its output.
  auto runChild = [&](const char* action, std::optional<qint64> bytes, std::function<bool()> killWhen) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TENVO_COPY_KILL_SUPPORT", appSupportPath());
    env.insert("TENVO_COPY_KILL_ACTION", action);
    test_child::start(child, "ProjectCopyDeleteKill", env);
    EXPECT_TRUE(child.waitForStarted());
    QByteArray out;
    while (!out.contains("ready ") || out.indexOf('\n', out.indexOf("ready ")) < 0) {
      if (!child.waitForReadyRead(20000)) break;
      out += child.readAllStandardOutput();
    }
    const qint64 start = reported(out, "ready ");
    const qint64 pid = child.processId();
    if (start >= 0 && pid > 0 && (bytes || killWhen)) {
      bool ended = false;
      for (;;) {
        ended = child.waitForFinished(0);
        const qint64 written = bytesWrittenBy(pid);
        if (ended || written < 0) break;
        if ((bytes && written - start >= *bytes) || (killWhen && killWhen())) break;
      }
      if (!ended) ::kill(pid_t(pid), SIGKILL);
    }
    child.waitForFinished(20000);
    out += child.readAllStandardOutput();
    return out;
  };
  auto hidden = [&] {
    QStringList left = projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(".scratch");
    return left.filter(QRegularExpression("^\\."));
  };
  auto expectWhole = [&](const ProjectInfo& info) {
    auto reopened = load(info);
    ASSERT_EQ(reopened->layers().size(), size_t(kKillLayers + 1)) << info.path.toStdString();
    for (size_t i = 1; i <= size_t(kKillLayers); ++i)
      EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[i])->getImage().pixelColor(9, 9),
                QColor(Qt::red));
    setOpenProject(nullptr);
    settle();
  };

  makeSource();
  const QByteArray whole = runChild("copy", std::nullopt, {});
  const qint64 copyBytes = reported(whole, "done ") - reported(whole, "ready ");
  ASSERT_GT(copyBytes, 0) << whole.toStdString();
  int copiesSeen = 0, noneSeen = 0;
  for (int step = 0; step <= 10; ++step) {
    SCOPED_TRACE(step);
    for (const ProjectInfo& info : getAppProjectList())
      if (info.projectName != "Source") {
        ASSERT_TRUE(QDir(info.path).removeRecursively());
      }
    runChild("copy", copyBytes * step / 10, {});
    for (const ProjectInfo& info : getAppProjectList()) expectWhole(info);
    (getAppProjectList().size() == 2 ? copiesSeen : noneSeen)++;
    EXPECT_LE(getAppProjectList().size(), 2u);
    clearScratchLeftovers();
    EXPECT_EQ(hidden(), QStringList());
  }
  EXPECT_GT(noneSeen, 0);

  // a deletion killed once its folder is out of the list, and one killed as it starts
  for (const bool once : {true, false}) {
    SCOPED_TRACE(once);
    if (!QFileInfo::exists(projects.filePath("Source"))) makeSource();
    const QByteArray out =
        runChild("delete", std::nullopt, [&] { return !once || !hidden().filter(".deleting.").isEmpty(); });
    const auto listed = getAppProjectList();
    for (const ProjectInfo& info : listed) expectWhole(info);
    clearScratchLeftovers();
    EXPECT_EQ(hidden(), QStringList()) << out.toStdString();
  }
}

TEST_F(ProjectSaving, LongNamesKeepTheirTemporariesAndCopiesWithinAFolderName) {
  // 255 bytes: the longest name a folder may have
  const QString longest = QString(85, QChar(0x00e9)) + QString(85, 'a');
  ASSERT_EQ(QFile::encodeName(longest).size(), 255);
  const QString tmp = durable::tempName(longest);
  EXPECT_LE(QFile::encodeName(tmp).size(), 255);
  EXPECT_TRUE(tmp.startsWith("."));
  EXPECT_TRUE(tmp.endsWith(".tmp"));
  // a file of such a name is written whole
  const QByteArray bytes = "picture";
  const QByteArrayView parts[] = {bytes};
  EXPECT_FALSE(writeFileIn(projectsDir(), longest, parts));
  EXPECT_EQ(readFile(QDir(projectsDir()).filePath(longest)), bytes);
  QFile::remove(QDir(projectsDir()).filePath(longest));

  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  runTask(p->saveNewAs(longest, false));
  const ProjectInfo source = p->projectInfo;
  p.reset();
  setOpenProject(nullptr);
  settle();
  for (const char* suffix : {"-copy", "-copy-2"}) {
    const ProjectInfo copied = runTask(source.copy());
    EXPECT_LE(QFile::encodeName(copied.projectName).size(), 255);
    EXPECT_TRUE(copied.projectName.endsWith(suffix)) << copied.projectName.toStdString();
    // never a character cut in two
    EXPECT_EQ(QString::fromUtf8(QFile::encodeName(copied.projectName)), copied.projectName);
  }
}

// No step takes the project past what opening it may take, so that whatever is saved opens again: adding, copying,
// merging and replacing a layer (an operation's result, a resize) are refused with a sentence that says why, and
// what fits is taken.
TEST_F(ProjectSaving, NoStepTakesTheProjectPastWhatOpeningItMayTake) {
  QStringList told;
  setUserNoticeForms({.failure = [&](const QString& m) { told << m; }});
  const QString megapixels = QString::number(LayerLoad::budgetPixels() / 1000000);
  const QString step = S::current().projectStepTooLarge.arg(megapixels);
  const QString copy = S::current().projectCopyTooLarge.arg(megapixels);
  auto at = [](double x, double y) { return AffineTransform::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1}; };
  // A board, a layer counted as 32768 pixels short of the budget (by its size), and two 8 × 8 layers at (0, 0)
  // and at `far`.
  auto nearlyFull = [&](double far) {
    auto p = Project::create();
    p->createBoard(QSizeF(8, 8));
    auto big = p->addImageLayer(solid(8, 8, Qt::red));
    big->setSize(QSizeF(32768, double(LayerLoad::budgetPixels() / 32768 - 1)));
    auto a = p->addImageLayer(solid(8, 8, Qt::green));
    auto b = p->addImageLayer(solid(8, 8, Qt::blue));
    a->setMatrix(at(0, 0));
    b->setMatrix(at(far, 0));
    EXPECT_LE(LayerLoad::budgetPixels() - pixelsToLoad(*p), 2 * 32768);
    return p;
  };
  auto replacement = [](Project& p, int side) {
    auto layer = std::make_shared<LayerImage>(p.pixelFolder);
    layer->setImage(solid(side, side, Qt::yellow));
    return layer;
  };
  struct Case {
    const char* what;
    std::function<bool(Project&)> step;
    QString refusal;  // empty when the step fits
    size_t layersAfter;
    double far = 1000;
  };
  const Case cases[] = {
      {"adding 256²", [&](Project& p) { return p.addImageLayer(solid(256, 256, Qt::blue)) != nullptr; }, step, 4},
      {"adding 100²", [&](Project& p) { return p.addImageLayer(solid(100, 100, Qt::blue)) != nullptr; }, {}, 5},
      {"copying the large layer", [](Project& p) { return p.copyLayer(1); }, copy, 4},
      {"copying a small layer", [](Project& p) { return p.copyLayer(2); }, {}, 5},
      // 8 + 1000 wide, 8 high: the two layers' 128 pixels become 8064
      {"merging two layers apart", [](Project& p) { return runTask(p.mergerLayer(3, 2)); }, {}, 3},
      {"merging two layers far apart", [](Project& p) { return runTask(p.mergerLayer(3, 2)); }, step, 4, 30000},
      {"replacing a layer with 300²",
       [&](Project& p) { return p.replaceLayer(2, replacement(p, 300), ProjectOpt::operateLayer); }, step, 4},
      {"replacing a layer with 100²",
       [&](Project& p) { return p.replaceLayer(2, replacement(p, 100), ProjectOpt::operateLayer); },
       {},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told.clear();
    auto p = nearlyFull(c.far);
    const bool taken = c.step(*p);
    EXPECT_EQ(taken, c.refusal.isEmpty());
    EXPECT_EQ(p->layers().size(), c.layersAfter);
    EXPECT_EQ(told, c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
    EXPECT_LE(pixelsToLoad(*p), LayerLoad::budgetPixels());
  }
  setUserNoticeForms({});
}

namespace {

// An operation whose result is the layer it was given.
class ResultOpt : public LayerOpt {
 public:
  explicit ResultOpt(std::shared_ptr<Layer> result) : result_(std::move(result)) {}
  void init(const LayerOptContext& context) override {
    LayerOpt::init(context);
    afterInit();
  }
  void paint(CanvasPlus&, QSizeF, LayerDrawOpt) override {}
  QCoro::Task<std::shared_ptr<Layer>> apply() override { co_return std::shared_ptr<Layer>(result_); }

 private:
  std::shared_ptr<Layer> result_;
};

}  // namespace

// An operation's result (a resize, a transform) too large for the project fails the apply with the sentence that
// says so, and the layer stays.
TEST_F(ProjectSaving, AnOperationsResultPastTheBudgetFailsItsApplyWithTheReason) {
  auto p = Project::create();
  p->createBoard(QSizeF(8, 8));
  auto big = p->addImageLayer(solid(8, 8, Qt::red));
  big->setSize(QSizeF(32768, double(LayerLoad::budgetPixels() / 32768 - 1)));
  ASSERT_NE(p->addImageLayer(solid(8, 8, Qt::green)), nullptr);
  for (const int side : {300, 100}) {
    SCOPED_TRACE(side);
    auto result = std::make_shared<LayerImage>(p->pixelFolder);
    result->setImage(solid(side, side, Qt::yellow));
    const auto before = p->layers()[2];
    p->setCurrentLayer(2);
    ASSERT_FALSE(p->setLayerOpt(std::make_shared<LayerOptWidgetData>(
        IconGlyph::material("tune"), "Result",
        [result]() -> std::shared_ptr<LayerOpt> { return std::make_shared<ResultOpt>(result); },
        LayerOptType::Adjust)));
    if (side == 300) {
      try {
        runTask(p->applyLayerOpt());
        ADD_FAILURE() << "applied";
      } catch (const tenvo::Failure& e) {
        EXPECT_EQ(e.text(), S::current().projectStepTooLarge.arg(LayerLoad::budgetPixels() / 1000000));
      }
      EXPECT_EQ(p->layers()[2], before);
      p->setLayerOpt(nullptr);
    } else {
      runTask(p->applyLayerOpt());
      EXPECT_EQ(p->layers()[2], result);
    }
  }
}

// The budget is a share of the machine's memory, never more than the most a project may hold anywhere.
TEST(LoadBudget, IsAShareOfTheMachinesMemory) {
  constexpr qint64 GiB = qint64(1) << 30;
  struct Case {
    qint64 memory;
    qint64 pixels;
  };
  const Case cases[] = {
      {8 * GiB, 8 * GiB / LayerLoad::kMemoryShare / 4},
      {2 * GiB, 2 * GiB / LayerLoad::kMemoryShare / 4},
      {64 * GiB, LayerLoad::kMaxPixels},
      {0, LayerLoad::kMaxPixels},  // unknown
      {-1, LayerLoad::kMaxPixels},
  };
  for (const Case& c : cases) EXPECT_EQ(LayerLoad::budgetFor(c.memory), c.pixels) << c.memory;
  const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
  EXPECT_EQ(LayerLoad::budgetPixels(), LayerLoad::budgetFor(memory));
  EXPECT_LE(LayerLoad::budgetPixels() * 4 * LayerLoad::kMemoryShare, memory);
}

// A saved layer whose zeros became holes (a sparse copy, a compressing file system) is still the file that was
// saved: its pixels are raw, they claim what the file's length says.
TEST_F(ProjectSaving, APixelFileWhoseZerosAreHolesOpensAsSaved) {
  // 8200² is 256.5 MiB of pixels: past the size from which compressed values are held to their ratio
  QImage picture(8200, 8200, QImage::Format_RGBA8888_Premultiplied);
  picture.fill(Qt::transparent);
  for (int y = 4000; y < 4010; ++y)
    for (int x = 0; x < 8200; x += 97) picture.setPixelColor(x, y, Qt::red);
  auto p = Project::create();
  auto layer = p->addImageLayer(picture);
  ASSERT_NE(layer, nullptr);
  runTask(p->saveNewAs("Sparse", false));
  const ProjectInfo info = p->projectInfo;
  const QString file = layer->fileFullPath();
  p.reset();
  picture = QImage();
  setOpenProject(nullptr);
  settle();

  QProcess dig;
  dig.start("fallocate", {"--dig-holes", file});
  ASSERT_TRUE(dig.waitForFinished(60000));
  ASSERT_EQ(dig.exitCode(), 0) << dig.readAllStandardError().toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  if (st.st_blocks * 512 > st.st_size / 100) GTEST_SKIP() << "the file system keeps no holes";

  auto opened = load(info);
  ASSERT_EQ(opened->layers().size(), 2u);
  const QImage back = opened->layers()[1]->getImage();
  EXPECT_EQ(back.size(), QSize(8200, 8200));
  EXPECT_EQ(back.pixelColor(97, 4005), QColor(Qt::red));
  EXPECT_EQ(back.pixelColor(98, 4005).alpha(), 0);
}

// The size a record gives an image layer is the size of its pixels: a record that contradicts its pixel file
// opens with the pixels' size and is saved with it.
TEST_F(ProjectSaving, AnImageLayerTakesItsSizeFromItsPixels) {
  const QString name = "00000000-0000-1000-8000-000000000004";
  struct Case {
    const char* what;
    QSizeF recorded;
  };
  const Case cases[] = {
      {"smaller than the pixels", QSizeF(100, 100)},
      {"larger than the pixels", QSizeF(3000, 2000)},
      {"as the pixels", QSizeF(300, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(MainWriter(QSizeF(400, 400)).imageFile(name, c.recorded).bytes(),
                                            QString("Sized-%1").arg(&c - cases));
    writeFile(info.path + "/LayerImage/" + name, ImageToBuff::toBufferSync(solid(300, 200, Qt::green)));
    auto p = load(info);
    ASSERT_EQ(p->layers().size(), 2u);
    EXPECT_EQ(p->layers()[1]->size(), QSizeF(300, 200));
    EXPECT_EQ(pixelsToLoad(*p), 300 * 200);
    runTask(p->saveToProjectFile());
    p.reset();
    setOpenProject(nullptr);
    settle();
    ByteStore store(info.mainDataPath, ByteStoreMode::readOnly);
    runTask(store.loadFromFile());
    EXPECT_EQ(store.readSize("layer_1.size"), QSizeF(300, 200));
    store.release();
  }
}

// A large project tells how many of its layers are read as it opens; a small one opens without a word.
TEST_F(ProjectSaving, ALargeProjectTellsTheLayersReadAsItOpens) {
  const QString name = "00000000-0000-1000-8000-000000000005";
  const int side = int(std::sqrt(double(ProjectSave::kProgressPixels)));
  ASSERT_EQ(qint64(side) * side, ProjectSave::kProgressPixels);
  struct Case {
    const char* what;
    QByteArray main;
    QList<std::pair<qint64, qint64>> told;
  };
  const Case cases[] = {
      {"large",
       MainWriter(QSizeF(4, 2)).imageFile(name, QSizeF(side, side)).color(Qt::red).bytes(),
       {{0, 3}, {1, 3}, {2, 3}, {3, 3}}},
      {"small", MainWriter(QSizeF(4, 2)).imageFile(kFixtureUuid).color(Qt::red).bytes(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectInfo info = fixtureProject(c.main, QString("Progress-%1").arg(&c - cases));
    ASSERT_TRUE(writeSparsePixelFile(info.path + "/LayerImage/" + name, side, side));
    QList<std::pair<qint64, qint64>> told;
    auto p = runTask(ProjectSave::loadFromProjectFile(info, [&](qint64 done, qint64 total) {
      told.append({done, total});
    }));
    EXPECT_EQ(p->layers().size(), 3u);
    EXPECT_EQ(told, c.told);
    p.reset();
    setOpenProject(nullptr);
    settle();
  }
}
