/*
 * Checks how a project is written to disk, read back, listed, copied, renamed and removed, by
 * looking at real files in the projects directory. The saving tests build a small document, run
 * the save to its end with runTask and compare "main" and the pixel files with bytes from hex
 * fixtures. The loading tests go the other way: fixtureProject writes such bytes, intact or
 * damaged, and load turns them into the project that gCurrentProject then points to. Both
 * directions share twoPixels and the same fixtures, so a change of the format has to be made in
 * the fixtures too.
 */
#include "draw_engine/project/project_save.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtEndian>

#include "document_env.h"
#include "draw_engine/layer/layer_board.h"
#include "draw_engine/layer/layer_color.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/utils/byte_store.h"
#include "test_support.h"

namespace {

// Stands in two places that must agree: as the filePath value inside small_project_main.hex and as
// the name of the pixel file that fixtureProject writes.
const QString kFixtureUuid = "00000000-0000-1000-8000-000000000000";

// Hex bytes, "quoted text" as UTF-8, and '#' comments.
QByteArray parseHexFixture(const QString& name) {
  QFile f(fixturePath(name));
  if (!f.open(QIODevice::ReadOnly)) {
    // ADD_FAILURE rather than ASSERT, which can't be used in a function that returns a value. The
    // test goes on with an empty array and is marked as failed.
    ADD_FAILURE() << "missing fixture " << name.toStdString();
    return {};
  }
  QByteArray out;
  for (QByteArray line : f.readAll().split('\n')) {
    int i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '#') break;
      // Quoted text is taken whole, up to the closing quote, so a '#' or a hex digit inside it is
      // plain text.
      if (c == '"') {
        const int end = line.indexOf('"', i + 1);
        out += line.mid(i + 1, end - i - 1);
        i = end + 1;
      } else if (std::isxdigit(static_cast<unsigned char>(c))) {
        // A byte is two adjacent digits: "0A" gives 10 and moves on by two. Characters that are
        // neither digit, quote nor '#' only separate.
        out += char(line.mid(i, 2).toInt(nullptr, 16));
        i += 2;
      } else {
        ++i;
      }
    }
  }
  return out;
}

// One opaque red pixel and one blue at half alpha. The format is premultiplied, so the second
// pixel's blue is 0x80, no more than its alpha. A row of 2 × 4 = 8 bytes has no padding, which
// lets one memcpy fill the image.
QImage twoPixels() {
  QImage image(2, 1, QImage::Format_RGBA8888_Premultiplied);
  const uchar bytes[8] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x80, 0x80};
  std::memcpy(image.bits(), bytes, 8);
  return image;
}

class ProjectSaving : public DocumentEnv {
 protected:
  // The project that small_project_main.hex describes.
  std::shared_ptr<Project> smallProject() {
    auto p = Project::create();
    p->createBoard(QSizeF(4, 2));
    p->addColorLayer(QColor::fromRgba(0xFF112233));
    auto image = p->addImageLayer(twoPixels());
    // Scales by 0.5 and moves by (1, 0.5); the translation is in elements 12 and 13. These numbers
    // are exact in binary, so the saved bytes can be compared without a tolerance.
    image->affine.setMatrix({0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 1, 0.5, 0, 1});
    image->setVisibility(false);
    image->setLock(true);
    return p;
  }

  // A project directory written by hand: the fixture "main", its pixel file and a thumbnail.
  ProjectInfo fixtureProject(const QByteArray& main, const QString& dirName = "Fixture") {
    // The tests for damaged files pass a directory name of their own for each case, so that no
    // case finds files of another.
    const QString dir = QDir(projectsDir()).filePath(dirName);
    QDir().mkpath(dir + "/LayerImage");
    writeFile(dir + "/main", main);
    writeFile(dir + "/LayerImage/" + kFixtureUuid, parseHexFixture("small_project_pixels.hex"));
    writeFile(dir + "/thumb", ImageToBuff::toBufferSync(solid(2, 1, Qt::white)));
    return ProjectInfo(dir);
  }

