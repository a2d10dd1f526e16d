/*
 * Checks the app's one shared dialog by clicking and typing on its real widgets. Each request
 * returns a task that finishes with confirm or cancel once the dialog has left the screen. A
 * request made while the dialog is up changes it in place, and the tasks of both requests then get
 * the same answer. The tests therefore follow one path: request, inspect the card, press or
 * dismiss, then take the result from the task. Since the dialog is shared by the whole run, the
 * fixture closes whatever a test leaves open.
 */
#include "ui/common/ez_dialog.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include "qt_print.h"
#include "test_support.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/navigator_key.h"
#include "utils/progress.h"

using namespace std::chrono_literals;

namespace {

// Null while no dialog is open. The helpers below ask again on each call, because a new request
// may replace the card's contents.
QWidget* card() { return EZDialog::currentCard(); }
QWidget* overlay() { return card() ? card()->parentWidget() : nullptr; }

// Null when no dialog is open or the form has no such button, which is how the tests check that a
// button is absent.
QAbstractButton* button(const char* name) {
  return card() ? card()->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
}

QString messageText() {
  auto* l = card() ? card()->findChild<QLabel*>(QStringLiteral("EZDialogMessage")) : nullptr;
  return l ? l->text() : QString();
}

// Each named part is on screen inside the card, at least as tall as it asks, and no two of them overlap.
void expectLaidOutWhole(const QStringList& parts) {
  // Layout requests are posted as events, so the geometry is final only after they have run.
  QApplication::processEvents();
  ASSERT_NE(card(), nullptr);
  QList<QRect> taken;
  for (const QString& name : parts) {
    SCOPED_TRACE(name.toStdString());
    auto* w = card()->findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // Parts may sit in different parents, so their places are compared in the card's own
    // coordinates.
    const QRect r(w->mapTo(card(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(card()->rect().contains(r));
    EXPECT_GE(w->height(), w->sizeHint().height());
    // Each part is held against those before it, which covers every pair once. Rectangles that
    // only touch do not intersect.
    for (const QRect& other : taken) {
      EXPECT_FALSE(r.intersects(other));
    }
    taken << r;
  }
}

bool waitClosed(int ms = 30000) {
  return QTest::qWaitFor([] { return !EZDialog::isOpen(); }, ms);
}

// Only watches the task and leaves the result in it, so runTask can still take it afterwards.
// False means the time ran out.
template <typename T>
bool waitReady(const QCoro::Task<T>& t, int ms = 30000) {
  return QTest::qWaitFor([&] { return t.isReady(); }, ms);
}

class EZDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { S::load(QStringLiteral("en")); }
  void TearDown() override {
    // An open dialog would be re-rendered by the next test's first request instead of a fresh one
    // being shown.
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    ASSERT_TRUE(waitClosed());
  }
};

}  // namespace

TEST_F(EZDialogTest, EachFormShowsItsPartsAndAnswers) {
  struct Form {
    const char* name;
    // Kept as a function so that the form opens in its own turn. Tasks made in the table would all
    // re-render one dialog.
    std::function<QCoro::Task<SelectResult>()> show;
    bool spinner, errorIcon, cancel, confirm;
    const char* press;  // button to press, or null to dismiss
    SelectResult expected;
  };
  const Form forms[] = {
      {"loading", [] { return EZDialog::loading("Loading..."); }, true, false, false, false, nullptr,
       SelectResult::cancel},
      {"error", [] { return EZDialog::error("Broken"); }, false, true, false, true, "EZDialogConfirm",
       SelectResult::confirm},
      {"confirmOnly", [] { return EZDialog::confirmOnly("Done"); }, false, false, false, true, "EZDialogConfirm",
       SelectResult::confirm},
      {"confirmOrCancel confirmed",
       [] { return EZDialog::confirmOrCancel(EZDialogParams{.message = "Sure?", .title = "Question"}); }, false, false,
       true, true, "EZDialogConfirm", SelectResult::confirm},
      {"confirmOrCancel cancelled", [] { return EZDialog::confirmOrCancel(EZDialogParams{.message = "Sure?"}); }, false,
       false, true, true, "EZDialogCancel", SelectResult::cancel},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    auto task = f.show();
    ASSERT_TRUE(EZDialog::isOpen());
    EXPECT_EQ(card()->findChild<QWidget*>("EZDialogSpinner") != nullptr, f.spinner);
    EXPECT_EQ(card()->findChild<QWidget*>("EZDialogErrorIcon") != nullptr, f.errorIcon);
    EXPECT_EQ(button("EZDialogCancel") != nullptr, f.cancel);
    EXPECT_EQ(button("EZDialogConfirm") != nullptr, f.confirm);
    if (f.confirm) {
      EXPECT_EQ(button("EZDialogConfirm")->text(), "Confirm");
    }
    if (f.cancel) {
      EXPECT_EQ(button("EZDialogCancel")->text(), "Cancel");
    }
    if (f.press) {
      QTest::mouseClick(button(f.press), Qt::LeftButton);
    } else {
      // The outcome is read from the form's own task, so the one returned by dismiss is left to
      // run by itself.
      detach(EZDialog::dismiss());
    }
    ASSERT_TRUE(waitReady(task));
    // A caller may open its next dialog as soon as it has the answer, so the old one must be gone
    // by then.
    EXPECT_FALSE(EZDialog::isOpen()) << "answered before the dialog left the screen";
    EXPECT_EQ(runTask(std::move(task)), f.expected);
  }
}

TEST_F(EZDialogTest, ButtonTextsAndColoursFollowTheRequest) {
  // The record is shared with the dialog, which lets the test read back what the dialog fills in.
  auto p = std::make_shared<EZDialogParams>(EZDialogParams{.message = "m", .cancelText = "No"});
  auto task = EZDialog::confirmOrCancel(p);
  EXPECT_EQ(button("EZDialogCancel")->text(), "No");
  // colour defaults are written into the caller's record
  EXPECT_EQ(p->cancelBackground, QColor::fromRgba(0xFFF0F0F0));
  EXPECT_EQ(p->cancelForeground, QColor::fromRgba(0xFF1D1D1D));
  EXPECT_EQ(p->confirmBackground, QColor::fromRgba(0xFF946AFF));
  EXPECT_EQ(p->confirmForeground, QColor(Qt::white));
  QTest::mouseClick(button("EZDialogCancel"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(task)), SelectResult::cancel);

  // The default button texts are those of the language in force when the request is made.
  S::load(QStringLiteral("zh_CN"));
  auto zh = EZDialog::confirmOrCancel(EZDialogParams{.message = "m"});
  EXPECT_EQ(button("EZDialogConfirm")->text(), "确认");
  EXPECT_EQ(button("EZDialogCancel")->text(), "取消");
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(zh)), SelectResult::confirm);
}

