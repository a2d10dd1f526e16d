/*
 * The tests cover cleaning and checking project names, the dialog that asks for one, and the
 * save-with-confirmation flow on real project folders. A test that expects a dialog first queues
 * its clicks and typing with whenShown, then runs the save task, whose event loop delivers them.
 * The outcome is then read from the task's result, from the project object and from the disk.
 * Saves made to fail are instead started as a coroutine and left waiting, while the test works the
 * failure card from outside.
 */
#include "ui/save_confirm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "dialog_driver.h"
#include "document_env.h"
#include "draw_engine/layer/layer_image.h"
#include "qt_print.h"
#include "test_support.h"
#include "texts/s.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/round_button.h"

namespace {

// Runs `steps` on the dialog once it is on screen.
void whenShown(std::function<void(GetProjectNameDialog*)> steps) {
  // The zero timer fires only when an event loop runs, so this must be called before the task that
  // opens the dialog. The steps are captured by copy because the parameter is gone by then.
  QTimer::singleShot(0, [steps] {
    GetProjectNameDialog* d = shownNameDialog();
    if (!d) {
      ADD_FAILURE() << "no dialog";
      return;
    }
    steps(d);
  });
}

// The old text is cleared first, so the name is typed into an empty field; it arrives as key
// events, as from a user.
void typeName(GetProjectNameDialog* d, const QString& name) {
  d->nameField()->clear();
  QTest::keyClicks(d->nameField(), name);
}

void clickSave(GetProjectNameDialog* d) { QTest::mouseClick(d->saveButton(), Qt::LeftButton); }

class SaveConfirm : public DocumentEnv {
 protected:
  void SetUp() override {
    DocumentEnv::SetUp();
    // The tests compare literal English texts such as "Replace", so the language is fixed here.
    S::load("en");
  }
  void TearDown() override {
    // The dialog is reached through static calls and belongs to no single test, so one left open
    // is dismissed while the environment is still up.
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    DocumentEnv::TearDown();
  }
  // A saved project directory under `name`.
  void existing(const QString& name) {
    // Opening for writing creates the files, and the temporaries close them at once. Both stay
    // empty: enough for the name to be taken, with no content to load.
    QDir projects(projectsDir());
    projects.mkdir(name);
    QFile(projects.filePath(name + "/main")).open(QIODevice::WriteOnly);
    QFile(projects.filePath(name + "/thumb")).open(QIODevice::WriteOnly);
  }
};

}  // namespace

TEST(SanitizeFilename, CleansTheWayTheNameCheckExpects) {
  struct Case {
    QString in;
    QString out;
  };
  // The rows show the order of effects. Forbidden and control characters vanish, then dots and
  // spaces go from the end until neither is left, so "trail . ." becomes "trail". Device names
  // give an empty result in any case and even with an extension, while "console" merely begins
  // like one and stays.
  const Case cases[] = {
      {"Holiday", "Holiday"},
      {"a/b", "ab"},
      {"what?<>\\:*|\"", "what"},
      {QString("tab") + QChar(9) + QChar(0x85) + "x", "tabx"},
      {"notes.", "notes"},
      {"trail . .", "trail"},
      {"...", ""},
      {"CON", ""},
      {"lpt1.txt", ""},
      {"Com3", ""},
      {"console", "console"},
      {"..x", "..x"},
      {QString(300, 'a'), QString(255, 'a')},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeFilename(c.in), c.out) << c.in.toStdString();
}

