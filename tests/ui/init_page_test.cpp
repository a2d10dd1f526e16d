/*
 * Drives the home page through a real Navigator with mouse and key events, against project folders
 * made on disk for each test. HomeTest gives the helpers: makeProject saves a folder with a chosen
 * name and time, openProjectsTab shows the list, and chooseOnCard picks from a card's menu. Tests
 * then compare what the list holds, which cards are shown, which dialog is open and what the
 * folders contain. Much of the page's work ends after the click returns, so results are mostly
 * awaited with waitUntil. Projects have to exist before the tab is opened, since that is when the
 * list is read.
 */
#include "ui/initpage/init_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <string>

#include "dialog_driver.h"
#include "draw_engine/project/project.h"
#include "kesta/image_encode.h"
#include "page_env.h"
#include "qt_print.h"
#include "read_only_dir.h"
#include "storage/project_lock.h"
#include "texts/s.h"
#include "ui/common/app_theme.h"
#include "ui/common/bottom_bar_icon_button.h"
#include "ui/common/pickers.h"
#include "ui/common/round_button.h"
#include "ui/common/square_button.h"
#include "ui/common/square_button_grid.h"
#include "ui/common/square_button_list.h"
#include "ui/initpage/project_list.h"
#include "ui/navigator.h"
#include "ui/routes.h"
#include "ui/save_confirm.h"

namespace {

class HomeTest : public EditorEnv {
 protected:
  void SetUp() override {
    // The base environment comes first, as the pages are prepared on top of it; TearDown goes the
    // other way round.
    EditorEnv::SetUp();
    prepareHomePages();
  }
  void TearDown() override {
    // The window and its pages go before the environment they use is torn down.
    nav_.reset();
    // The chosen tab is shared state that outlives the window; without this the next test could
    // open on the projects tab.
    pageTypeNt().set(InitPageType::home);
    EditorEnv::TearDown();
  }

  // The page belongs to the navigator, so the pointer is good only as long as nav_ and the page
  // live. A second call replaces the navigator and with it the earlier page. The result is null
  // when the current page is not an InitPage.
  InitPage* openHome() {
    nav_ = std::make_unique<Navigator>(Routes::home);
    nav_->resize(900, 1000);
    nav_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(nav_.get()));
    return dynamic_cast<InitPage*>(nav_->currentPage());
  }

  // A saved project named `name` whose board is `side` wide, changed at `when` (seconds after a fixed start).
  QString makeProject(const QString& name, int side, int when) {
    runTask(createProjectWithImage(solid(side, side, Qt::green)));
    settle(*openProject());
    runTask(openProject()->saveToProjectFile());
    // Read before the project is closed on the next line, as the path comes from the open project.
    // The folder is renamed only after closing.
    const QString from = openProject()->projectInfo.path;
    setOpenProject(nullptr);
    const QString to = QDir(appProjectPath()).filePath(name);
    EXPECT_TRUE(QDir().rename(from, to));
    // Last, because writing into the folder sets its time to now and would undo the chosen order.
    touch(to, when);
    return to;
  }
  static void touch(const QString& path, int when) {
    const timespec t{1700000000 + when, 0};
    // Access and modification time are set to the same second. A larger `when` is therefore a
    // newer project: 30 comes before 20 in the list.
    const timespec times[2] = {t, t};
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
  }
  // The names the list holds, whether or not a card exists for them; cardNames gives only those
  // that have a card now.
  static QStringList names(const ProjectList& list) {
    QStringList out;
    for (const ProjectInfo& p : list.projectInfoList()) out << p.projectName;
    return out;
  }
  static QStringList cardNames(const ProjectList& list) {
    QStringList out;
    for (ProjectView* v : list.cards()) out << v->info().projectName;
    return out;
  }
  ProjectList* openProjectsTab() {
    InitPage* home = openHome();
    QTest::mouseClick(home->projectTab(), Qt::LeftButton);
    // The page has no list until the tab's content has been made, so the click alone isn't enough.
    EXPECT_TRUE(waitUntil([&] { return home->projectList() != nullptr; }));
    return home->projectList();
  }
  // Opens the card's menu and chooses the entry.
  static void chooseOnCard(ProjectList& list, const QString& name, const QString& entry) {
    for (ProjectView* v : list.cards()) {
      // Goes by the project name among the existing cards only, so a project far out of view has
      // to be scrolled to first.
      if (v->info().projectName != name) continue;
      QTest::mouseClick(v->menuButton(), Qt::LeftButton);
      // ASSERT returns from this helper only, not from the calling test, which goes on after a
      // failure here.
      ASSERT_TRUE(waitUntil([&] { return v->menu()->menu() != nullptr; }));
      ASSERT_TRUE(choose(v->menu()->menu(), entry));
      return;
    }
    FAIL() << "no card " << name.toStdString();
  }
  // The whole content of the project's main file, for telling whether a project was changed or
  // copied. A file that can't be opened gives an empty array.
  static QByteArray mainOf(const QString& dir) {
    QFile f(dir + "/main");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

  std::unique_ptr<Navigator> nav_;
};

TEST_F(HomeTest, FirstPageOffersTheWaysToStart) {
  InitPage* home = openHome();
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(nav_->currentRoute(), Routes::home);
  ASSERT_NE(home->mainArea(), nullptr);
  const auto creating = home->mainArea()->creating()->views();
  ASSERT_EQ(creating.size(), 3u);
  EXPECT_EQ(creating[0]->data().label, "Edit photo");
  EXPECT_EQ(creating[1]->data().label, "New project");
  EXPECT_EQ(creating[2]->data().label, "batch cutout");

  // New project: an empty 2048 × 2048 board in the editor
  QTest::mouseClick(creating[1], Qt::LeftButton);
  // The editor opens after the click has returned, so the route is awaited before the open project
  // is read.
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }));
  ASSERT_NE(openProject(), nullptr);
  EXPECT_EQ(openProject()->board()->size(), QSizeF(2048, 2048));
  EXPECT_EQ(openProject()->layers().size(), 1u);
}