TEST_F(EZDialogTest, SecondLoadingReRendersTheOpenDialog) {
  auto first = EZDialog::loading("one");
  QWidget* shown = overlay();
  auto second = EZDialog::loading("two");
  // The same overlay widget proves that the open dialog was changed and no second one was stacked
  // on it.
  EXPECT_EQ(overlay(), shown);
  EXPECT_EQ(messageText(), "two");
  detach(EZDialog::dismiss());
  ASSERT_TRUE(waitReady(first));
  ASSERT_TRUE(waitReady(second));
  EXPECT_EQ(runTask(std::move(first)), SelectResult::cancel);
  EXPECT_EQ(runTask(std::move(second)), SelectResult::cancel);
}

TEST_F(EZDialogTest, LoadingTurnsIntoErrorInPlace) {
  auto progress = EZDialog::loading("Processing");
  QWidget* shown = overlay();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(shown->window()));
  auto err = EZDialog::error("It failed");
  EXPECT_EQ(overlay(), shown);
  EXPECT_EQ(messageText(), "It failed");
  EXPECT_NE(card()->findChild<QWidget*>("EZDialogErrorIcon"), nullptr);
  EXPECT_EQ(card()->findChild<QWidget*>("EZDialogSpinner"), nullptr);
  expectLaidOutWhole({"EZDialogErrorIcon", "EZDialogMessage", "EZDialogConfirm"});
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  // The loading form has no button of its own, yet its task ends with confirm, because it shares
  // the answer given to the error form. Code that awaits a loading dialog must expect either
  // result.
  EXPECT_EQ(runTask(std::move(progress)), SelectResult::confirm);
  EXPECT_EQ(runTask(std::move(err)), SelectResult::confirm);
}