  // Returns void because ASSERT_TRUE needs that; a failure leaves only this helper, not the test
  // that called it. The file is closed on return, so the bytes can be read right after the call.
  // The parent directory has to exist already.
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // An exception thrown while loading comes out of this call, which the tests for damaged files
  // rely on.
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
  // The image layer picks its own file name, so the fixture's name is swapped for the real one.
  // The value's length is stored in front of it and isn't adjusted here: the comparison holds only
  // while both names have the same length, 36 characters.
  expected.replace(kFixtureUuid.toUtf8(), image->filePath().toUtf8());
  // Compared as spaced hex so that a failure prints readable bytes.
  EXPECT_EQ(readFile(p->projectInfo.mainDataPath).toHex(' '), expected.toHex(' '));
  EXPECT_EQ(readFile(image->fileFullPath()), parseHexFixture("small_project_pixels.hex"));

  // The thumbnail: the longer side 200 pixels, as one image value.
  const QByteArray thumb = readFile(p->projectInfo.thumbPath);
  // The header is 12 bytes, with the width at offset 4 and the height at 8, so the size is
  // asserted before they are read. The 4 × 2 board gives 200 × 100 pixels, or 80012 bytes in all.
  ASSERT_GE(thumb.size(), 12);
  EXPECT_EQ(qFromLittleEndian<quint32>(thumb.constData() + 4), 200u);
  EXPECT_EQ(qFromLittleEndian<quint32>(thumb.constData() + 8), 100u);
  EXPECT_EQ(thumb.size(), 12 + 200 * 100 * 4);
  EXPECT_TRUE(p->savedOnce);
}

TEST_F(ProjectSaving, ReadsTheHandBuiltBytes) {
  // Another project is open first, so the load has something to replace as the current one.
  auto previous = Project::create();
  auto p = load(fixtureProject(parseHexFixture("small_project_main.hex")));
  EXPECT_EQ(gCurrentProject, p);
  EXPECT_FALSE(p->isNew);
  ASSERT_EQ(p->layers().size(), 3u);
  EXPECT_EQ(p->curLayerIndexNt.value(), 0);
  EXPECT_TRUE(p->layers()[0]->isBoard());
  EXPECT_EQ(p->layers()[0]->size, QSizeF(4, 2));
  auto colour = std::dynamic_pointer_cast<LayerColor>(p->layers()[1]);
  ASSERT_TRUE(colour);
  EXPECT_EQ(colour->color().rgba(), 0xFF112233u);
  EXPECT_EQ(colour->size, QSizeF(4, 2));
  auto image = std::dynamic_pointer_cast<LayerImage>(p->layers()[2]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->filePath(), kFixtureUuid);
  EXPECT_EQ(image->getImage(), twoPixels());
  EXPECT_FALSE(image->visibility());
  EXPECT_TRUE(image->lock());
  EXPECT_EQ(image->affine.matrix(), (AffineTransform::Matrix{0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 1, 0.5, 0, 1}));
  // Loading writes no pixel file.
  EXPECT_EQ(pixelFiles(*p), QStringList{kFixtureUuid});
}

TEST_F(ProjectSaving, RoundTripKeepsLayersTransformsAndPixels) {
  const QImage photo = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  auto p = runTask(createProjectWithImage(photo));
  p->addColorLayer(QColor(10, 20, 30, 128));
  auto second = p->addImageLayer(photo.copy(0, 0, 100, 50));
  // This layer is index 3: the board is 0, the photo 1 and the colour 2.
  second->affine.leftTranslate(QPointF(33.25, -7.5));
  ASSERT_TRUE(p->setLayerVisibility(2, false));
  // A replaced image leaves a file behind that the save removes.
  auto replaced = second->cloneWithImage(photo.copy(10, 10, 60, 40));
  ASSERT_TRUE(p->replaceLayer(3, replaced, ProjectOpt::operateLayer));
  runTask(p->saveToProjectFile());
  // Three pixel files were made, for the photo, the crop and its replacement; the crop's is gone
  // after the save.
  EXPECT_EQ(pixelFiles(*p).size(), 2);

  const ProjectInfo info(p->projectInfo.path);
  // A copy of the list, whose shared pointers keep the old layers alive for the comparison once
  // another project is current.
  std::vector<std::shared_ptr<Layer>> before = p->layers();
  auto reopened = load(info);
  ASSERT_EQ(reopened->layers().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reopened->layers()[i]->type, before[i]->type);
    EXPECT_EQ(reopened->layers()[i]->affine, before[i]->affine);
    EXPECT_EQ(reopened->layers()[i]->size, before[i]->size);
    EXPECT_EQ(reopened->layers()[i]->visibility(), before[i]->visibility());
  }
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[1])->getImage(), photo);
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[3])->getImage(), photo.copy(10, 10, 60, 40));
  EXPECT_EQ(std::dynamic_pointer_cast<LayerColor>(reopened->layers()[2])->color(), QColor(10, 20, 30, 128));
}