TEST_F(HomeTest, PickedPictureOpensInTheEditorAndACancelChangesNothing) {
  InitPage* home = openHome();
  // cancelled: nothing opens, no overlay stays, nothing is said
  ImagePicker::setInstance(std::make_unique<FixedImagePicker>(QString()));
  QTest::mouseClick(home->addButton(), Qt::LeftButton);
  // Lets the click's work start. Right after the click the overlay may not be up yet, and the wait
  // below would be met too early.
  drainEvents();
  EXPECT_TRUE(waitUntil([] { return !LoadingOverlay::isShown(); }));
  EXPECT_FALSE(EZDialog::isOpen());
  EXPECT_EQ(nav_->currentRoute(), Routes::home);
  // a file that is not a picture: nothing opens, and the user is told which file and why, in their language
  const QString notes = tmp_.filePath("notes.png");
  ASSERT_TRUE(writeBytes(notes, "not a picture"));
  for (const char* lang : {"en", "zh_CN"}) {
    S::load(QString::fromLatin1(lang));
    // Set anew for each language, so every pass has a picker that returns the damaged file.
    ImagePicker::setInstance(std::make_unique<FixedImagePicker>(notes));
    QTest::mouseClick(home->mainArea()->creating()->views()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); })) << lang;
    EXPECT_EQ(EZDialog::currentParams()->message, pictureFailureText(notes, PictureFailure::damaged)) << lang;
    EXPECT_FALSE(LoadingOverlay::isShown());
    // Closes the dialog, so that the next pass waits for its own dialog and not for this one.
    answerDialog(true);
    EXPECT_EQ(nav_->currentRoute(), Routes::home);
    EXPECT_EQ(openProject(), nullptr);
  }
  // The sentence expected below is English, so the language must be set back after the Chinese
  // pass.
  S::load("en");
  EXPECT_EQ(pictureFailureText(notes, PictureFailure::damaged),
            "Could not open \"notes.png\": the picture is damaged or incomplete.");
  // the add button and the Edit photo tile do the same, with a WEBP as with a PNG
  const QImage coffee = QImage(photoPath("coffee.png")).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  const QString webp = tmp_.filePath("coffee.webp");
  ASSERT_TRUE(writeBytes(webp, imageEncodeSync(coffee, ExportImageFormat::WEBP, 90)));
  // Way 0 is the add button with the PNG, way 1 the tile with the PNG, way 2 the tile with the
  // WEBP.
  for (int way = 0; way < 3; ++way) {
    ImagePicker::setInstance(std::make_unique<FixedImagePicker>(way == 2 ? webp : photoPath("coffee.png")));
    if (way == 0) {
      QTest::mouseClick(home->addButton(), Qt::LeftButton);
    } else {
      QTest::mouseClick(home->mainArea()->creating()->views()[0], Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }, 30000));
    EXPECT_FALSE(LoadingOverlay::isShown());
    // The board takes the picture's size, also for the lossy WEBP, whose pixels may differ but not
    // its dimensions.
    EXPECT_EQ(openProject()->board()->size(), QSizeF(coffee.size()));
    nav_->pop();
    setOpenProject(nullptr);
    // Fetched again after returning from the editor, so that the next pass clicks on the page now
    // shown.
    home = dynamic_cast<InitPage*>(nav_->currentPage());
    ASSERT_NE(home, nullptr);
  }
}

