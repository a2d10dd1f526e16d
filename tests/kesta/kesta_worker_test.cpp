#include "kesta/kesta_worker.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "kesta.h"
#include "test_support.h"

namespace {
struct Tag {
  int value;
};

int doubled(int& v) { return v * 2; }
// The first job holds the worker until all three are sent, so that they wait at once: answers handed out in any
// order but the sending one would show.
std::promise<void> threeSent;
int heldUntilSent(int& v) {
  if (v == 1) threeSent.get_future().wait();
  return v * 2;
}
// The first job holds the worker until every request has been sent, so that all of them wait at once.
std::promise<void> allSent;
int heldDouble(int& v) {
  if (v == 0) allSent.get_future().wait();
  return v * 2;
}
std::thread::id threadOf(int&) { return std::this_thread::get_id(); }
ImgRoi roiJob(int& v) { return ImgRoi{v, v + 1, v + 2, v + 3}; }
int failingJob(int&) { throw std::runtime_error("job failed on purpose"); }

QCoro::Task<std::vector<int>> runMany(int n) {
  std::vector<QCoro::Task<int>> tasks;
  for (int i = 0; i < n; ++i) tasks.push_back(kestaWorkerRun(i, &heldDouble));
  allSent.set_value();
  std::vector<int> results;
  for (auto& t : tasks) results.push_back(co_await t);
  co_return results;
}

// The order in which jobs ran on the worker; the gate holds the worker until the test opens it.
std::mutex ranMutex;
std::vector<int> ran;
std::promise<void> gate;
int recordRun(int& v) {
  if (v == 0) gate.get_future().wait();
  const std::lock_guard lock(ranMutex);
  ran.push_back(v);
  return v;
}

// A job that says it started and ends only once the stop has begun, and one that only counts its runs.
std::promise<void> slowStarted;
std::atomic<bool> stopBegun{false}, slowEnded{false};
std::atomic<int> countedRuns{0};
int slowToEnd(int&) {
  slowStarted.set_value();
  while (!stopBegun) std::this_thread::yield();
  slowEnded = true;
  return 0;
}
int countRun(int&) { return ++countedRuns; }

// Records the order in which answers arrive on the UI thread.
QCoro::Task<void> recordInto(std::vector<int>& order, int i) {
  order.push_back(co_await kestaWorkerRun(i, &heldUntilSent) / 2);
}
}  // namespace

TEST(KestaWorkerDeathTest, FirstRequestsShareOneStartAndAnswerInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so that the worker has not been started yet.
  EXPECT_EXIT(
      {
        if (kestaWorkerStartCount() != 0) std::exit(2);
        std::vector<int> order;
        auto a = recordInto(order, 1);
        auto b = recordInto(order, 2);
        auto c = recordInto(order, 3);
        threeSent.set_value();
        runTask(std::move(a));
        runTask(std::move(b));
        runTask(std::move(c));
        if (kestaWorkerStartCount() != 1) std::exit(3);
        std::exit(order == std::vector<int>{1, 2, 3} ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(KestaWorker, ManyPendingRequestsEachGetTheirOwnAnswer) {
  const auto results = runTask(runMany(8));
  ASSERT_EQ(results.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], 2 * i);
  EXPECT_EQ(kestaWorkerStartCount(), 1);
}

TEST(KestaWorker, JobsRunOnOneThreadThatIsNotTheCaller) {
  const auto a = runTask(kestaWorkerRun(0, &threadOf));
  const auto b = runTask(kestaWorkerRun(0, &threadOf));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, std::this_thread::get_id());
}

TEST(KestaWorker, ResultsOfTheirOwnKindArriveUnchanged) {
  const ImgRoi r = runTask(kestaWorkerRun(7, &roiJob));
  EXPECT_EQ(r.x0, 7);
  EXPECT_EQ(r.y1, 10);
}

TEST(KestaWorker, AFailingJobIsRethrownToItsCallerAndTheWorkerGoesOn) {
  try {
    runTask(kestaWorkerRun(0, &failingJob));
    FAIL() << "expected the job's error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "job failed on purpose");
  }
  EXPECT_EQ(runTask(kestaWorkerRun(4, &doubled)), 8);
}

TEST(KestaWorker, UnsupportedMessagesNameTheirType) {
  auto message = [](auto&& fn) -> std::string {
    try {
      fn();
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return {};
  };
  EXPECT_EQ(message([] { kestaWorkerListen(std::any(Tag{1})); }),
            "Unsupported message type: (anonymous namespace)::Tag");
  EXPECT_EQ(message([] { kestaUiListen(std::any(42)); }), "Unsupported message type: int");
  // An answer that no request waits for is a programming error too.
  EXPECT_NE(message([] {
              kestaUiListen(std::any(WorkerResponse{999999, std::any(1), nullptr}));
            }).find("999999"),
            std::string::npos);
}

TEST(KestaWorker, WorkerListenerRunsTheJobOfARequest) {
  WorkerRequest request{5, std::any(21), [](std::any& p) { return std::any(std::any_cast<int>(p) * 2); }};
  const WorkerResponse response = kestaWorkerListen(std::any(request));
  EXPECT_EQ(response.id, 5u);
  EXPECT_EQ(std::any_cast<int>(response.result), 42);
  EXPECT_FALSE(response.error);
}

TEST(KestaWorker, IdleJobsWaitForEveryJobSentBeforeTheyStart) {
  runTask(kestaWorker());  // a known port: each request below is sent at its call
  auto held = kestaWorkerRun(0, &recordRun);
  auto idleFirst = kestaWorkerRunIdle(11, &recordRun);
  auto urgent = kestaWorkerRun(1, &recordRun);
  auto idleSecond = kestaWorkerRunIdle(12, &recordRun);
  auto urgentToo = kestaWorkerRun(2, &recordRun);
  gate.set_value();
  EXPECT_EQ(runTask(std::move(idleSecond)), 12);
  EXPECT_EQ(runTask(std::move(idleFirst)), 11);
  runTask(std::move(held));
  runTask(std::move(urgent));
  runTask(std::move(urgentToo));
  const std::lock_guard lock(ranMutex);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 11, 12}));
}

