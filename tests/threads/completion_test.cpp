/*
 * Checks how a completion hands its value or error to the coroutines that wait on it: the first
 * outcome stays, copies share it, and waiters already suspended resume from the event loop, not
 * inside the completing call. The small coroutines below wait and record what they got, and
 * runTask turns the loop for them.
 */
#include "threads/completion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace {

QCoro::Task<void> waitInto(Completion<int> c, QStringList* trace, QString name) {
  const int v = co_await c;
  *trace << name + "=" + QString::number(v);
}

QCoro::Task<void> waitVoid(Completion<> c, bool* resumed) {
  co_await c;
  *resumed = true;
}

QCoro::Task<int> waitValue(Completion<int> c) { co_return co_await c; }

}  // namespace

TEST(Completion, EveryWaiterGetsTheValueFromTheEventLoopNotInsideComplete) {
  Completion<int> c;
  QStringList trace;
  auto a = waitInto(c, &trace, "a");
  auto b = waitInto(c, &trace, "b");
  EXPECT_FALSE(c.isCompleted());
  c.complete(7);
  trace << "completed";
  c.complete(8);  // the first value stays
  EXPECT_EQ(trace, QStringList{"completed"});
  runTask(std::move(a));
  // The loop run for the first task may have resumed this one too; runTask then returns without
  // waiting.
  runTask(std::move(b));
  EXPECT_EQ(trace, (QStringList{"completed", "a=7", "b=7"}));
  // A waiter that comes late gets the value at once.
  EXPECT_EQ(runTask(waitValue(c)), 7);
}

TEST(Completion, AnErrorIsRethrownToEveryWaiterAndAValueAfterItIsIgnored) {
  Completion<int> c;
  // This waiter is suspended before the failure, while the one at the end of the test starts after
  // it; both must get the error.
  auto first = waitValue(c);
  c.fail(std::make_exception_ptr(std::runtime_error("disk full")));
  c.complete(1);
  EXPECT_TRUE(c.isCompleted());
  EXPECT_TRUE(c.hasError());
  try {
    runTask(std::move(first));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "disk full");
  }
  EXPECT_THROW(runTask(waitValue(c)), std::runtime_error);
}

TEST(Completion, CopiesShareOneStateAndVoidCompletes) {
  Completion<> c;
  const Completion<> copy = c;
  bool resumed = false;
  auto task = waitVoid(copy, &resumed);
  c.complete();
  EXPECT_TRUE(copy.isCompleted());
  // Completing has only scheduled the waiter; it runs once events are processed.
  EXPECT_FALSE(resumed);
  QCoreApplication::processEvents();
  EXPECT_TRUE(resumed);
  runTask(std::move(task));
}