TEST_F(HomeTest, DrawerEntriesRateContactShareAndOpenAbout) {
  // Stands in for the system's opener and records the links, so no browser or mail program is
  // started.
  RecordingUrlOpener urls(true);
  // Emptied first, so that the text found later can only come from the share entry.
  QApplication::clipboard()->clear();
  InitPage* home = openHome();
  // Opens the drawer anew for every entry, because choosing one closes it. Entries that are not
  // tool buttons are skipped.
  auto press = [&](const QString& title) {
    QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
    EXPECT_TRUE(home->drawer()->isVisible());
    EXPECT_EQ(home->drawer()->width(), home->width());
    for (QWidget* w : home->drawer()->entries()) {
      auto* b = dynamic_cast<QToolButton*>(w);
      if (b && b->text() == title) {
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(home->drawer()->isVisible());
        return;
      }
    }
    ADD_FAILURE() << "no drawer entry " << qPrintable(title);
  };
  press("Rate Tenvo");
  press("Contact Us");
  // The order of the two recorded links is the order of the presses, so index 0 is the rating page
  // and 1 the mail.
  ASSERT_TRUE(waitUntil([&] { return urls.opened.size() == 2; }));
  EXPECT_EQ(urls.opened[0].host(), "play.google.com");
  EXPECT_EQ(urls.opened[1].scheme(), "mailto");
  press("Share Tenvo");
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("https://www.tenvoapp.com"));
  press("About Tenvo");
  EXPECT_EQ(nav_->currentRoute(), Routes::about);
  EXPECT_FALSE(EZDialog::isOpen());
}

// The open drawer has the keyboard: Tab walks its entries only, Space acts on none of the tiles behind it, and
// Escape closes it.
TEST_F(HomeTest, TheOpenDrawerKeepsTheKeyboardAndEscapeClosesIt) {
  AppTheme::apply(*qApp);
  InitPage* home = openHome();
  nav_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  auto picker = std::make_unique<FixedImagePicker>(QString());
  // The picker is handed over on the next line; the plain pointer is kept to read its count of
  // requests and is valid only while that picker stays installed.
  FixedImagePicker* asked = picker.get();
  ImagePicker::setInstance(std::move(picker));
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : nav_.get(), k, mods);
  };
  // the keyboard is on the Edit photo tile when the drawer is opened with the mouse
  key(Qt::Key_Tab);
  QWidget* tile = home->mainArea()->creating()->views()[0];
  // Focus is given with the Tab reason, as if the user had walked there, so the tile counts as
  // chosen by keyboard.
  tile->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tile->hasFocus());
  QTest::mouseClick(home->settingsButton(), Qt::LeftButton);
  HomeDrawer* drawer = home->drawer();
  ASSERT_TRUE(drawer->isVisible());
  // Goes to whatever has the focus now; if that were still the tile, the picker would be asked and
  // picks would become 1.
  key(Qt::Key_Space);
  drainEvents();
  EXPECT_EQ(asked->picks, 0) << "Space reached the tile behind the drawer";
  const int entries = int(drawer->entries().size());
  // Every third key goes back, so both directions are tried. With five entries that is 11 keys, 8
  // forward and 3 back; the focus then passes the ends of the list, where it could escape.
  for (int i = 0; i < 2 * entries + 1; ++i) {
    key(i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(drawer->isAncestorOf(focused)) << "Tab left the drawer for " << focused->metaObject()->className();
  }
  key(Qt::Key_Escape);
  EXPECT_FALSE(drawer->isVisible());
  // Escape must stop at the drawer: the page below stays where it is.
  EXPECT_EQ(nav_->currentRoute(), Routes::home);
  // the keyboard is back where it was
  EXPECT_EQ(QApplication::focusWidget(), tile);
  EXPECT_EQ(asked->picks, 0);
}

