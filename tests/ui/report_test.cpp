#include "ui/common/report.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "dialog_driver.h"
#include "editor_env.h"
#include "texts/s.h"
#include "ui/command_line.h"
#include "ui/common/toast.h"
#include "ui/navigator.h"
#include "ui/startup.h"
#include "ui/version_check.h"
#include "update_check/update_check.h"
#include "utils/completion.h"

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
      gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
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
      EXPECT_EQ(dialogMessage(), "disk full");
      runTask(EZDialog::dismiss());
    } else {
      ASSERT_TRUE(QTest::qWaitFor([] { return Toast::current() != nullptr; }, 30000));
      EXPECT_EQ(toastText(), "disk full");
      EXPECT_FALSE(EZDialog::isOpen());
      Toast::dismissAll();
    }
    EXPECT_FALSE(ended);
  }
}

// A failure without a text of its own says "Unknown error" in the interface's language; a sentence with a
// detail puts the detail on its own line after it.
TEST_F(ReportTest, FailureTextsAreTranslatedWithTheDetailAfter) {
  reportFailure(std::make_exception_ptr(std::runtime_error("")));
  EXPECT_EQ(dialogMessage(), QStringLiteral("未知错误"));
  reportFailure(S::current().openProjectFailed, std::make_exception_ptr(std::runtime_error("main: bad header")));
  EXPECT_EQ(dialogMessage(), QStringLiteral("无法打开该项目\nmain: bad header"));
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
  EXPECT_EQ(dialogMessage(), QStringLiteral("无法创建该项目\n/nowhere: permission denied"));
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
  EXPECT_EQ(dialogMessage(), QStringLiteral("Tenvo 未能完成启动，部分功能可能无法使用\nno preference store"));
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