TEST_F(EZDialogTest, EveryFormItTurnsIntoIsLaidOutWhole) {
  // Much longer than the first forms' texts, so the changed card has to make room and cannot keep
  // its former layout.
  const QString longText = QStringLiteral("Save image failed: the folder is not writable or the disk is full");
  struct Turn {
    const char* name;
    std::function<QCoro::Task<SelectResult>()> first, second;
    QStringList parts;
  };
  const Turn turns[] = {
      {"loading to error",
       [] { return EZDialog::loading("Saving image..."); },
       [&] { return EZDialog::error(longText); },
       {"EZDialogErrorIcon", "EZDialogMessage", "EZDialogConfirm"}},
      {"loading to message",
       [] { return EZDialog::loading("Checking for updates..."); },
       [&] { return EZDialog::confirmOnly(longText); },
       {"EZDialogMessage", "EZDialogConfirm"}},
      {"error to error",
       [] { return EZDialog::error("Unknown error"); },
       [&] { return EZDialog::error(longText); },
       {"EZDialogErrorIcon", "EZDialogMessage", "EZDialogConfirm"}},
      {"message to question",
       [] { return EZDialog::confirmOnly("Done"); },
       [&] {
         return EZDialog::confirmOrCancel(EZDialogParams{.message = longText, .title = "Whether to save the work?"});
       },
       {"EZDialogTitle", "EZDialogMessage", "EZDialogCancel", "EZDialogConfirm"}},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    auto first = t.first();
    // The first form must be on screen and laid out before it changes; otherwise the second would
    // merely be the first layout of a new dialog.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay()->window()));
    drainEvents();
    auto second = t.second();
    expectLaidOutWhole(t.parts);
    QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitReady(second));
    EXPECT_EQ(runTask(std::move(first)), SelectResult::confirm);
    EXPECT_EQ(runTask(std::move(second)), SelectResult::confirm);
  }
}

TEST_F(EZDialogTest, EnterPressesTheFocusedOrTheDefaultButton) {
  struct Case {
    const char* name;
    bool showCancel;
    const char* focus;  // button given the focus first, or none
    SelectResult expected;
  };
  const Case cases[] = {
      {"question, nothing focused", true, nullptr, SelectResult::confirm},
      {"question, Cancel focused", true, "EZDialogCancel", SelectResult::cancel},
      {"message", false, nullptr, SelectResult::confirm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = EZDialog::confirmOrCancel(EZDialogParams{.message = "q", .showCancel = c.showCancel});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay()->window()));
    // keyClick delivers to the widget it is given, so the key goes to the focused button if there
    // is one, and to the overlay to try the default.
    QWidget* target = overlay();
    if (c.focus) {
      button(c.focus)->setFocus(Qt::TabFocusReason);
      target = button(c.focus);
    }
    QTest::keyClick(target, Qt::Key_Return);
    ASSERT_TRUE(waitReady(t));
    EXPECT_EQ(runTask(std::move(t)), c.expected);
  }
  // the loading form has no button: Enter leaves it up
  auto progress = EZDialog::loading("working");
  // Key_Enter is the keypad's key, while the cases above press Key_Return. TearDown closes the
  // dialog that stays up here.
  QTest::keyClick(overlay(), Qt::Key_Enter);
  drainEvents();
  EXPECT_TRUE(EZDialog::isOpen());
}

TEST_F(EZDialogTest, DismissWithoutDialogAnswersCancelAtOnce) {
  auto none = EZDialog::dismiss();
  // The task is ready before the event loop has turned, so a caller may dismiss without first
  // checking whether a dialog is open.
  EXPECT_TRUE(none.isReady());  // no wait of its own
  EXPECT_EQ(runTask(std::move(none)), SelectResult::cancel);
  // the next request still shows
  auto t = EZDialog::confirmOnly("again");
  EXPECT_TRUE(EZDialog::isOpen());
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(t)), SelectResult::confirm);
}

TEST_F(EZDialogTest, DurationClosesByItselfWithCancel) {
  bool confirmed = false;
  auto p = std::make_shared<EZDialogParams>(
      EZDialogParams{.message = "brief", .duration = 150ms, .onConfirm = [&] { confirmed = true; }});
  auto t = EZDialog::rawDialog(p);
  // The limit is far above the 150 ms so that a slow machine does not fail the test. The automatic
  // close counts as cancel and runs no confirm action.
  ASSERT_TRUE(waitReady(t, 30000));
  EXPECT_EQ(runTask(std::move(t)), SelectResult::cancel);
  EXPECT_FALSE(confirmed);
}