// Escape leaves the pages that their back button leaves.
TEST_F(HomeTest, EscapeGoesBackFromTheAboutAndBatchPages) {
  openHome();
  nav_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  // Each route starts from home again, because the wait at the end of the pass is for the home
  // route.
  for (const QString& route : {Routes::about, Routes::batch}) {
    nav_->push(route);
    ASSERT_EQ(nav_->currentRoute(), route);
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : nav_.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::home; })) << route.toStdString();
  }
}

// A card by keyboard alone: Tab reaches the card and its menu; the menu's entries are chosen with the arrows and
// Enter, and Enter on the card opens the project.
TEST_F(HomeTest, ACardAndItsMenuWorkFromTheKeyboard) {
  AppTheme::apply(*qApp);
  makeProject("a", 64, 10);
  ProjectList* list = openProjectsTab();
  nav_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(nav_.get()));
  ASSERT_EQ(list->cards().size(), 1u);
  ProjectView* card = list->cards().front();
  auto key = [&](QWidget* to, Qt::Key k) {
    QTest::keyClick(to, k);
    // Lets the work started by a key run before the next key or check.
    drainEvents();
  };
  // Tab stops at the card and at its menu
  std::set<QWidget*> reached;
  // Walks far enough to go round the window's few stops and collects where the focus lands. Only
  // membership is checked, so the order of the stops is free.
  for (int i = 0; i < 30; ++i) {
    QWidget* f = QApplication::focusWidget();
    key(f ? f : nav_.get(), Qt::Key_Tab);
    reached.insert(QApplication::focusWidget());
  }
  EXPECT_TRUE(reached.count(card));
  EXPECT_TRUE(reached.count(card->menu()));
  // the menu: Copy is the second entry
  card->menu()->setFocus(Qt::TabFocusReason);
  key(card->menu(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return card->menu()->menu() && card->menu()->menu()->isVisible(); }));
  QMenu* menu = card->menu()->menu();
  key(menu, Qt::Key_Down);
  // The first Down may land on the first entry or, if that was active already, on the second. A
  // second Down is sent only in the first case.
  if (menu->activeAction() != menu->actions().at(1)) key(menu, Qt::Key_Down);
  ASSERT_NE(menu->activeAction(), nullptr);
  EXPECT_EQ(menu->activeAction()->text(), S::current().Copy);
  key(menu, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == 2; }));
  // The copy stands before its source, which leaves "a" as the last card for the step below.
  EXPECT_EQ(names(*list), (QStringList{"a-copy", "a"}));
  // Enter on a card opens its project
  ProjectView* opened = list->cards().back();
  // The last card is the original "a", as the name checked at the end confirms.
  opened->setFocus(Qt::TabFocusReason);
  key(opened, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }, 20000));
  EXPECT_EQ(openProject()->projectInfo.projectName, "a");
}

TEST_F(HomeTest, ProjectListShowsValidProjectsNewestFirst) {
  makeProject("older", 64, 10);
  makeProject("newest", 64, 30);
  makeProject("middle", 64, 20);
  const QString noThumb = makeProject("nothumb", 64, 40);
  QFile::remove(noThumb + "/thumb");
  const QString noMain = makeProject("nomain", 64, 50);
  QFile::remove(noMain + "/main");
  // Removing a file changes the folder's time, so it is set again. With 40 and 50 these two would
  // head the list if they were taken as valid.
  touch(noThumb, 40);
  touch(noMain, 50);

  ProjectList* list = openProjectsTab();
  ASSERT_NE(list, nullptr);
  // The folders without a thumb or main file are left out, and the rest go by time: 30, 20, 10.
  EXPECT_EQ(cardNames(*list), (QStringList{"newest", "middle", "older"}));
  // thumbnails come after the list is shown
  EXPECT_TRUE(waitUntil([&] {
    // Loading goes on in the background, so this is asked again until every card has its picture.
    for (ProjectView* v : list->cards())
      if (!v->hasThumbnail()) return false;
    return true;
  }));
  // The date comes from the folder's time that touch set, 30 seconds after the fixed start.
  EXPECT_EQ(list->cards()[0]->info().modifiedDate(), "2023/11/14");

  // a project saved for the first time comes first without a new read
  const QString fresh = makeProject("fresh", 64, 5);
  ProjectInfo::createdNotifiy(ProjectInfo(fresh));
  // Its time, 5, is the oldest of all, so a sorted read would put it last. Being first shows that
  // the notice itself puts it there.
  EXPECT_EQ(cardNames(*list).first(), "fresh");
}

