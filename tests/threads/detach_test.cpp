#include "threads/detach.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "threads/completion.h"

namespace {

QCoro::Task<int> valueAfter(Completion<int> gate, bool* ended) {
  const int v = co_await gate;
  *ended = true;
  co_return v;
}

QCoro::Task<void> nothingAfter(Completion<int> gate, bool* ended) {
  co_await gate;
  *ended = true;
}

std::string textOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
  }
  return {};
}

}  // namespace

// Puts a recording reporter in place for one test and takes it away after.
class Detach : public testing::Test {
 protected:
  void SetUp() override {
    setFailureReporter([this](std::exception_ptr e, ReportForm form) { failures.push_back({textOf(e), form}); });
  }
  void TearDown() override { setFailureReporter({}); }
  std::vector<std::pair<std::string, ReportForm>> failures;
};

// The task runs on after detach returns; the reporter hears of a failure, in the form asked for, and only of a
// failure.
TEST_F(Detach, TheTaskRunsOnAndOnlyItsFailureIsReported) {
  for (bool withValue : {true, false}) {
    for (bool fails : {false, true}) {
      for (ReportForm form : {ReportForm::dialog, ReportForm::toast}) {
        failures.clear();
        Completion<int> gate;
        bool ended = false;
        if (withValue) {
          detach(valueAfter(gate, &ended), form);
        } else {
          detach(nothingAfter(gate, &ended), form);
        }
        EXPECT_FALSE(ended);
        EXPECT_TRUE(failures.empty());
        if (fails) {
          gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
        } else {
          gate.complete(4);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended || !failures.empty(); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(ended, !fails);
        using Reported = std::vector<std::pair<std::string, ReportForm>>;
        const Reported expected = fails ? Reported{{"disk full", form}} : Reported{};
        EXPECT_EQ(failures, expected);
      }
    }
  }
}

// A program without views has no reporter: the failure is logged with its text.
TEST(DetachWithoutViews, AFailureIsLoggedWithItsText) {
  Completion<int> gate;
  bool ended = false;
  testing::internal::CaptureStderr();
  detach(valueAfter(gate, &ended));
  gate.fail(std::make_exception_ptr(std::runtime_error("offline")));
  QCoreApplication::processEvents();  // the gate resumes its waiter from the event loop
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ended);
  EXPECT_NE(log.find("detached task failed: offline"), std::string::npos) << log;
}