TEST_F(ProjectSaving, DamagedFilesFailWithTheKeyAndKeepThePreviousProject) {
  const QByteArray good = parseHexFixture("small_project_main.hex");
  // Builds a file in which one value is wrong and the rest stays readable. A record is a key
  // length, the key, a value length and the value, both lengths being 8 bytes, big-endian. The
  // value's length is replaced along with the value: "unknow" for layer_2.type is stored with
  // length 6. The key must occur in the fixture.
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
  // Encodes a count as the file does; -1 becomes eight FF bytes.
  auto be = [](qint64 v) {
    QByteArray b(8, 0);
    qToBigEndian<qint64>(v, b.data());
    return b;
  };
  // Each case names a piece of text that the error must contain, mostly the key at fault. The
  // missing count is made by renaming its key to one of equal length, so the records after it
  // still line up. The short size has 8 bytes, enough for one double instead of two; the absurd
  // one has all 16, but they read as two infinities. The negative key length overwrites the first
  // 8 bytes of the file.
  const Case cases[] = {
      {"truncated in a length", good.left(good.size() - 45), "length"},
      {"truncated in a value", good.left(good.size() - 3), "layer_2.imageLayer.filePath"},
      {"no layer count", replaceValue("layerCount", be(3)).replace("layerCount", "layerCounx"), "layerCount"},
      {"zero layers", replaceValue("layerCount", be(0)), "layerCount"},
      {"negative layer count", replaceValue("layerCount", be(-1)), "layerCount"},
      {"too many layers", replaceValue("layerCount", be(1LL << 40)), "layerCount"},
      {"more layers than records", replaceValue("layerCount", be(4)), "layer_3"},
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
    // Made anew for each case, since the load has to give the current place back to exactly this
    // project.
    auto previous = Project::create();
    // The index comes from the element's address, so c has to stay a reference; the directories
    // are Damaged-0, Damaged-1 and so on.
    const ProjectInfo info = fixtureProject(c.main, QString("Damaged-%1").arg(&c - cases));
    try {
      load(info);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString(e.what()).contains(c.expectedInError)) << e.what();
    }
    EXPECT_EQ(gCurrentProject, previous);
    EXPECT_EQ(Layer::getlayerBoard(), nullptr);  // the previous project (empty) is the document again
  }
}

TEST_F(ProjectSaving, ImageValuesInlineOrCompressedGetAPixelFileOfTheirOwn) {
  // Records from other builds may hold the image itself; reading it writes a new pixel file.
  const QByteArray good = parseHexFixture("small_project_main.hex");
  // The record is added after the fixture's last one, so the file holds both a file name and an
  // image for layer 2. The image wins: the layer gets a new name, not the fixture's.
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
  // The new pixel file is written in the background, so it has to be waited for before files are
  // counted. The fixture's own file is still there, which makes two.
  runTask(image->waitFileWritten());
  EXPECT_EQ(pixelFiles(*p).size(), 2);
}