TEST_F(HomeTest, CopyTwiceThenDeleteAsksAndAwaits) {
  makeProject("a", 64, 10);
  makeProject("b", 64, 20);
  ProjectList* list = openProjectsTab();
  ASSERT_EQ(cardNames(*list), (QStringList{"b", "a"}));
  chooseOnCard(*list, "a", S::current().Copy);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == 3; }));
  EXPECT_FALSE(LoadingOverlay::isShown());
  chooseOnCard(*list, "a", S::current().Copy);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == 4; }));
  // Each copy stands right before "a", not at the top. The second gets "-2" because "a-copy" is
  // taken.
  EXPECT_EQ(names(*list), (QStringList{"b", "a-copy", "a-copy-2", "a"}));
  // A copy must hold the same main file, byte for byte.
  for (const QString n : {"a-copy", "a-copy-2"})
    EXPECT_EQ(mainOf(appProjectPath() + "/" + n), mainOf(appProjectPath() + "/a"));

  // delete asks; cancel keeps it
  chooseOnCard(*list, "a-copy", S::current().Delete);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().deleteProjectConfirm.arg("a-copy"));
  // False is the cancel answer, after which the folder must still be there.
  answerDialog(false);
  EXPECT_TRUE(QFileInfo::exists(appProjectPath() + "/a-copy"));
  chooseOnCard(*list, "a-copy", S::current().Delete);
  answerDialog(true);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == 3; }));
  EXPECT_FALSE(QFileInfo::exists(appProjectPath() + "/a-copy"));
  EXPECT_EQ(cardNames(*list), (QStringList{"b", "a-copy-2", "a"}));

  // a project that can't be deleted stays and says so
  ReadOnlyDir locked(appProjectPath() + "/b");
  // On file systems or for users where the lock has no effect, the deletion would succeed; the
  // rest is skipped, after the checks above have run.
  if (!locked.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  chooseOnCard(*list, "b", S::current().Delete);
  answerDialog(true);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().deleteProjectFailed);
  // The failed project keeps its place, so the list must not drop a card before the deletion has
  // worked.
  EXPECT_EQ(names(*list).first(), "b");
}

// Whether some pixel of the view is drawn in a strong red (the icon and text, not a tinted hover).
bool drawsRed(QWidget* w) {
  // RGB32 has no alpha, so each pixel is compared as it appears on screen.
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // All three limits are needed: (220, 50, 50) counts, while a pale (250, 220, 220) fails on
      // green and blue.
      if (c.red() > 180 && c.green() < 110 && c.blue() < 110) return true;
    }
  }
  return false;
}

TEST_F(HomeTest, CardMenuHasTallEntriesAndARedDelete) {
  makeProject("a", 64, 10);
  ProjectList* list = openProjectsTab();
  ASSERT_EQ(list->cards().size(), 1u);
  ProjectView* v = list->cards().front();
  QTest::mouseClick(v->menuButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return v->menu()->menu() && v->menu()->menu()->isVisible(); }));
  QMenu* menu = v->menu()->menu();
  const QStringList labels{S::current().Rename, S::current().Copy, S::current().Delete};
  ASSERT_EQ(menu->actions().size(), 3);
  QWidget* deleteRow = nullptr;
  for (int i = 0; i < 3; ++i) {
    QAction* a = menu->actions()[i];
    SCOPED_TRACE(a->text().toStdString());
    EXPECT_EQ(a->text(), labels[i]);
    EXPECT_EQ(menu->actionGeometry(a).height(), 48);
    // childAt gives the innermost widget, such as a label inside the row; the loop then climbs to
    // the one directly under the menu, or to null if there is none.
    auto* row = menu->childAt(menu->actionGeometry(a).center());
    while (row && row->parentWidget() != menu) row = row->parentWidget();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(drawsRed(row), i == 2);
    // Overwritten in each pass, so after the loop it holds the last row, Delete, for the click
    // below.
    deleteRow = row;
  }
  // a click on the red entry is the delete
  QTest::mouseClick(deleteRow, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().deleteProjectConfirm.arg("a"));
  // The menu is gone after a choice, so `menu` and `deleteRow` must not be used from here on.
  EXPECT_TRUE(waitUntil([&] { return !v->menu()->menu(); }));
  answerDialog(false);
}