TEST(SanitizeFilename, NameStates) {
  const QSet<QString> names{"Project-1", "Trip"};
  struct Case {
    QString text;
    FileNameState state;
  };
  // The second argument of the check is the project's present name, which is exempt from the
  // repeat state; the set holds the names already taken. The last row has only 100 characters, so
  // a limit counted in characters, such as the 255 above, would let it through.
  const Case cases[] = {
      {"Project-1", FileNameState::normal},  // the present name, though it exists
      {"Trip", FileNameState::repeat},
      {"trip", FileNameState::normal},  // the comparison is exact
      {"New one", FileNameState::normal},
      {"a/b", FileNameState::invaild},
      {"notes.", FileNameState::invaild},
      {"CON", FileNameState::invaild},
      {"...", FileNameState::invaild},
      {".draft", FileNameState::invaild},  // a leading dot: the program's own names
      {".deleting.holiday", FileNameState::invaild},
      {".scratch", FileNameState::invaild},
      {"a.draft", FileNameState::normal},
      {"", FileNameState::invaild},
      {QString(100, QChar(0x6F22)), FileNameState::invaild},  // 300 bytes of UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetProjectNameDialog::checkName(c.text, "Project-1", names), c.state) << c.text.toStdString();
}

TEST_F(SaveConfirm, TheDialogChecksTheNameAsItIsTyped) {
  existing("Trip");
  SaveAction answer = SaveAction::none;
  QString chosen;
  // The steps run in sequence on one dialog: invalid, taken, then free. This also shows that the
  // state line and button text are reset when the name becomes good again.
  whenShown([](GetProjectNameDialog* d) {
    EXPECT_EQ(d->nameField()->text(), "Mine");
    EXPECT_EQ(d->nameField()->maxLength(), 255);
    EXPECT_LE(d->card()->width(), 350);
    EXPECT_LE(d->card()->height(), 180);
    EXPECT_TRUE(d->saveButton()->isEnabled());
    EXPECT_EQ(d->saveButton()->text(), "Save");
    typeName(d, "a/b");
    EXPECT_EQ(d->nameState(), FileNameState::invaild);
    EXPECT_EQ(d->stateLine()->text(), "Illegal file name");
    EXPECT_FALSE(d->saveButton()->isEnabled());
    clickSave(d);  // disabled: nothing happens
    EXPECT_TRUE(d->isVisible());
    typeName(d, "Trip");
    EXPECT_EQ(d->stateLine()->text(), "Project already exists");
    EXPECT_EQ(d->saveButton()->text(), "Replace");
    EXPECT_TRUE(d->saveButton()->isEnabled());
    typeName(d, "Fresh");
    EXPECT_EQ(d->stateLine()->text(), "");
    clickSave(d);
  });
  // The answer comes back as the task's result, but the name only through the callback, so both
  // are checked.
  answer = runTask(showGetProjectNameDialog(
      nullptr, [&](QString name) { chosen = name; }, "Discard", "Mine", "Whether to save the work?"));
  EXPECT_EQ(answer, SaveAction::save);
  EXPECT_EQ(chosen, "Fresh");
}

TEST_F(SaveConfirm, EnterInTheNameFieldPressesSave) {
  existing("Trip");
  struct Case {
    const char* typed;
    Qt::Key key;
    SaveAction answer;  // none: the dialog stays
  };
  const Case cases[] = {
      {"Fresh", Qt::Key_Return, SaveAction::save},
      {"Trip", Qt::Key_Enter, SaveAction::save},
      {"a/b", Qt::Key_Return, SaveAction::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    QString chosen;
    bool stayed = false;
    whenShown([&](GetProjectNameDialog* d) {
      typeName(d, c.typed);
      QTest::keyClick(d->nameField(), c.key);
      // Lets whatever the key press queued take effect before the dialog is looked at.
      QCoreApplication::processEvents();
      stayed = d->isVisible() && d->result() == 0;
      // A dialog that stayed has to be closed by hand, or the task awaited below would never
      // finish.
      if (stayed) QTest::mouseClick(d->findChild<QWidget*>("GetProjectNameCancel"), Qt::LeftButton);
    });
    const SaveAction answer = runTask(showGetProjectNameDialog(
        nullptr, [&](QString name) { chosen = name; }, "Discard", "Mine", "Whether to save the work?"));
    if (c.answer == SaveAction::none) {
      EXPECT_TRUE(stayed);
      // This answer comes from the cancel click in the steps, not from the Enter key.
      EXPECT_EQ(answer, SaveAction::discard);
    } else {
      EXPECT_FALSE(stayed);
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(chosen, c.typed);
    }
  }
}

TEST_F(SaveConfirm, SavingANewProjectAsksItsNameAndListsIt) {
  auto p = Project::create();
  p->addImageLayer(solid(300, 200, Qt::red));
  whenShown([](GetProjectNameDialog* d) {
    typeName(d, "Holiday");
    clickSave(d);
  });
  std::optional<ProjectInfo> created;
  {
    // The listener is held for the save alone, and it copies the notifier's value at the moment of
    // the call.
    const ListenerHandle listening =
        ProjectInfo::createdNt().addListener([&] { created = ProjectInfo::createdNt().value(); });
    EXPECT_TRUE(runTask(saveProjectWithConfirm(*p, nullptr)));
  }
  ASSERT_TRUE(created);
  EXPECT_EQ(created->projectName, "Holiday");
  EXPECT_FALSE(p->isNew);
  // The project and the announcement must agree on the final folder, since the layer check at the
  // end relies on that path.
  EXPECT_EQ(p->projectInfo.path, created->path);
  const auto list = getAppProjectList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].projectName, "Holiday");
  // The project keeps working in its renamed folder.
  auto layer = p->addImageLayer(solid(10, 10, Qt::blue));
  // The file is written asynchronously, so the write is awaited before its location is checked.
  runTask(layer->waitFileWritten());
  EXPECT_TRUE(layer->fileFullPath().startsWith(created->path));
}

