#include "ui/common/report.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "dialog_driver.h"
#include "editor_env.h"
#include "texts/failure.h"
#include "texts/s.h"
#include "threads/completion.h"
#include "ui/command_line.h"
#include "ui/common/toast.h"
#include "ui/navigator.h"
#include "ui/startup.h"
#include "ui/version_check.h"
#include "update_check/update_check.h"

namespace {

class ReportTest : public EditorEnv {
 protected:
  void SetUp() override {
    EditorEnv::SetUp();
    S::load(QStringLiteral("zh_CN"));
  }
  void TearDown() override {
    if (EZDialog::isOpen()) runTask(EZDialog::dismiss());
    Toast::dismissAll();
    S::load(QStringLiteral("en"));
    EditorEnv::TearDown();
  }
  static QString dialogMessage() {
    if (!QTest::qWaitFor([] { return EZDialog::isOpen(); }, 30000)) return QString();
    return EZDialog::currentParams()->message;
  }
};

QCoro::Task<int> afterwards(Completion<int> gate, bool* ended) {
  const int v = co_await gate;
  *ended = true;
  co_return v;
}

QCoro::Task<void> openThenMark(Navigator* nav, QString path, Completion<> folders, bool* ended) {
  co_await openPictureFromCommandLine(nav, std::move(path), std::move(folders));
  *ended = true;
}

}  // namespace

// A dropped task runs on; only the failure it ends with is shown, in the form asked for.
TEST_F(ReportTest, DetachedTaskReportsItsFailureInTheFormAsked) {
  struct Case {
    ReportForm form;
    bool fails;
  };
  for (const Case c :
       {Case{ReportForm::dialog, false}, Case{ReportForm::dialog, true}, Case{ReportForm::toast, true}}) {
    Completion<int> gate;
    bool ended = false;
    detach(afterwards(gate, &ended), c.form);
    EXPECT_FALSE(ended);
    if (c.fails) {
      gate.fail(std::make_exception_ptr(tenvo::Failure(&S::fileCantWrite, {"/photos/a.png", "disk full"})));
    } else {
      gate.complete(1);
    }
    if (!c.fails) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
      QCoreApplication::processEvents();
      EXPECT_FALSE(EZDialog::isOpen());
      EXPECT_EQ(Toast::current(), nullptr);
      continue;
    }
    if (c.form == ReportForm::dialog) {
      EXPECT_EQ(dialogMessage(), QStringLiteral("无法写入 /photos/a.png：disk full"));
      runTask(EZDialog::dismiss());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([] { return Toast::current() != nullptr; }, 30000));
      EXPECT_EQ(toastText(), QStringLiteral("无法写入 /photos/a.png：disk full"));
      EXPECT_FALSE(EZDialog::isOpen());
      Toast::dismissAll();
    }
    EXPECT_FALSE(ended);
  }
}