TEST_F(HomeTest, RenameOntoATakenNameAsksThenReplaces) {
  const QString a = makeProject("a", 64, 10);
  const QString b = makeProject("b", 96, 20);
  // Read before any rename, since the folder "a" no longer exists when the content is compared at
  // the end.
  const QByteArray aMain = mainOf(a);
  ProjectList* list = openProjectsTab();

  // Takes the rename up to the press of save. A question about replacing is left open for the
  // caller to answer. A name that is refused ends with Escape and changes nothing.
  const auto rename = [&](const QString& from, const QString& to) {
    chooseOnCard(*list, from, S::current().Rename);
    ASSERT_TRUE(waitUntil([] { return shownNameDialog() != nullptr; }));
    GetProjectNameDialog* d = shownNameDialog();
    // The field may already hold the present name; without clearing, the typed text would be added
    // to it.
    d->nameField()->clear();
    QTest::keyClicks(d->nameField(), to);
    if (d->nameState() == FileNameState::invaild) {
      // Refusal shows as a save button with no action, so there is nothing to click and the dialog
      // is left with Escape.
      EXPECT_FALSE(d->saveButton()->data().onPressed);
      QTest::keyClick(d, Qt::Key_Escape);
      return;
    }
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  };
  // separators are refused by the name check
  rename("a", "x/y");
  ASSERT_TRUE(waitUntil([] { return shownNameDialog() == nullptr; }));
  EXPECT_EQ(names(*list), (QStringList{"b", "a"}));

  // onto b, declined
  rename("a", "b");
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().replaceProjectConfirm.arg("b"));
  answerDialog(false);
  EXPECT_EQ(mainOf(b).size() > 0, true);
  EXPECT_TRUE(QFileInfo::exists(a));
  // A declined replacement leaves both folders and the order of the list as they were.
  EXPECT_EQ(names(*list), (QStringList{"b", "a"}));

  // onto b, accepted: a's content under b's name, one card left
  rename("a", "b");
  answerDialog(true);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == 1; }));
  EXPECT_EQ(names(*list), QStringList{"b"});
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_EQ(mainOf(b), aMain);
  // Exactly one folder may remain, so a leftover of the replaced project or a temporary folder
  // would fail here.
  EXPECT_EQ(QDir(appProjectPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"b"});
}

// A project folder removed behind the list: copying or renaming it fails and the user reads why.
TEST_F(HomeTest, CopyAndRenameFailuresGiveTheReason) {
  const QString a = makeProject("a", 64, 10);
  ProjectList* list = openProjectsTab();
  // After the list has been read, so it still shows a card whose folder is gone.
  ASSERT_TRUE(QDir(a).removeRecursively());
  chooseOnCard(*list, "a", S::current().Copy);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  const QString copyMessage = EZDialog::currentParams()->message;
  EXPECT_TRUE(copyMessage.startsWith(S::current().copyProjectFailed + "\n")) << copyMessage.toStdString();
  // The message is the headline, a line break and the reason; being longer than the first two
  // means that the reason is not empty.
  EXPECT_GT(copyMessage.size(), S::current().copyProjectFailed.size() + 1);
  answerDialog(true);

  chooseOnCard(*list, "a", S::current().Rename);
  ASSERT_TRUE(waitUntil([] { return shownNameDialog() != nullptr; }));
  GetProjectNameDialog* d = shownNameDialog();
  d->nameField()->clear();
  QTest::keyClicks(d->nameField(), "c");
  QTest::mouseClick(d->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
  const QString renameMessage = EZDialog::currentParams()->message;
  EXPECT_TRUE(renameMessage.startsWith(S::current().renameProjectFailed + "\n")) << renameMessage.toStdString();
  // The system's own text for a missing file, taken from strerror so that the check holds in
  // whatever language the system uses.
  EXPECT_TRUE(renameMessage.contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << renameMessage.toStdString();
  answerDialog(true);
}

TEST_F(HomeTest, OpeningAProjectAndADamagedOne) {
  makeProject("good", 80, 10);
  const QString bad = makeProject("bad", 64, 20);
  // The file is there, so the project is listed as valid; that it can't be read shows only on
  // opening.
  ASSERT_TRUE(writeBytes(bad + "/main", QByteArray(200, 'x')));
  // Set again after the write, so that "bad" stays the newest and is card 0.
  touch(bad, 20);
  ProjectList* list = openProjectsTab();
  ASSERT_EQ(cardNames(*list), (QStringList{"bad", "good"}));

  // said in the interface's language
  S::load(QStringLiteral("zh_CN"));
  // Clicks the middle of the thumbnail, which opens the project, and so keeps clear of the menu
  // button on the same card.
  QTest::mouseClick(list->cards()[0], Qt::LeftButton, {}, list->cards()[0]->thumbRect().center());
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }, 30000));
  EXPECT_EQ(EZDialog::currentParams()->message, QStringLiteral("无法打开该项目"));
  S::load(QStringLiteral("en"));
  EXPECT_FALSE(LoadingOverlay::isShown());
  EXPECT_EQ(nav_->currentRoute(), Routes::home);
  // Waits until the dialog is closed, so that the next click reaches the card and not the dialog.
  runTask(EZDialog::dismiss());

  QTest::mouseClick(list->cards()[1], Qt::LeftButton, {}, list->cards()[1]->thumbRect().center());
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }, 30000));
  EXPECT_FALSE(LoadingOverlay::isShown());
  EXPECT_EQ(openProject()->board()->size(), QSizeF(80, 80));
  // back home on the tab last chosen
  nav_->pop();
  auto* home = dynamic_cast<InitPage*>(nav_->currentPage());
  ASSERT_NE(home, nullptr);
  // The projects tab is shown again without a click, as the chosen tab is kept outside the page.
  EXPECT_NE(home->projectList(), nullptr);
}

