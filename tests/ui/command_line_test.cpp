/*
 * Opens a damaged, a missing and a good picture as the command line would, in two languages, and
 * checks the route, the open project and the dialog after each.
 */
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include <QFile>

#include "editor_env.h"
#include "texts/s.h"
#include "ui/common/pickers.h"
#include "ui/layer_images/layer_images.h"
#include "ui/navigator.h"
#include "ui/routes.h"

class CommandLineTest : public EditorEnv {};

// A picture that opens becomes a project in the editor; one that does not says which file and why, and the
// start page stays.
TEST_F(CommandLineTest, APictureOpensInTheEditorOrSaysWhyNot) {
  // Both routes must be registered before a Navigator is built, since it starts on "test-start"
  // and a picture that opens leads to the editor.
  registerLayerImagesRoute();
  Navigator::registerRoute("test-start", [] { return new QWidget; });
  QByteArray head;
  {
    QFile f(photoPath("coffee.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first 300 bytes keep the PNG signature, so the copy still begins like a picture but ends
    // early.
    head = f.read(300);
  }
  const QString cut = tmp_.filePath("truncated.png");
  {
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(head);
  }
  struct Case {
    QString path;
    PictureFailure failure;
  };
  const Case cases[] = {{cut, PictureFailure::damaged},
                        {tmp_.filePath("nowhere.jpg"), PictureFailure::missing},
                        {photoPath("coffee.png"), PictureFailure::none}};
  // Completed up front, so waiting on it cannot hold up the opening.
  Completion<> folders;
  folders.complete();
  for (const char* language : {"zh_CN", "en"}) {
    S::load(language);
    for (const Case& c : cases) {
      // Drops the project of the previous round, so the check for an open project below can only
      // be met by this one.
      setOpenProject(nullptr);
      Navigator nav("test-start");
      nav.resize(1000, 760);
      nav.show();
      runTask(openPictureFromCommandLine(&nav, c.path, folders));
      if (c.failure == PictureFailure::none) {
        EXPECT_EQ(nav.currentRoute(), Routes::layerImages) << c.path.toStdString();
        ASSERT_NE(openProject(), nullptr);
        EXPECT_EQ(openProject()->layers().size(), 2u);
        EXPECT_FALSE(EZDialog::isOpen());
        continue;
      }
      EXPECT_EQ(nav.currentRoute(), "test-start") << c.path.toStdString();
      ASSERT_TRUE(EZDialog::isOpen()) << c.path.toStdString();
      const QString told = EZDialog::currentParams()->message;
      EXPECT_EQ(told, pictureFailureText(c.path, c.failure));
      // The comparison above uses the same text function, so it would pass even if the text left
      // out the file name.
      EXPECT_TRUE(told.contains(QFileInfo(c.path).fileName())) << told.toStdString();
      // The dialog is global and would otherwise still be open in the next round.
      runTask(EZDialog::dismiss());
    }
  }
}