TEST_F(EZDialogTest, NewRequestStopsTheAutoCloseTimer) {
  // Finds the dialog's timer by its marks: a direct child of the application, active, single-shot
  // and set to 150 ms. The number must match the duration given to error() below. Guarded pointers
  // are used because the timer may be deleted once it is stopped.
  const auto autoCloseTimers = [] {
    QList<QPointer<QTimer>> found;
    for (QTimer* t : qApp->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
      if (t->isActive() && t->isSingleShot() && t->interval() == 150) found << t;
    return found;
  };
  // No other timer may look the same, or the count below could not be put down to the dialog.
  ASSERT_TRUE(autoCloseTimers().isEmpty());
  auto timed = EZDialog::error("short", 150ms);
  const QList<QPointer<QTimer>> started = autoCloseTimers();
  ASSERT_EQ(started.size(), 1);
  auto next = EZDialog::confirmOnly("stays");
  // stopped, or already gone: it can never close the next dialog
  EXPECT_TRUE(!started.first() || !started.first()->isActive());
  drainEvents();
  EXPECT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(messageText(), "stays");
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  // The replaced request was not cancelled when its timer stopped; it waits on and takes the
  // answer of the next one.
  EXPECT_EQ(runTask(std::move(timed)), SelectResult::confirm);
  EXPECT_EQ(runTask(std::move(next)), SelectResult::confirm);
}

TEST_F(EZDialogTest, ConfirmOnlyWithParamsHidesCancel) {
  auto p = std::make_shared<EZDialogParams>(EZDialogParams{.message = "from params", .showCancel = true});
  // When a record is given, its message wins over the first argument, and showCancel is set to
  // false in the caller's own record.
  auto t = EZDialog::confirmOnly("ignored", p);
  EXPECT_FALSE(p->showCancel);
  EXPECT_EQ(button("EZDialogCancel"), nullptr);
  EXPECT_EQ(messageText(), "from params");
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(t)), SelectResult::confirm);
}

TEST_F(EZDialogTest, BackAndOutsideClickFollowAllowBack) {
  for (bool allowBack : {true, false}) {
    SCOPED_TRACE(allowBack);
    bool cancelled = false;
    auto t = EZDialog::confirmOrCancel(
        EZDialogParams{.message = "q", .allowBack = allowBack, .onCancel = [&] { cancelled = true; }});
    // A point in the overlay's corner lies outside the card. With allowBack set the dialog closes
    // as cancelled, and without it neither the click nor Escape has an effect.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(overlay(), Qt::Key_Escape);
    if (allowBack) {
      EXPECT_TRUE(QTest::qWaitFor([] { return !EZDialog::isOpen(); }));
    } else {
      drainEvents();
      EXPECT_TRUE(EZDialog::isOpen());
    }
    if (!allowBack) QTest::mouseClick(button("EZDialogCancel"), Qt::LeftButton);
    ASSERT_TRUE(waitReady(t));
    EXPECT_EQ(runTask(std::move(t)), SelectResult::cancel);
    // Actions may run after the task has its answer, so the pending events are run before checking
    // that onCancel was or was not called.
    drainEvents();
    // only the cancel button runs onCancel
    EXPECT_EQ(cancelled, !allowBack);
  }
}

TEST_F(EZDialogTest, ActionsRunAfterTheDialogLeftAndMayOpenAFreshOne) {
  // Starts as true, so the check below passes only if the action really ran and found the dialog
  // closed.
  bool wasOpenInAction = true;
  // The task is created inside the action, so its place stays empty until then, and a filled one
  // shows that the action has run.
  std::optional<QCoro::Task<SelectResult>> follow;
  auto t = EZDialog::confirmOrCancel(EZDialogParams{.message = "first", .onConfirm = [&] {
                                                      wasOpenInAction = EZDialog::isOpen();
                                                      follow.emplace(EZDialog::confirmOnly("second"));
                                                    }});
  // a guarded pointer: the fresh overlay may be allocated where the first one was
  const QPointer<QWidget> first = overlay();
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(t)), SelectResult::confirm);
  // The answer can arrive before the action has run, hence this separate wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return follow.has_value(); }));
  EXPECT_FALSE(wasOpenInAction);
  EXPECT_TRUE(EZDialog::isOpen());
  EXPECT_TRUE(first.isNull() || first.data() != overlay());
  EXPECT_EQ(messageText(), "second");
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(*follow)), SelectResult::confirm);
}

