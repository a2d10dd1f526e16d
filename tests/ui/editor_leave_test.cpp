// Leaving the editor of a saved project, by every way out: what stays in its folder, and its lock.

#include <QtTest/qtestkeyboard.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QThreadPool>

#include "draw_engine/layer/layer_image.h"
#include "draw_engine/project/project.h"
#include "editor_env.h"
#include "editor_page.h"
#include "storage/project_info.h"
#include "storage/project_lock.h"
#include "ui/layer_images/layer_images.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/routes.h"

namespace {

class EditorLeaveTest : public EditorEnv {
 protected:
  // Lets the background file work finish.
  static void settleFiles() { QThreadPool::globalInstance()->waitForDone(); }
};

TEST_F(EditorLeaveTest, EveryWayOutLeavesOnlyTheFilesMainNamesAndLetsGoOfTheLock) {
  QApplication::setQuitOnLastWindowClosed(false);
  enum class Way { controlQ, windowClose, home };
  struct Case {
    const char* name;
    Way way;
  };
  for (const Case c :
       {Case{"Ctrl+Q", Way::controlQ}, Case{"window closed", Way::windowClose}, Case{"Home", Way::home}}) {
    SCOPED_TRACE(c.name);
    // A saved project, opened again as from the project list.
    {
      auto made = projectWith({Qt::red});
      runTask(made->saveNewAs(c.name, false));
      setOpenProject(nullptr);
    }
    settleFiles();
    const QString dir = QDir(appProjectPath()).filePath(c.name);
    auto project = runTask(ProjectSave::loadFromProjectFile(ProjectInfo(dir)));
    setOpenProject(project);
    MyApp app;
    ASSERT_NO_FATAL_FAILURE(showEditorIn(app));

    // A filter applied: the picture it replaced stays on disk for undo while the editor is open.
    auto image = std::dynamic_pointer_cast<LayerImage>(project->layers()[1]);
    ASSERT_TRUE(project->replaceLayer(1, image->cloneWithImage(solid(200, 150, Qt::blue)), ProjectOpt::operateLayer));
    image.reset();
    settle(*project);
    EXPECT_TRUE(ProjectLock::isHeld(dir));

    switch (c.way) {
      case Way::controlQ:
        qt_handleKeyEvent(app.windowHandle(), QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "q");
        qt_handleKeyEvent(app.windowHandle(), QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, "q");
        ASSERT_TRUE(waitUntil([&] { return !app.isVisible(); }, 30000));
        break;
      case Way::windowClose:
        app.windowHandle()->close();
        ASSERT_TRUE(waitUntil([&] { return !app.isVisible(); }, 30000));
        break;
      case Way::home: {
        auto* page = dynamic_cast<LayerImages*>(app.navigator()->currentPage());
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(page->topBar()->homeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return app.navigator()->currentRoute() == Routes::home; }, 30000));
        // The editor gone, another window may open the project.
        EXPECT_TRUE(waitUntil([&] { return !ProjectLock::isHeld(dir); }));
        break;
      }
    }
    const auto named = pixelFilesNamedByMain(dir);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->size(), 1);
    const QStringList files = QDir(dir + "/LayerImage").entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), *named);
    project.reset();
    setOpenProject(nullptr);
    settleFiles();
  }
  QApplication::setQuitOnLastWindowClosed(true);
}

}  // namespace
