/*
 * Checks that detach lets a task run that nobody awaits and passes its failure, and nothing else,
 * to a handler. A Completion serves as the gate: the coroutine waits on it, the test sees that
 * nothing has ended, then completes or fails it and turns the event loop until an outcome shows.
 * The ready-made logging handler is called directly.
 */
#include "utils/detach.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/completion.h"

namespace {

// The gate is taken by value because copies share one state: completing the test's copy wakes this
// one.
QCoro::Task<int> valueAfter(Completion<int> gate, bool* ended) {
  const int v = co_await gate;
  *ended = true;
  co_return v;
}

QCoro::Task<void> nothingAfter(Completion<int> gate, bool* ended) {
  co_await gate;
  *ended = true;
}

// Gives an empty text for anything not derived from std::exception.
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

// The task runs on after detach returns; the handler hears of a failure, and only of a failure.
TEST(Detach, TheTaskRunsOnAndOnlyItsFailureReachesTheHandler) {
  for (bool withValue : {true, false}) {
    for (bool fails : {false, true}) {
      Completion<int> gate;
      bool ended = false;
      std::vector<std::string> failures;
      const FailureHandler record = [&failures](std::exception_ptr e) { failures.push_back(textOf(e)); };
      if (withValue) {
        detach(valueAfter(gate, &ended), record);
      } else {
        detach(nothingAfter(gate, &ended), record);
      }
      EXPECT_FALSE(ended);
      EXPECT_TRUE(failures.empty());
      if (fails) {
        gate.fail(std::make_exception_ptr(std::runtime_error("disk full")));
      } else {
        gate.complete(4);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return ended || !failures.empty(); }, 5000));
      // One more turn gives an unexpected extra handler call the chance to show before the
      // outcomes are compared.
      QCoreApplication::processEvents();
      EXPECT_EQ(ended, !fails);
      EXPECT_EQ(failures, fails ? std::vector<std::string>{"disk full"} : std::vector<std::string>{});
    }
  }
}

TEST(Detach, LogFailureWritesWhatFailedAndWhy) {
  testing::internal::CaptureStderr();
  logFailure(QStringLiteral("update check"))(std::make_exception_ptr(std::runtime_error("offline")));
  // A thrown int has no what(), hence the unknown error expected below.
  logFailure(QStringLiteral("warm-up"))(std::make_exception_ptr(42));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("update check: offline"), std::string::npos) << log;
  EXPECT_NE(log.find("warm-up: unknown error"), std::string::npos) << log;
}