TEST_F(ProjectSaving, AFailureMidSaveKeepsThePreviousProject) {
  auto p = smallProject();
  runTask(p->saveToProjectFile());
  // Read before the document changes; everything after the failed save is measured against these.
  const QByteArray savedMain = readFile(p->projectInfo.mainDataPath);
  const QStringList savedFiles = pixelFiles(*p);

  // Change the document, then fail while "main" is being written.
  class Failing : public LayerColor {
   public:
    // Lets the base class store its values first, so the failure comes when part of "main" has
    // already been produced.
    QCoro::Task<void> genBufferTo(ByteStore& store) override {
      co_await LayerColor::genBufferTo(store);
      throw std::runtime_error("disk full");
    }
  };
  auto replacement = std::dynamic_pointer_cast<LayerImage>(p->layers()[2])->cloneWithImage(solid(3, 3, Qt::blue));
  ASSERT_TRUE(p->replaceLayer(2, replacement, ProjectOpt::operateLayer));
  ASSERT_TRUE(p->replaceLayer(1, std::make_shared<Failing>(), ProjectOpt::operateLayer));
  EXPECT_THROW(runTask(p->saveToProjectFile()), std::runtime_error);
  // Takes back only the last replacement, the failing layer. The blue image stays in layer 2 of
  // the open document.
  runTask(p->undo());

  EXPECT_EQ(readFile(p->projectInfo.mainDataPath), savedMain);
  // Nothing was cleaned up: the old pixel file is still there (and the new one too).
  for (const QString& f : savedFiles) EXPECT_TRUE(pixelFiles(*p).contains(f));
  // No temporary file is left beside "main".
  EXPECT_EQ(QDir(p->projectInfo.path).entryList(QDir::Files | QDir::Hidden), (QStringList{"main", "thumb"}));

  // The disk still holds the first save, so layer 2 comes back as the two pixels although the open
  // document has the blue image there.
  auto reopened = load(ProjectInfo(p->projectInfo.path));
  ASSERT_EQ(reopened->layers().size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<LayerImage>(reopened->layers()[2])->getImage(), twoPixels());
}

TEST_F(ProjectSaving, CleanUpDeletesOnlyUnlistedRegularFilesAndNeverFollowsLinks) {
  auto p = smallProject();
  const QString dir = p->projectInfo.path;
  // Lies outside the project and is reached only through the two links below. A clean-up that
  // followed linked-dir would delete "precious".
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
  // Real subdirectories are searched and emptied of unlisted files, but the directory itself
  // stays.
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
  // Read straight after the save with no wait for the layer, so a save that returned early would
  // show a missing or short file. The full size is 9000012 bytes: the header and 4 bytes for each
  // pixel.
  EXPECT_EQ(readFile(layer->fileFullPath()).size(), 12 + 1500 * 1500 * 4);
}

// The next number is one more than the highest in use, so gaps aren't filled: 1 and 7 give 8.
TEST_F(ProjectSaving, NextProjectNames) {
  EXPECT_EQ(genAppProjectName(), "Project-1");
  QDir projects(projectsDir());
  projects.mkdir("Project-1");
  projects.mkdir("Project-7");
  projects.mkdir("Holiday");
  EXPECT_EQ(genAppProjectName(), "Project-8");
  writeFile(projects.filePath("MyProject-12"), "");
  projects.mkdir("Project-12-copy");
  // The highest number is now 12, so a name needn't be exactly "Project-" and digits to count.
  EXPECT_EQ(genAppProjectName(), "Project-13");
  projects.mkdir("Project-99999999999999999999999");  // past 64 bits: left out
  EXPECT_EQ(genAppProjectName(), "Project-13");
  EXPECT_EQ(ProjectInfo::createdNew().projectName, "Project-13");
  // The first call took the name on disk, or the second would return 13 again.
  EXPECT_EQ(ProjectInfo::createdNew().projectName, "Project-14");
}

TEST_F(ProjectSaving, ListingShowsValidProjectsNewestFirst) {
  QDir projects(projectsDir());
  for (const char* name : {"Old", "New", "NoThumb"}) {
    projects.mkdir(name);
    writeFile(projects.filePath(QString(name) + "/main"), "");
    // Empty files are enough to be listed, so the listing goes by whether they exist; without
    // "thumb" a project is left out.
    if (QString(name) != "NoThumb") writeFile(projects.filePath(QString(name) + "/thumb"), "");
  }
  writeFile(projects.filePath("Project-3"), "");  // a file named like a project
  // Both directories are made within moments of each other, so "Old" is dated back to leave no
  // doubt about the order.
  QFile(projects.filePath("Old"))
      .setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
  const auto list = getAppProjectList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].projectName, "New");
  EXPECT_EQ(list[1].projectName, "Old");
  // Wider than the listing: a directory without a thumbnail and a plain file also occupy their
  // names.
  EXPECT_EQ(getExistProjectNames(), (QSet<QString>{"Old", "New", "NoThumb", "Project-3"}));
}

