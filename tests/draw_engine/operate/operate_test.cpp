/*
 * Checks the operations that create, fill and replace the open project. Each creating task makes
 * its result the one returned by openProject, and the adding tasks work on the project they are
 * given. The tests also cover what must survive a failure: the previous project stays open with
 * its layers and its folder, and nothing new is left on disk.
 */
#include "draw_engine/operate/operate.h"

#include <gtest/gtest.h>

#include "document_env.h"
#include "draw_engine/layer/layer_image.h"
#include "draw_engine/layer/pixel_folder.h"
#include "test_support.h"

namespace {
class Operate : public DocumentEnv {};
}  // namespace

TEST_F(Operate, AProjectFromA640x480Image) {
  auto p = runTask(createProjectWithImage(solid(640, 480, Qt::red)));
  EXPECT_EQ(openProject(), p);
  EXPECT_EQ(p->board()->size(), QSizeF(640, 480));
  // Layer 0 is the board and the picture is layer 1. Adding the picture is an undoable step, so
  // undo leaves just the board.
  EXPECT_EQ(p->curLayerIndexNt().value(), 1);
  EXPECT_TRUE(p->undoAbleNt->value());
  EXPECT_TRUE(p->isNew);
  EXPECT_TRUE(p->projectInfo.projectName.startsWith("Project-"));
  runTask(p->undo());
  EXPECT_EQ(p->layers().size(), 1u);
  EXPECT_EQ(p->curLayerIndexNt().value(), 0);
}

TEST_F(Operate, PicturesLargerThan4096AreScaledDownToFit) {
  auto p = runTask(createProjectWithImage(solid(8192, 512, Qt::red)));
  EXPECT_EQ(p->board()->size(), QSizeF(4096, 256));
  runTask(addImageToProject(openProject(), solid(100, 5000, Qt::blue)));
  // The scale is 4096 / 5000 = 0.8192, which makes the width 81.92; the fraction is dropped.
  EXPECT_EQ(p->layers()[2]->size(), QSizeF(81, 4096));
  runTask(addImageToProject(openProject(), solid(4096, 16, Qt::blue)));  // at the limit: untouched
  EXPECT_EQ(p->layers()[3]->size(), QSizeF(4096, 16));
}

TEST_F(Operate, AddingNeedsAnOpenProject) {
  // No project has been created yet in this test, so the call has to throw and not add a layer.
  EXPECT_THROW(runTask(addImageToProject(openProject(), solid(10, 10, Qt::red))), std::logic_error);
  EXPECT_THROW(runTask(addColorToProject(openProject(), Qt::red)), std::logic_error);
  onChangeWindowSize();  // nothing open: nothing happens
  runTask(createEmptyProject());
  runTask(addColorToProject(openProject(), Qt::red));
  EXPECT_EQ(openProject()->layers().size(), 2u);
  EXPECT_EQ(openProject()->layers()[1]->size(), QSizeF(2048, 2048));
  openProject()->setDrawBoardDisplaySize(QSizeF(100, 100));
  ASSERT_EQ(openProject()->displaySize(), QSizeF(100, 100));
  onChangeWindowSize();
  // A window change resets the display size to zero, discarding the 100 by 100 set above.
  EXPECT_EQ(openProject()->displaySize(), QSizeF(0, 0));
}

TEST_F(Operate, ANewProjectReplacedBeforeItsFirstSaveLeavesNoFolder) {
  runTask(createProjectWithImage(solid(64, 64, Qt::red)));
  // The path is taken now because openProject returns the new project after the replacement.
  const QString first = openProject()->projectInfo.path;
  settle();
  runTask(createEmptyProject());
  settle();
  EXPECT_FALSE(QFileInfo::exists(first));
  const QString second = openProject()->projectInfo.path;
  // Saving is the only difference from the first project, and it decides whether the folder is
  // kept.
  runTask(openProject()->saveToProjectFile());
  runTask(createEmptyProject());
  EXPECT_TRUE(QFileInfo::exists(second + "/main"));  // a saved one stays
}

TEST_F(Operate, AFailedOpenLeavesThePreviousProjectOpen) {
  auto previous = runTask(createProjectWithImage(solid(64, 64, Qt::red)));
  QDir projects(projectsDir());
  projects.mkdir("Broken");
  QFile main(projects.filePath("Broken/main"));
  main.open(QIODevice::WriteOnly);
  // The length is given explicitly because the data consists of zero bytes; as a plain C string it
  // would count as empty.
  main.write("\x00\x00\x00", 3);
  main.close();
  EXPECT_THROW(runTask(createProjectWithFile(ProjectInfo(projects.filePath("Broken")))), std::runtime_error);
  EXPECT_EQ(openProject(), previous);
  // The layers must still be attached to their own board after the failed open.
  EXPECT_EQ(previous->layers()[1]->board(), previous->layers()[0]);
  // The previous project still finds its own folder.
  auto layer = previous->addImageLayer(solid(8, 8, Qt::blue));
  // The layer's file is written asynchronously, so the test waits for it.
  runTask(layer->waitFileWritten());
  EXPECT_TRUE(layer->fileFullPath().startsWith(previous->pixelFolder->path()));
}

TEST_F(Operate, APictureThatFailedToDecodeChangesNothing) {
  auto previous = runTask(createProjectWithImage(solid(64, 64, Qt::red)));
  // The listing is taken before the failing calls, so comparing it at the end also reveals an
  // empty folder left behind.
  const QStringList folders = QDir(projectsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_THROW(runTask(createProjectWithImage(QImage())), std::logic_error);
  EXPECT_THROW(runTask(addImageToProject(openProject(), QImage())), std::logic_error);
  EXPECT_EQ(openProject(), previous);
  EXPECT_EQ(previous->layers().size(), 2u);
  EXPECT_EQ(QDir(projectsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders);
}