TEST_F(EZDialogTest, RequestWhileTheDismissedDialogFadesIsClosedWithIt) {
  auto progress = EZDialog::loading("working");
  auto closing = EZDialog::dismiss();
  // The late request still changes the card's text but does not stop the closing, so it ends with
  // cancel although nobody answered it. To have a new dialog answered properly, await the
  // dismissal first.
  auto late = EZDialog::confirmOnly("late");
  EXPECT_EQ(messageText(), "late");
  ASSERT_TRUE(waitReady(closing));
  EXPECT_EQ(runTask(std::move(closing)), SelectResult::cancel);
  EXPECT_EQ(runTask(std::move(late)), SelectResult::cancel);
  EXPECT_EQ(runTask(std::move(progress)), SelectResult::cancel);
}

TEST_F(EZDialogTest, ShowsOverTheNavigatorWindowAndBlocksItsShortcuts) {
  QMainWindow window;
  auto* page = new QWidget(&window);
  window.setCentralWidget(page);
  window.resize(800, 600);
  window.show();
  int undos = 0;
  auto* undo = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Z")), &window);
  QObject::connect(undo, &QShortcut::activated, [&] { ++undos; });
  navigatorKey().attach(page);
  EZDialog::setNavigatorKey(&navigatorKey());
  page->setFocusPolicy(Qt::StrongFocus);
  window.activateWindow();
  page->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Shows that the shortcut works while no dialog is up; without this, a count of 0 later would
  // prove nothing. The count then starts again.
  QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(undos, 1);
  undos = 0;

  auto t = EZDialog::confirmOnly("over the page");
  ASSERT_NE(overlay(), nullptr);
  // The overlay belongs to the window, not to the attached page, and covers it whole.
  EXPECT_EQ(overlay()->parentWidget(), &window);
  EXPECT_EQ(overlay()->geometry(), window.rect());
  EXPECT_LE(card()->width(), 320);
  // The key goes where the focus really is, as it would when typed, so a focus left on the page
  // would let the undo through.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : overlay(), Qt::Key_Z,
                  Qt::ControlModifier);
  EXPECT_EQ(undos, 0);
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(t)), SelectResult::confirm);

  // The window and page are destroyed when this test ends, so the shared key must let go of them
  // before later tests open dialogs.
  navigatorKey().attach(nullptr);
  EZDialog::setNavigatorKey(nullptr);
}

TEST_F(EZDialogTest, WithoutAnyWindowItIsAWindowOfItsOwn) {
  // A visible window left by an earlier test could serve as the dialog's parent. Windows that
  // carry the overlay mark are not counted.
  for (QWidget* w : QApplication::topLevelWidgets())
    ASSERT_FALSE(w->isVisible() && !w->property("tenvoOverlayWindow").toBool());
  auto t = EZDialog::confirmOnly("alone");
  ASSERT_NE(overlay(), nullptr);
  EXPECT_TRUE(overlay()->isWindow());
  EXPECT_TRUE(overlay()->isVisible());
  QTest::mouseClick(button("EZDialogConfirm"), Qt::LeftButton);
  EXPECT_EQ(runTask(std::move(t)), SelectResult::confirm);
}

TEST_F(EZDialogTest, LoadingAroundWorkNeverOutlivesIt) {
  // The arguments are taken by value, so they live in the coroutine for as long as it is
  // suspended. Completing the outer object resumes the work that waits on its copy.
  const auto work = [](Completion<> done, bool fail) -> QCoro::Task<int> {
    co_await done;
    if (fail) throw std::runtime_error("native call failed");
    co_return 7;
  };
  Completion<> first, second;
  auto ok = withProgress(ProgressForm::dialog, "Processing", work(first, false));
  // The loading form is up as soon as the call returns, before the work has made any progress.
  EXPECT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(messageText(), "Processing");
  first.complete();
  // The result arrives wrapped in an optional, so that a failure can be told apart as nullopt. By
  // then the loading form has already closed.
  EXPECT_EQ(runTask(std::move(ok)), std::optional<int>(7));
  EXPECT_FALSE(EZDialog::isOpen());

  // a failure takes the loading form's place
  auto bad = withProgress(ProgressForm::dialog, "Processing", work(second, true));
  second.complete();
  EXPECT_EQ(runTask(std::move(bad)), std::nullopt);
  ASSERT_TRUE(EZDialog::isOpen());
  // The exception does not reach the caller, and its own text is not shown; the user sees the
  // general message for an unknown error. That dialog stays up until it is answered, so it is
  // dismissed here.
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().unknownError);
  runTask(EZDialog::dismiss());
}