// Only a failure's own sentence reaches the user, in the language of the moment it is shown; any other
// exception says "Unknown error", and what it said goes to the log. A sentence with a caught failure puts the
// failure's sentence on a line after it.
TEST_F(ReportTest, OnlyAFailuresSentenceReachesTheUserAndTheRestGoesToTheLog) {
  S::load(QStringLiteral("en"));
  const auto madeInEnglish = std::make_exception_ptr(tenvo::Failure(&S::undo_failed, {}, "step 3: layer gone"));
  S::load(QStringLiteral("zh_CN"));
  struct Case {
    const char* name;
    std::function<void()> report;
    QString shown;
    QString logged;
  };
  const S& s = S::current();
  const Case cases[] = {
      {"internal text", [] { reportFailure(std::make_exception_ptr(std::runtime_error("mmap: EINVAL"))); },
       s.unknownError, "mmap: EINVAL"},
      {"empty text", [] { reportFailure(std::make_exception_ptr(std::runtime_error(""))); }, s.unknownError,
       "unknown exception"},
      {"not a std exception", [] { reportFailure(std::make_exception_ptr(42)); }, s.unknownError, "unknown exception"},
      {"failure made in English", [&] { reportFailure(madeInEnglish); }, s.undo_failed, "step 3: layer gone"},
      {"failure with arguments",
       [] { reportFailure(std::make_exception_ptr(tenvo::Failure(&S::projectTooLarge, {"1073"}))); },
       s.projectTooLarge.arg(1073), s.projectTooLarge.arg(1073)},
      {"sentence and internal detail",
       [&] { reportFailure(s.openProjectFailed, std::make_exception_ptr(std::runtime_error("main: bad header"))); },
       s.openProjectFailed, "main: bad header"},
      {"sentence and failure",
       [&] {
         reportFailure(s.openProjectFailed,
                       std::make_exception_ptr(tenvo::Failure(&S::fileMissing, {"/p/main"}, "main: ENOENT")));
       },
       s.openProjectFailed + "\n" + s.fileMissing.arg("/p/main"), "main: ENOENT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    c.report();
    const QString shown = dialogMessage();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
    runTask(EZDialog::dismiss());
  }
}

// The arguments fill the sentence in one pass: an argument that holds "%2" or "%1" is shown as it is.
TEST(FailureTest, ArgumentsAreFilledInOnePass) {
  S::load(QStringLiteral("en"));
  const tenvo::Failure f(&S::fileCantWrite, {"/a/%2 b", "%1 gone"});
  EXPECT_EQ(f.text(), S::current().fileCantWrite.arg("/a/%2 b", "%1 gone"));
  EXPECT_TRUE(f.text().contains("/a/%2 b")) << f.text().toStdString();
  EXPECT_TRUE(f.text().contains("%1 gone")) << f.text().toStdString();
  const tenvo::Failure missing(&S::fileCantWrite, {"/only"});
  EXPECT_TRUE(missing.text().contains("%2")) << missing.text().toStdString();
  EXPECT_EQ(std::string(f.what()), f.text().toStdString());
}

// The command line waits for the start-up's folders rather than polling, and reports folders that could not be
// set up in Chinese, with the reason after it.
TEST_F(ReportTest, CommandLineWaitsForTheFoldersAndReportsTheirFailure) {
  Navigator::registerRoute("test-start", [] { return new QWidget; });
  Navigator nav("test-start");
  nav.show();
  Completion<> folders;
  bool ended = false;
  auto open = openThenMark(&nav, photoPath("coffee.png"), folders, &ended);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ended);
  EXPECT_FALSE(EZDialog::isOpen());
  folders.fail(std::make_exception_ptr(std::runtime_error("/nowhere: permission denied")));
  runTask(std::move(open));
  EXPECT_TRUE(ended);
  EXPECT_EQ(dialogMessage(), QStringLiteral("无法创建该项目"));
  EXPECT_EQ(nav.currentRoute(), "test-start");
}

// A start-up step that fails is shown, not only logged, and fails the folders' wait when it comes before them.
TEST_F(ReportTest, StartupFailureIsShown) {
  StartupSteps steps;
  steps.initSharedPreferences = []() -> QCoro::Task<void> {
    throw std::runtime_error("no preference store");
    co_return;
  };
  bool appPathRan = false;
  steps.initAppPath = [&appPathRan] { appPathRan = true; };
  runTask(initUtils(steps));
  EXPECT_FALSE(appPathRan);
  EXPECT_EQ(dialogMessage(), QStringLiteral("Tenvo 未能完成启动，部分功能可能无法使用"));
}

// The update check's loud failure goes through the same path, in Chinese.
TEST_F(ReportTest, UpdateCheckFailureIsTranslated) {
  appUpdateCheckHost().showError();
  EXPECT_EQ(dialogMessage(), QStringLiteral("未知错误"));
}

// A start that ends before its window exists (a sign-in address too long to use) still shows why, in the
// interface's language, until the user closes the box.
TEST_F(ReportTest, AStartWithoutAWindowShowsItsFailureInABoxOfItsOwn) {
  QString shown;
  bool closedByUser = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 30000));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    shown = box->text();
    QTest::keyClick(box, Qt::Key_Return);
    closedByUser = true;
  });
  reportFailureWithoutWindow(S::current().signInAddressTooLong);
  EXPECT_TRUE(closedByUser);
  EXPECT_EQ(shown, QStringLiteral("浏览器传来的登录地址过长，未被采用。请重新登录。"));
  EXPECT_FALSE(EZDialog::isOpen());
}