TEST_F(ProjectSaving, ProjectInfoNamesDatesAndCopies) {
  QDir projects(projectsDir());
  projects.mkdir("trip.2024");
  writeFile(projects.filePath("trip.2024/main"), "m");
  ProjectInfo info(projects.filePath("trip.2024"));
  // The name stops at the dot while the paths keep the full directory name. Copies are named after
  // the shorter form, "trip-copy".
  EXPECT_EQ(info.projectName, "trip");
  EXPECT_EQ(info.mainDataPath, projects.filePath("trip.2024/main"));
  EXPECT_EQ(info.thumbPath, projects.filePath("trip.2024/thumb"));
  info.modified = QDateTime(QDate(2024, 3, 7), QTime(12, 0));
  EXPECT_EQ(info.modifiedDate(), "2024/3/7");

  const ProjectInfo copy1 = runTask(info.copy());
  EXPECT_EQ(QFileInfo(copy1.path).fileName(), "trip-copy");
  // Gives the first copy content of its own, so a second copy that overwrote it would be noticed.
  writeFile(copy1.mainDataPath, "edited copy");
  const ProjectInfo copy2 = runTask(info.copy());
  EXPECT_EQ(QFileInfo(copy2.path).fileName(), "trip-copy-2");
  EXPECT_EQ(readFile(copy1.mainDataPath), "edited copy");  // the earlier copy is left alone
  EXPECT_EQ(readFile(copy2.mainDataPath), "m");

  // The directory is "trip.2024", but the new name equals the project's name, so nothing is moved.
  const ProjectInfo same = runTask(info.rename("trip"));
  EXPECT_EQ(same.path, info.path);
  EXPECT_TRUE(QFileInfo(info.path).isDir());
}

TEST_F(ProjectSaving, RenameChecksNamesAndReplacesOnlyWhenAsked) {
  QDir projects(projectsDir());
  for (const char* name : {"A", "B"}) {
    projects.mkdir(name);
    // Each "main" holds its directory's first name, which shows later whose content ended up under
    // "B".
    writeFile(projects.filePath(QString(name) + "/main"), name);
  }
  const ProjectInfo a(projects.filePath("A"));
  for (const char* bad : {"../x", "a/b", "", ".."}) EXPECT_THROW(runTask(a.rename(bad)), std::runtime_error) << bad;
  // Without the second argument a name in use is refused, and B keeps its content.
  EXPECT_THROW(runTask(a.rename("B")), std::runtime_error);
  EXPECT_EQ(readFile(projects.filePath("B/main")), "B");

  // The new path is in the returned object; a is const and still points to the old one.
  const ProjectInfo renamed = runTask(a.rename("B", true));
  EXPECT_EQ(renamed.path, projects.filePath("B"));
  EXPECT_EQ(readFile(projects.filePath("B/main")), "A");
  EXPECT_FALSE(QFileInfo::exists(projects.filePath("A")));
  // Hidden entries are listed too, so a set-aside copy of the old B would show up here.
  EXPECT_EQ(projects.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"B"});

  // When this directory can't take the name, the other one is put back.
  const ProjectInfo gone(projects.filePath("Gone"));
  // "Gone" was never created, so the rename fails for lack of a source even though replacing is
  // allowed.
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
  // Both directories exist, so the refusal is about where they are: one is outside the projects
  // directory, the other is that directory itself.
  EXPECT_THROW(runTask(ProjectInfo(outside.path()).remove()), std::runtime_error);
  EXPECT_THROW(runTask(ProjectInfo(projectsDir()).remove()), std::runtime_error);
  EXPECT_TRUE(QFileInfo(outside.path()).isDir());
}