// Not a test of its own: another window holding a project open, for the test below.
TEST(ProjectListOtherWindow, Holds) {
  const QString dir = qEnvironmentVariable("TENVO_HOLD_PROJECT");
  // In a normal run of all tests the variable is unset and this one is skipped at once, so it
  // doesn't wait for input.
  if (dir.isEmpty()) GTEST_SKIP() << "run by HomeTest.AProjectOpenInAnotherWindowIsMarkedRefusedAndOpenedAsACopy";
  const auto lock = ProjectLock::acquire(dir);
  // endl flushes; without that the line could stay in the buffer of the pipe while the other
  // process waits for it.
  std::cout << "> held" << std::endl;
  std::string line;
  // Blocks until a line arrives or the input is closed. The lock is held for that time and
  // released when the test ends.
  std::getline(std::cin, line);
}

TEST_F(HomeTest, AProjectOpenInAnotherWindowIsMarkedRefusedAndOpenedAsACopy) {
  const QString held = makeProject("held", 64, 20);
  makeProject("free", 64, 10);
  QProcess other;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TENVO_HOLD_PROJECT", held);
  other.setProcessEnvironment(env);
  // The same program is started again with only the holding test, so the lock belongs to a real
  // second process.
  other.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProjectListOtherWindow.Holds"});
  QByteArray out;
  while (!out.contains("> held") && other.waitForReadyRead(30000)) out += other.readAllStandardOutput();
  // Past this point the other process has the lock. Opening the list before that could show the
  // project without its mark.
  ASSERT_TRUE(out.contains("> held")) << out.toStdString();
  // Compared at the end to show that opening the copy left the held project unchanged.
  const QByteArray mainBefore = mainOf(held);

  ProjectList* list = openProjectsTab();
  ASSERT_EQ(cardNames(*list), (QStringList{"held", "free"}));
  EXPECT_TRUE(list->cards()[0]->openMark()->isVisible());
  EXPECT_EQ(list->cards()[0]->openMark()->text(), "Open");
  EXPECT_FALSE(list->cards()[1]->openMark()->isVisible());

  for (const QString& entry : {S::current().Rename, S::current().Copy, S::current().Delete}) {
    SCOPED_TRACE(entry.toStdString());
    chooseOnCard(*list, "held", entry);
    ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen(); }));
    EXPECT_EQ(EZDialog::currentParams()->message, "This project is open in another window");
    // The refusal comes before the name dialog, so the user is not asked for a name that can't be
    // used.
    EXPECT_EQ(shownNameDialog(), nullptr);
    runTask(EZDialog::dismiss());
  }
  EXPECT_EQ(names(*list), (QStringList{"held", "free"}));

  // Opening it offers a copy, in the interface's language.
  S::load(QStringLiteral("zh_CN"));
  QTest::mouseClick(list->cards()[0], Qt::LeftButton, {}, list->cards()[0]->thumbRect().center());
  // Waits for a dialog that has a confirm text, as it is an offer and not a plain message; the
  // text is dereferenced below.
  ASSERT_TRUE(waitUntil([] { return EZDialog::isOpen() && EZDialog::currentParams()->confirmText; }, 30000));
  EXPECT_EQ(EZDialog::currentParams()->message, QStringLiteral("该项目已在另一个窗口中打开"));
  EXPECT_EQ(*EZDialog::currentParams()->confirmText, QStringLiteral("只读打开"));
  S::load(QStringLiteral("en"));
  auto* confirm = EZDialog::currentCard()->findChild<QWidget*>("EZDialogConfirm");
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return nav_->currentRoute() == Routes::layerImages; }, 30000));
  ASSERT_NE(openProject(), nullptr);
  // The copy counts as a new project under its own name, apart from the folder that the other
  // process holds.
  EXPECT_TRUE(openProject()->isNew);
  EXPECT_EQ(openProject()->projectInfo.projectName, "held-copy");
  EXPECT_EQ(openProject()->board()->size(), QSizeF(64, 64));
  EXPECT_EQ(mainOf(held), mainBefore);

  // Ends the getline in the other process, which then lets go of the lock and exits.
  other.write("\n");
  EXPECT_TRUE(other.waitForFinished(20000));
  EXPECT_FALSE(ProjectLock::isHeld(held));
}

}  // namespace