TEST(KestaWorkerDeathTest, StoppingWaitsForTheRunningJobAndDropsTheWaitingOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        runTask(kestaWorker());
        auto running = kestaWorkerRun(0, &slowToEnd);
        auto waiting = kestaWorkerRun(0, &countRun);
        slowStarted.get_future().wait();
        stopBegun = true;
        kestaWorkerStop();
        if (!slowEnded) std::exit(2);
        if (countedRuns != 0) std::exit(3);
        kestaWorkerStop();  // once stopped, a second stop has nothing to wait for
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

namespace {
// An idle job that runs until it is told to give way.
std::promise<void> yieldingStarted;
int runUntilToldToGiveWay(int&) {
  yieldingStarted.set_value();
  while (kestaWorkerJobsWaiting() == 0) std::this_thread::yield();
  return 0;
}
}  // namespace

// A stop waits for the running job, so idle work (the network's trial forward) is told to give way to it.
TEST(KestaWorkerDeathTest, StoppingTellsTheRunningIdleJobToGiveWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        runTask(kestaWorker());
        auto idle = kestaWorkerRunIdle(0, &runUntilToldToGiveWay);
        yieldingStarted.get_future().wait();
        kestaWorkerStop();  // returns only once the job has given way
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

namespace {
// An idle job that says it started, holds the worker until two jobs were sent behind it, then reports what it saw
// waiting.
std::promise<void> idleStarted, twoSent;
int waitingSeen(int&) {
  idleStarted.set_value();
  twoSent.get_future().wait();
  return kestaWorkerJobsWaiting();
}
}  // namespace

// What an idle job asks to know whether to give way: the jobs sent behind it while it runs, none once they ran.
TEST(KestaWorker, AnIdleJobSeesTheJobsThatWaitBehindIt) {
  runTask(kestaWorker());
  EXPECT_EQ(kestaWorkerJobsWaiting(), 0);
  auto idle = kestaWorkerRunIdle(0, &waitingSeen);
  idleStarted.get_future().wait();
  auto idleToo = kestaWorkerRunIdle(1, &doubled);  // idle work does not count
  auto first = kestaWorkerRun(2, &doubled);
  auto second = kestaWorkerRun(3, &doubled);
  twoSent.set_value();
  EXPECT_EQ(runTask(std::move(idle)), 2);
  EXPECT_EQ(runTask(std::move(first)), 4);
  EXPECT_EQ(runTask(std::move(second)), 6);
  EXPECT_EQ(runTask(std::move(idleToo)), 2);
  EXPECT_EQ(kestaWorkerJobsWaiting(), 0);
}
