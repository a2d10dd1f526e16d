/*
 * Tests the program's shell: the start-up sequence, the navigator, the main window with its
 * toasts, loading overlay and dialogs, and termination signals. Start-up steps are wrapped so that
 * they write marks into a list, and comparing the whole list checks order, waiting and omissions
 * at once. Asynchronous calls are driven to their end with runTask, while effects that arrive
 * through the event loop are awaited with qWaitFor. Language, routes and start-up services are
 * shared by the whole process, so some tests restore what they changed, and the full start runs in
 * a separate process.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <csignal>

#include "draw_engine/operate/operate.h"
#include "draw_engine/project/project.h"
#include "platform/analytics.h"
#include "platform/package_info.h"
#include "platform/preference_store.h"
#include "qt_print.h"
#include "read_only_dir.h"
#include "storage/path_utils.h"
#include "test_support.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/common/ez_dialog.h"
#include "ui/common/loading_overlay.h"
#include "ui/common/navigator_key.h"
#include "ui/common/toast.h"
#include "ui/my_app.h"
#include "ui/navigator.h"
#include "ui/page_top_bar.h"
#include "ui/routes.h"
#include "ui/startup.h"
#include "ui/termination_signals.h"
#include "ui/top_bar.h"
#include "utils/env.h"

namespace {

QWidget* namedPage(const QString& name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  return page;
}

QString pageTitle(QWidget* page) {
  // A TopBar wins over a PageTopBar. A null page or one with neither bar gives an empty string, so
  // the caller's comparison fails instead of crashing.
  if (auto* bar = page ? page->findChild<TopBar*>() : nullptr) return bar->title();
  auto* own = page ? page->findChild<PageTopBar*>() : nullptr;
  return own ? own->titleLabel()->text() : QString();
}

// Records each step as it starts; awaited steps also record their end.
StartupSteps recorded(StartupSteps real, QStringList& trace) {
  StartupSteps s;
  // The trace is held by reference and must outlive the wrapped steps; the name is a bare pointer,
  // which is fine for the string literals passed here.
  const auto plain = [&trace](const char* name, std::function<void()> f) {
    return std::function<void()>([&trace, name, f] {
      trace << name;
      // An empty step still leaves its mark, so a default StartupSteps can be used to check the
      // order alone.
      if (f) f();
    });
  };
  // The inner coroutine reaches its captures through the lambda object, so the StartupSteps that
  // holds it must live until the task has finished. If f throws, the start mark stays without an
  // end mark.
  const auto awaited = [&trace](const char* name, std::function<QCoro::Task<void>()> f) {
    return std::function<QCoro::Task<void>()>([&trace, name, f]() -> QCoro::Task<void> {
      trace << QString::fromLatin1(name) + "…";
      if (f) co_await f();
      trace << QString::fromLatin1(name) + "✓";
    });
  };
  // The letters follow the expected order of the steps, so a correct trace reads alphabetically.
  s.initTranstiledShader = plain("a", real.initTranstiledShader);
  s.initAccountManager = plain("b", real.initAccountManager);
  s.initSharedPreferences = awaited("c", real.initSharedPreferences);
  s.initAppPath = plain("d", real.initAppPath);
  s.initPackageInfo = awaited("e", real.initPackageInfo);
  s.wechatInit = plain("f", real.wechatInit);
  s.checkVersion = plain("g", real.checkVersion);
  s.checkingWelcomeAgree = awaited("h", real.checkingWelcomeAgree);
  s.initAnalytics = plain("i", real.initAnalytics);
  return s;
}

}  // namespace

TEST(StartupTest, StepsRunInOrderAndAFailedAwaitEndsTheSequence) {
  QStringList trace;
  StartupSteps waits;
  Completion<> preferences;
  // The lambda holds a copy, yet completing the original below releases the wait: copies of a
  // Completion share one state.
  waits.initSharedPreferences = [preferences]() -> QCoro::Task<void> { co_await preferences; };
  auto task = initUtils(recorded(waits, trace));
  // the sequence stops at its first wait inside the call
  EXPECT_EQ(trace, (QStringList{"a", "b", "c…"}));
  preferences.complete();
  runTask(std::move(task));
  EXPECT_EQ(trace, (QStringList{"a", "b", "c…", "c✓", "d", "e…", "e✓", "f", "g", "h…", "h✓", "i"}));

  QStringList failing;
  StartupSteps bad = recorded(StartupSteps{}, failing);
  // Replaces the wrapped step, so this one leaves no mark of its own. The trace therefore ends at
  // "d", and the absence of "f" and later marks shows that the sequence stopped.
  bad.initPackageInfo = []() -> QCoro::Task<void> {
    throw std::runtime_error("no version information");
    // Never reached, but its presence makes the lambda a coroutine: the exception is then kept in
    // the task and comes out where the task is awaited, not at the call.
    co_return;
  };
  runTask(initUtils(bad));
  EXPECT_EQ(failing, (QStringList{"a", "b", "c…", "c✓", "d"}));
  // the failure is shown, not only logged; its internal text goes to the log only
  ASSERT_TRUE(EZDialog::isOpen());
  EXPECT_EQ(EZDialog::currentParams()->message, S::current().startupFailed);
  // Closes the dialog so that it is not still open when a later test looks for one.
  runTask(EZDialog::dismiss());
}

// A support folder that can't be made is said once, with the folder that stops it, in the user's language; the
// rest of the start goes on and a new picture still opens.
TEST(StartupTest, ASupportFolderThatCantBeWrittenIsSaidOnceWithItsName) {
  QTemporaryDir home;
  ReadOnlyDir locked(home.filePath("home"));
  if (!locked.locked()) GTEST_SKIP() << "this file system can't make a folder read-only";
  const QByteArray data = qgetenv("XDG_DATA_HOME");
  // Serves as the path to restore when the process has no support path yet, in which case
  // appSupportPath() throws.
  QString support = home.filePath("support");
  try {
    support = appSupportPath();
  } catch (const std::exception&) {
    // not set up in this process yet
  }
  for (const char* locale : {"en", "zh_CN"}) {
    SCOPED_TRACE(locale);
    S::load(QString(locale));
    // The data folder would have to be created below the locked one, so making it fails whatever
    // the rest of the path is.
    qputenv("XDG_DATA_HOME", QFile::encodeName(locked.path() + "/.local/share"));
    QStringList trace;
    StartupSteps steps = recorded(StartupSteps{}, trace);
    // Taken straight from the real steps and not wrapped, so "d" is missing from the trace below
    // even though the step runs. The marks after it show that its failure does not end the start.
    steps.initAppPath = defaultStartupSteps().initAppPath;
    runTask(initUtils(steps));
    EXPECT_EQ(trace, (QStringList{"a", "b", "c…", "c✓", "e…", "e✓", "f", "g", "h…", "h✓", "i"}));
    ASSERT_TRUE(EZDialog::isOpen());
    // The message names the locked folder itself, not the deeper path that was asked for.
    EXPECT_EQ(EZDialog::currentParams()->message,
              tenvo::fillSentence(&S::appFolderNotWritable, {QDir::cleanPath(locked.path())}));
    runTask(EZDialog::dismiss());
    auto p = Project::create();
    // With no writable support folder the new picture still exists, but is marked as a read-only
    // copy.
    EXPECT_TRUE(p->isReadOnlyCopy);
    p.reset();
    // Lets go of the open project as well, so that the next language starts without the picture
    // from this round.
    setOpenProject(nullptr);
  }
  qputenv("XDG_DATA_HOME", data);
  setAppSupportPath(support);
  S::load(QStringLiteral("en"));
}

// The start sets process-wide services once (preferences, package facts, analytics): it runs in a process of its
// own, whatever ran before it in this one.
static void startsOnHomeWithServicesUpAndSwitchesLanguage() {
  if (!ENV::initialized()) ENV::init();
  QStringList trace;
  // Begun before the window exists: the call runs the first steps at once and returns at the first
  // real wait, which is the preference store.
  auto startup = initUtils(recorded(defaultStartupSteps(), trace));
  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  // the root view is up while the preference store is still pending
  EXPECT_EQ(trace.last(), "c…");
  // Takes up the pending start and runs it to its end; the services checked below are ready only
  // after this.
  runTask(std::move(startup));
  EXPECT_EQ(trace, (QStringList{"a", "b", "c…", "c✓", "d", "e…", "e✓", "f", "g", "h…", "h✓", "i"}));
  EXPECT_TRUE(sharedPreferencesReady());
  EXPECT_EQ(packageInfo().appName, "Tenvo");
  EXPECT_TRUE(analyticsReady());
  try {
    runTask(initSharedPreferences());
    FAIL() << "the preference store was set twice";
  } catch (const std::logic_error& e) {
    // The error must name the service that was set twice, not merely be of the right type.
    EXPECT_NE(std::string(e.what()).find("sharedPreferences"), std::string::npos);
  }

  EXPECT_EQ(app.windowTitle(), "Tenvo");
  Navigator* nav = app.navigator();
  ASSERT_EQ(Navigator::root(), nav);
  EXPECT_EQ(nav->currentRoute(), "home");
  EXPECT_EQ(nav->routeStack(), QStringList{"home"});

  // The locale comes in with a hyphen and the resulting langCode has an underscore.
  MyApp::loadTexts({"zh-CN"});
  EXPECT_EQ(S::current().langCode, "zh_CN");
  // the toolkit's own dialogs speak the same language
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
  nav->push(Routes::about);
  EXPECT_EQ(pageTitle(nav->currentPage()), QStringLiteral("关于"));
  MyApp::loadTexts({"en-US"});
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
  // a change of the locale while running loads the newly chosen language
  const QLocale before;
  // Setting the default locale sends no event by itself, so the change is delivered to the window
  // by hand. Taiwan's Chinese is expected to end up with the zh_CN texts.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::Taiwan));
  QEvent change(QEvent::LocaleChange);
  QApplication::sendEvent(&app, &change);
  EXPECT_EQ(S::current().langCode, "zh_CN");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication::sendEvent(&app, &change);
  EXPECT_EQ(S::current().langCode, "en_US");
  // Puts back the locale saved above, since the default holds for the whole process.
  QLocale::setDefault(before);
  nav->push(Routes::batch);
  EXPECT_EQ(pageTitle(nav->currentPage()), "batch cutout");
  EXPECT_EQ(nav->routeStack(), (QStringList{"home", "about", "batch"}));
  // the earlier page keeps the language it was built in
  EXPECT_EQ(pageTitle(nav->widget(1)), QStringLiteral("关于"));

  // every form of the global dialog shows over the window
  const std::function<QCoro::Task<SelectResult>()> forms[] = {
      [] { return EZDialog::loading(S::current().processing); },
      [] { return EZDialog::error(S::current().unknownError); },
      [] { return EZDialog::confirmOnly(S::current().newestVersion); },
      [] { return EZDialog::confirmOrCancel(EZDialogParams{.message = S::current().exitBatchConfirm}); },
      [] {
        return EZDialog::rawDialog(std::make_shared<EZDialogParams>(
            EZDialogParams{.message = "", .title = S::current().welcomeToTenvo, .showCancel = false}));
      },
  };
  for (const auto& show : forms) {
    auto answer = show();
    // Checked without waiting: each form must have its card up by the time the call returns.
    ASSERT_NE(EZDialog::currentCard(), nullptr);
    EXPECT_EQ(EZDialog::currentCard()->window(), &app);
    runTask(EZDialog::dismiss());
    // Dismissing a dialog settles its pending answer as cancel, even for the forms without a
    // cancel button, so the awaiting code is never left hanging.
    EXPECT_EQ(runTask(std::move(answer)), SelectResult::cancel);
  }
}

TEST(AppDeathTest, StartsOnHomeWithServicesUpAndSwitchesLanguage) {
  // In this style the child starts the test program anew and runs only this test, so services set
  // by earlier tests are not carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child are not counted by the parent, so they are turned into exit
  // code 1, which fails the check for code 0.
  EXPECT_EXIT(
      {
        startsOnHomeWithServicesUpAndSwitchesLanguage();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(NavigatorTest, PushPopReplaceAndRegisteredFactories) {
  int made = 0;
  Navigator::registerRoute("test-a", [&made] {
    ++made;
    return namedPage("A");
  });
  Navigator::registerRoute("test-b", [] { return namedPage("B"); });
  Navigator nav("test-a");
  QStringList seen;
  auto handle = nav.currentRouteNt().addListener([&] { seen << nav.currentRouteNt().value(); });

  nav.push("test-b");
  nav.push("test-a");
  // One page comes from the constructor and one from the second push of "test-a".
  EXPECT_EQ(made, 2);  // each push makes its page anew
  EXPECT_EQ(nav.routeStack(), (QStringList{"test-a", "test-b", "test-a"}));
  nav.replace("test-b");
  EXPECT_EQ(nav.routeStack(), (QStringList{"test-a", "test-b", "test-b"}));
  EXPECT_EQ(nav.count(), 3);
  EXPECT_TRUE(nav.pop());
  EXPECT_TRUE(nav.pop());
  // The last page can't be popped: the call reports false and the page stays.
  EXPECT_FALSE(nav.pop());
  EXPECT_EQ(nav.currentRoute(), "test-a");
  // The two "test-b" in a row are the replace and the first pop, so listeners are told even when
  // the route's name stays the same. The starting route came before the listener, and the refused
  // pop adds nothing.
  EXPECT_EQ(seen, (QStringList{"test-b", "test-a", "test-b", "test-b", "test-a"}));
  EXPECT_THROW(nav.push("no-such-route"), std::invalid_argument);
  // An unknown route throws before the stack is touched.
  EXPECT_EQ(nav.routeStack(), QStringList{"test-a"});

  // a later registration replaces the page of a route
  Navigator::registerRoute("test-b", [] { return namedPage("B2"); });
  nav.push("test-b");
  EXPECT_EQ(nav.currentPage()->objectName(), "B2");
}

TEST(NavigatorTest, GuardedPageDecidesWhetherItIsLeft) {
  struct GuardPage : QWidget, PopGuard {
    bool allow = false;
    QCoro::Task<bool> willPop() override { co_return allow; }
  };
  GuardPage* guard = nullptr;
  // The factory hands its page to the test as well, so that the answer can be changed while the
  // page is shown. The pointer must not be used once the page has been left.
  Navigator::registerRoute("test-guard", [&guard] { return guard = new GuardPage; });
  Navigator::registerRoute("test-home", [] { return namedPage("H"); });
  Navigator nav("test-home");
  nav.push("test-guard");
  // maybePop awaits the page's willPop and returns whether the page was left; a refusal keeps it
  // on top.
  EXPECT_FALSE(runTask(nav.maybePop()));
  EXPECT_EQ(nav.currentRoute(), "test-guard");
  guard->allow = true;
  EXPECT_TRUE(runTask(nav.maybePop()));
  EXPECT_EQ(nav.currentRoute(), "test-home");
}

TEST(AppTest, BackButtonToastsAndLoadingOverlay) {
  MyApp app;
  app.show();
  Navigator* nav = app.navigator();
  nav->push(Routes::account);
  // the account page has a bar of its own, with its back button leading
  auto* bar = nav->currentPage()->findChild<PageTopBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->leadingButton()->isVisible());

  Toast::show(S::current().copied);
  ASSERT_NE(Toast::current(), nullptr);
  EXPECT_EQ(Toast::current()->parentWidget(), &app);
  EXPECT_EQ(static_cast<QLabel*>(Toast::current())->text(), "Copied");
  // a toast belongs to its page
  QTest::mouseClick(bar->leadingButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->currentRoute() == "home"; }));
  // Leaving the page takes its toast along, although the toast's parent widget is the window.
  EXPECT_EQ(Toast::current(), nullptr);

  LoadingOverlay::show("Loading...");
  ASSERT_TRUE(LoadingOverlay::isShown());
  EXPECT_EQ(LoadingOverlay::current()->geometry(), app.rect());
  // A second show changes the text of the overlay already up. The calls are not counted: one
  // dismiss ends both.
  LoadingOverlay::show("Creating");
  EXPECT_EQ(LoadingOverlay::current()->findChild<QLabel*>("LoadingStatus")->text(), "Creating");
  LoadingOverlay::dismiss();
  EXPECT_FALSE(LoadingOverlay::isShown());
}

TEST(AppTest, WindowSizeWatcherReportsEachChangeOnce) {
  MyApp app;
  app.resize(900, 700);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  // Lets the size changes from showing the window pass before the listener is added, so that only
  // the resizes below are counted.
  drainEvents();
  QList<QSize> reports;
  auto handle = MyApp::windowSizeNt().addListener([&] { reports << MyApp::windowSizeNt().value(); });
  app.resize(1000, 720);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }));
  // The size is already 1000 x 720, so this call must add no report.
  app.resize(1000, 720);
  drainEvents();
  EXPECT_EQ(reports.size(), 1);
  app.resize(900, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 2; }));
  // The wait above ends at the second report; draining afterwards gives a surplus third one the
  // chance to show up in the count.
  drainEvents();
  ASSERT_EQ(reports.size(), 2);
  EXPECT_EQ(reports[0].width(), 1000);
  EXPECT_EQ(reports[1].width(), 900);
}

TEST(TerminationSignals, SigtermAndSigintArriveThroughTheEventLoop) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    int got = 0;
    // Each round replaces the callback of the round before, which refers to a variable that no
    // longer exists.
    onTerminationSignal([&](int s) { got = s; });
    ASSERT_EQ(std::raise(sig), 0);
    // raise() returns only after the signal handler has run, so a value still 0 here shows that
    // the callback was put off to the event loop.
    EXPECT_EQ(got, 0);  // not inside the handler
    EXPECT_TRUE(QTest::qWaitFor([&] { return got != 0; }, 3000));
    EXPECT_EQ(got, sig);
  }
  // Clears the last callback, whose captured variable ended with the loop.
  onTerminationSignal({});
}

// The window comes up inside the screen, however small: its bars are never cut off at the screen's edges.
TEST(AppTest, TheWindowFitsTheScreen) {
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
  MyApp app;
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  EXPECT_LE(app.width(), room.width());
  EXPECT_LE(app.height(), room.height());
  // A minimum larger than the screen would keep the window from ever being made small enough to
  // fit.
  EXPECT_LE(app.minimumWidth(), room.width());
  EXPECT_LE(app.minimumHeight(), room.height());
  // the window manager adds a title bar above: the first window leaves room for one
  EXPECT_LE(app.height(), room.height() - 24);
  // frameGeometry() includes the window manager's frame, which width() and height() above leave
  // out.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(app.frameGeometry()));
  // the least size stays 720 x 540 where the screen has the room
  if (room.width() >= 740 && room.height() >= 600) {
    // The condition asks for 20 more in width and 60 more in height than this minimum. An 800 x
    // 600 area is checked; a 1024 x 580 one is not, as the minimum may be lower there.
    EXPECT_EQ(app.minimumSize(), QSize(720, 540));
  }
}