TEST_F(SaveConfirm, ClosingTheDialogWritesNothingAndStays) {
  auto p = Project::create();
  p->addImageLayer(solid(30, 20, Qt::red));
  settle();
  whenShown([](GetProjectNameDialog* d) {
    // The card sits in the middle of a dialog that covers the whole window, so a point two pixels
    // from the corner misses it.
    QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(2, 2));  // outside the card
  });
  // False tells the caller to stay on the page.
  EXPECT_FALSE(runTask(saveProjectWithConfirm(*p, nullptr)));
  // The work stays in the scratch folder; the projects folder holds nothing of it.
  EXPECT_FALSE(QFileInfo::exists(p->projectInfo.path));
  EXPECT_TRUE(QFileInfo(p->pixelFolder->path()).isDir());
  EXPECT_TRUE(p->isNew);
}

TEST_F(SaveConfirm, DiscardDeletesTheNewProjectFolder) {
  auto p = Project::create();
  auto layer = p->addImageLayer(solid(30, 20, Qt::red));
  // Without this wait the folder might not be there yet, and its absence at the end would prove
  // nothing.
  runTask(layer->waitFileWritten());
  // The path is taken before the save because the discard removes the folder and the project may
  // no longer lead to it.
  const QString dir = QFileInfo(p->pixelFolder->path()).absolutePath();
  ASSERT_TRUE(QFileInfo(dir).isDir());
  whenShown([](GetProjectNameDialog* d) { QTest::mouseClick(d->cancelButton(), Qt::LeftButton); });
  // True here means that the caller may leave, not that anything was saved: discarding counts as
  // well.
  EXPECT_TRUE(runTask(saveProjectWithConfirm(*p, nullptr)));
  settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(SaveConfirm, ReplaceTakesTheOtherProjectsPlace) {
  existing("Trip");
  // The marker tells a replaced folder from a merged one: if the new files were merely written
  // into the old folder, it would survive.
  QFile marker(QDir(projectsDir()).filePath("Trip/old-marker"));
  marker.open(QIODevice::WriteOnly);
  marker.close();
  auto p = Project::create();
  p->addImageLayer(solid(30, 20, Qt::red));
  whenShown([](GetProjectNameDialog* d) {
    typeName(d, "Trip");
    ASSERT_EQ(d->saveButton()->text(), "Replace");
    clickSave(d);
  });
  EXPECT_TRUE(runTask(saveProjectWithConfirm(*p, nullptr)));
  const QString trip = QDir(projectsDir()).filePath("Trip");
  EXPECT_EQ(p->projectInfo.path, trip);
  EXPECT_FALSE(QFileInfo::exists(trip + "/old-marker"));
  EXPECT_EQ(getAppProjectList().size(), 1u);
  auto reopened = runTask(createProjectWithFile(ProjectInfo(trip)));
  // One layer was added here, so the count of two includes the one the project was created with.
  EXPECT_EQ(reopened->layers().size(), 2u);
}

TEST_F(SaveConfirm, AnOpenedProjectIsSavedInPlaceWithoutAsking) {
  auto p = Project::create();
  p->addImageLayer(solid(30, 20, Qt::red));
  runTask(p->saveToProjectFile());
  // A second object is loaded from disk, so the save under test is that of an opened project and
  // not of a new one.
  auto opened = runTask(createProjectWithFile(ProjectInfo(p->projectInfo.path)));
  opened->addColorLayer(Qt::green);
  int updates = 0;
  {
    const ListenerHandle listening = ProjectInfo::updatedNt().addListener([&] { ++updates; });
    EXPECT_TRUE(runTask(saveProjectWithConfirm(*opened, nullptr)));
  }
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(shownNameDialog(), nullptr);
  auto again = runTask(createProjectWithFile(ProjectInfo(p->projectInfo.path)));
  // Reading the file again proves that the colour layer reached the disk: the two layers saved
  // earlier plus this one.
  EXPECT_EQ(again->layers().size(), 3u);
}

TEST_F(SaveConfirm, AFailedSaveShowsWhyAndStaysWhenTheQuestionIsClosed) {
  auto p = Project::create();
  p->addImageLayer(solid(30, 20, Qt::red));
  runTask(p->saveToProjectFile());
  auto opened = runTask(createProjectWithFile(ProjectInfo(p->projectInfo.path)));
  // "main" can't be replaced: a folder stands in its way.
  QFile::remove(opened->projectInfo.mainDataPath);
  QDir().mkdir(opened->projectInfo.mainDataPath);
  // Empty means that the save has not returned yet, which a plain bool could not tell from an
  // answer of false.
  std::optional<bool> left;
  // The captures live in the lambda object, not in the coroutine frame. The lambda therefore has a
  // name and must outlive the task; calling a temporary one would leave the references dangling
  // after the first suspension.
  auto leave = [&]() -> QCoro::Task<void> { left = co_await saveProjectWithConfirm(*opened, nullptr); };
  // The task starts running at the call and suspends at its first wait, so the test gets control
  // back while the save is under way.
  auto leaving = leave();
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::isOpen() && EZDialog::currentCard(); }, 30000));
  QWidget* card = EZDialog::currentCard();
  auto* reason = card->findChild<QLabel*>("SaveFailedReason");
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(reason->text().contains("main")) << reason->text().toStdString();
  // it waits for an answer: nothing is tried again meanwhile
  drainEvents();
  EXPECT_FALSE(left.has_value());
  QTest::keyClick(card->parentWidget(), Qt::Key_Escape);
  // The result is written only when the coroutine ends, so it is awaited before being read.
  runTask(std::move(leaving));
  EXPECT_EQ(left, std::optional<bool>(false));
  // The obstacle is still a folder, so the failed save did not clear it away.
  EXPECT_TRUE(QFileInfo(opened->projectInfo.mainDataPath).isDir());
}