// Many projects: cards only for the rows in view, made as they scroll in; a deletion far down moves only the
// cards after it; a card's mark follows the folder's lock without the list asking again.
TEST_F(HomeTest, ManyProjectsHaveCardsOnlyForTheRowsInView) {
  // The only project that is really made and saved; the other 399 link to its files, which saves
  // the time and space of creating them.
  const QString first = makeProject("p-0000", 32, 0);
  constexpr int kMany = 400;
  for (int i = 1; i < kMany; ++i) {
    // Padded to four digits, so 7 gives "p-0007".
    const QString to = QDir(appProjectPath()).filePath(QString("p-%1").arg(i, 4, 10, QChar('0')));
    // Makes the project's own folder along with the subfolder in it.
    QDir().mkpath(to + "/LayerImage");
    for (const QString& f : QDir(first).entryList(QDir::Files))
      ASSERT_EQ(::link(QFile::encodeName(first + "/" + f).constData(), QFile::encodeName(to + "/" + f).constData()), 0);
    // After the links, which change the folder's time. The number is also the age: "p-0399" is the
    // newest and "p-0000" the oldest.
    touch(to, i);
  }
  ProjectList* list = openProjectsTab();
  ASSERT_EQ(list->projectInfoList().size(), size_t(kMany));
  const size_t shown = list->cards().size();
  // 900 wide: five columns; 1000 high: a handful of rows and one either side
  EXPECT_GT(shown, 0u);
  // The bound is far below the 400 projects, so making a card for each would fail here.
  EXPECT_LE(shown, 40u);
  EXPECT_EQ(list->cards().front()->info().projectName, "p-0399");

  // scrolled to the end: the oldest projects' cards, and still no more than a screenful
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  // Lets the list make the cards for the new position before they are counted.
  QCoreApplication::processEvents();
  EXPECT_LE(list->cards().size(), 40u);
  EXPECT_EQ(list->cards().back()->info().projectName, "p-0000");
  ProjectView* last = list->cards().back();
  // A card may exist just outside the view, so its rectangle is mapped to the viewport to show
  // that the last one is visible.
  EXPECT_TRUE(list->viewport()->rect().intersects(QRect(last->mapTo(list->viewport(), QPoint(0, 0)), last->size())));

  // deleting a card in view: the list and the cards follow at once
  chooseOnCard(*list, "p-0001", S::current().Delete);
  answerDialog(true);
  ASSERT_TRUE(waitUntil([&] { return list->projectInfoList().size() == size_t(kMany - 1); }));
  EXPECT_FALSE(cardNames(*list).contains("p-0001"));
  // Still the last card, so removing the one before it moved the rest up and did not drop them.
  EXPECT_EQ(list->cards().back()->info().projectName, "p-0000");

  // another window opens a project in view: its mark shows
  ProjectView* card = nullptr;
  for (ProjectView* v : list->cards())
    if (v->info().projectName == "p-0000") card = v;
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->openMark()->isVisible());
  {
    // The lock lives only inside this block; its end releases it, which the check after the block
    // waits to see.
    const auto lock = ProjectLock::acquire(card->info().path);
    // The list is not told about the lock, so the card needs some time to notice it; hence the
    // wait of up to ten seconds.
    EXPECT_TRUE(waitUntil([&] { return card->openMark()->isVisible(); }, 10000));
  }
  EXPECT_TRUE(waitUntil([&] { return !card->openMark()->isVisible(); }, 10000));
}