TEST_F(SaveConfirm, TheDialogCoversItsWindowAndFollowsItsSize) {
  QWidget host;
  host.resize(600, 400);
  host.show();
  auto* child = new QWidget(&host);
  // The dialog is given a child widget, yet it must cover the whole top-level window around it.
  GetProjectNameDialog dialog("Mine", "Whether to save the work?", "Discard", child);
  dialog.show();
  EXPECT_EQ(dialog.geometry(), QRect(host.mapToGlobal(QPoint(0, 0)), QSize(600, 400)));
  EXPECT_EQ(dialog.card()->geometry().center(), QRect(0, 0, 600, 400).center());
  host.resize(800, 500);
  // The dialog follows its host through events, which have to be delivered before the new size is
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.size(), QSize(800, 500));
  EXPECT_EQ(dialog.card()->geometry().center(), QRect(0, 0, 800, 500).center());
}

// The name field edits as any line edit: the proposal starts selected, and select-all, shift-selection and a
// double click select what the next key replaces.
TEST_F(SaveConfirm, TheNameFieldSelectsAndReplacesLikeAnyLineEdit) {
  QWidget host;
  host.resize(600, 400);
  host.show();
  GetProjectNameDialog dialog("Project-1", "Whether to save the work?", "Discard", &host);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QLineEdit* field = dialog.nameField();
  EXPECT_EQ(field->selectedText(), "Project-1");
  // Nothing is cleared first: the typed text replaces the proposal only because it starts out
  // selected.
  QTest::keyClicks(field, "Trip");
  EXPECT_EQ(field->text(), "Trip");

  struct Case {
    const char* name;
    QString text;
    std::function<void()> select;
    QString typed;
    QString expected;
  };
  auto key = [field](Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(field, k, m); };
  // Each row selects part of its text and types over it. Two steps left from the end of
  // "Project-1" select "-1", so typing "sh" gives "Projectsh".
  const Case cases[] = {
      {"Ctrl+A", "Project-1",
       [&] {
         key(Qt::Key_End);
         key(Qt::Key_A, Qt::ControlModifier);
       },
       "Holiday", "Holiday"},
      {"Shift+Home", "Project-1",
       [&] {
         key(Qt::Key_End);
         key(Qt::Key_Home, Qt::ShiftModifier);
       },
       "Beach", "Beach"},
      {"Shift+Left twice", "Project-1",
       [&] {
         key(Qt::Key_End);
         key(Qt::Key_Left, Qt::ShiftModifier);
         key(Qt::Key_Left, Qt::ShiftModifier);
       },
       "sh", "Projectsh"},
      {"double click on a word", "Summer trip",
       [&] {
         // Position 9 in "Summer trip" lies between the "r" and the "i" of "trip". The cursor's
         // rectangle turns it into a point inside that word, whatever the font.
         field->setCursorPosition(9);
         QTest::mouseDClick(field, Qt::LeftButton, {},
                            field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
       },
       "walk", "Summer walk"},
  };
  for (const Case& c : cases) {
    // Setting the text drops the selection of the previous row, so the selection checked below is
    // the row's own.
    field->setText(c.text);
    c.select();
    EXPECT_TRUE(field->hasSelectedText()) << c.name;
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(field->text(), c.expected) << c.name;
  }
  // the check follows the replaced text
  field->setText("Project-1");
  key(Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(field, "a/b");
  EXPECT_EQ(dialog.nameState(), FileNameState::invaild);
}

// Covers names with a dot and the way out of a failed save: the failure card offers saving as new,
// which opens the name dialog within the same running task.
TEST_F(SaveConfirm, SavingAsNewUnderATakenNameAsksBeforeReplacing) {
  // a dotted name is a project of its own, not "trip"
  existing("trip");
  auto p = Project::create();
  p->addImageLayer(solid(30, 20, Qt::red));
  runTask(p->saveNewAs("trip.2024", false));
  EXPECT_EQ(p->projectInfo.projectName, "trip.2024");
  QStringList names;
  for (const ProjectInfo& info : getAppProjectList()) names << info.projectName;
  // Sorted so that the test does not depend on the order of the project list.
  names.sort();
  EXPECT_EQ(names, (QStringList{"trip", "trip.2024"}));
  auto opened = runTask(createProjectWithFile(ProjectInfo(p->projectInfo.path)));
  // its save fails: a folder stands where "main" goes
  QFile::remove(opened->projectInfo.mainDataPath);
  QDir().mkdir(opened->projectInfo.mainDataPath);
  std::optional<bool> left;
  // As in the other failure test, the named lambda has to live until its task has been awaited.
  auto leave = [&]() -> QCoro::Task<void> { left = co_await saveProjectWithConfirm(*opened, nullptr); };
  auto leaving = leave();
  ASSERT_TRUE(QTest::qWaitFor([] { return EZDialog::isOpen() && EZDialog::currentCard(); }, 30000));
  QWidget* card = EZDialog::currentCard();
  auto* asNew = card->findChild<QWidget*>("SaveFailedSaveAsNew");
  ASSERT_NE(asNew, nullptr);
  QTest::mouseClick(asNew, Qt::LeftButton, {}, asNew->rect().center());
  // The name dialog follows the click asynchronously, so it is waited for rather than read at
  // once.
  ASSERT_TRUE(QTest::qWaitFor([] { return shownNameDialog() != nullptr; }, 30000));
  GetProjectNameDialog* d = shownNameDialog();
  // its own name is proposed, and saving under it would replace its folder: Replace, not a plain Save
  EXPECT_EQ(d->nameField()->text(), "trip.2024");
  EXPECT_EQ(d->stateLine()->text(), "Project already exists");
  EXPECT_EQ(d->saveButton()->text(), "Replace");
  // Another project's name is refused a plain save too, and only the unused "trip-2" brings Save
  // back.
  typeName(d, "trip");
  EXPECT_EQ(d->saveButton()->text(), "Replace");
  typeName(d, "trip-2");
  EXPECT_EQ(d->saveButton()->text(), "Save");
  clickSave(d);
  runTask(std::move(leaving));
  EXPECT_EQ(left, std::optional<bool>(true));
  EXPECT_EQ(opened->projectInfo.projectName, "trip-2");
  // Typing "trip" on the way to the final name must leave that project alone, and the failed one
  // must keep the folder that blocks its "main".
  EXPECT_TRUE(QFileInfo(QDir(projectsDir()).filePath("trip/main")).isFile());
  EXPECT_TRUE(QFileInfo(QDir(projectsDir()).filePath("trip.2024/main")).isDir());
}
