#include "threads/pool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "run_task.h"

namespace {

constexpr int kValues = 4096;

// A job that writes a plain counter while the caller writes it too, before awaiting the job: a race of our own,
// which the thread checker must report although the job runs on Qt's pool.
TENVO_CHILD_PROCESS(PoolRacingJob) {
  std::atomic<bool> jobInside{false}, callerWrote{false};
  int hits = 0;
  auto job = tenvo::runOnPool([&] {
    jobInside.store(true, std::memory_order_relaxed);
    ++hits;
    // relaxed: the wait for the caller orders nothing for the checker
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!callerWrote.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!jobInside.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ++hits;
  callerWrote.store(true, std::memory_order_relaxed);
  const auto wait = [](tenvo::PoolFuture<void> j) -> QCoro::Task<void> { co_await j; };
  runTask(wait(job));
  std::printf("%d\n", hits);
}

QCoro::Task<std::vector<int>> doubledOnPool(const std::vector<int>& in, std::vector<int>& out,
                                            std::vector<Qt::HANDLE>& where) {
  auto job = tenvo::runOnPool([&in, &out, &where] {
    for (int i = 0; i < kValues; ++i) out[size_t(i)] = 2 * in[size_t(i)];
    where.push_back(QThread::currentThreadId());
    return std::vector<int>(out.begin(), out.begin() + 4);
  });
  // a second waiter of the same job, its result left aside
  const tenvo::PoolFuture<void> same = job;
  const std::vector<int> head = co_await job;
  co_await same;
  co_return head;
}

// A gate a job waits at until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_);
    reached_ = true;
    reachedCv_.notify_all();
    openCv_.wait(lock, [&] { return open_; });
  }
  // Until a job waits at the gate; false after two seconds without one.
  bool reached() {
    std::unique_lock lock(m_);
    return reachedCv_.wait_for(lock, std::chrono::seconds(2), [&] { return reached_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    openCv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable reachedCv_, openCv_;
  bool reached_ = false, open_ = false;
};

// Whether `flag` is set within the time.
bool setWithin(const std::atomic<bool>& flag, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return flag;
}

}  // namespace

// The caller fills the input, the job reads it and writes its output and its result, the caller reads them and
// reuses the buffers: every hand-over between the caller and the pool, many times over.
TEST(Pool, AJobSeesTheCallersWritesAndItsWaitersSeeItsOwn) {
  std::vector<int> in(kValues), out(kValues);
  std::vector<Qt::HANDLE> where;
  for (int round = 0; round < 50; ++round) {
    for (int i = 0; i < kValues; ++i) in[size_t(i)] = round * kValues + i;
    const std::vector<int> head = runTask(doubledOnPool(in, out, where));
    ASSERT_EQ(head, (std::vector<int>{2 * round * kValues, 2 * (round * kValues + 1), 2 * (round * kValues + 2),
                                      2 * (round * kValues + 3)}));
    for (int i = 0; i < kValues; ++i) ASSERT_EQ(out[size_t(i)], 2 * (round * kValues + i)) << i;
    std::fill(out.begin(), out.end(), -1);
  }
  ASSERT_EQ(where.size(), 50u);
  for (Qt::HANDLE t : where) EXPECT_NE(t, QThread::currentThreadId()) << "a job ran on the caller's thread";
}

// A job's arguments are its own copies, and what it throws reaches every waiter.
TEST(Pool, ArgumentsAreCopiedAndAFailureReachesTheWaiter) {
  const auto run = [](int a, int b) -> QCoro::Task<int> {
    auto job = tenvo::runOnPool([](int x, int y) { return x * y; }, a, b);
    co_return co_await job;
  };
  EXPECT_EQ(runTask(run(6, 7)), 42);
  const auto failing = []() -> QCoro::Task<int> {
    auto job = tenvo::runOnPool([]() -> int { throw std::runtime_error("the job failed"); });
    const tenvo::PoolFuture<void> same = job;
    try {
      co_await same;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the job failed");
    }
    co_return co_await job;
  };
  try {
    runTask(failing());
    ADD_FAILURE() << "expected the job's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the job failed");
  }
}

// A result the job handed over is the awaiter's alone once the job's futures are gone, before the event loop turns
// again: a caller may rewrite a large image in place without its being copied. Until then each waiter has a copy.
TEST(Pool, AnAwaitedResultIsTheWaitersOwnOnceTheFuturesGo) {
  const auto awaited = []() -> QCoro::Task<std::pair<bool, bool>> {
    QImage image;
    bool sharedMeanwhile = false;
    {
      auto job = tenvo::runOnPool([] {
        QImage made(256, 256, QImage::Format_RGBA8888_Premultiplied);
        made.fill(Qt::red);
        return made;
      });
      const tenvo::PoolFuture<QImage> second = job;
      image = co_await job;
      const QImage other = co_await second;
      sharedMeanwhile = !image.isDetached() && other == image;
    }
    co_return std::pair{sharedMeanwhile, image.isDetached()};
  };
  const auto [sharedMeanwhile, own] = runTask(awaited());
  EXPECT_TRUE(sharedMeanwhile);
  EXPECT_TRUE(own);
}

// What the thread checker reports of a race inside a pool job: without it the program says nothing.
TEST(Pool, ARaceInsideAJobIsReported) {
#ifndef TENVO_TSAN_HANDOVER
  GTEST_SKIP() << "only a build with the thread checker reports races";
#endif
  test_child::expectRaceReport("PoolRacingJob", "pool_test.cpp");
}

// A job given up before its pool started it never runs; awaiting it is a mistake the waiter hears of.
TEST(Pool, AJobGivenUpBeforeItStartsNeverRuns) {
  QThreadPool pool;
  pool.setMaxThreadCount(1);
  Gate gate;
  auto first = tenvo::runOn(pool, [&] { gate.wait(); });
  ASSERT_TRUE(gate.reached());
  std::atomic<bool> ran{false};
  auto second = tenvo::runOn(pool, [&] {
    ran = true;
    return 7;
  });
  EXPECT_TRUE(second.cancel());
  EXPECT_TRUE(second.cancel()) << "given up already";
  gate.open();
  pool.waitForDone();
  EXPECT_FALSE(ran);
  const auto wait = [](tenvo::PoolFuture<int> job) -> QCoro::Task<int> { co_return co_await job; };
  EXPECT_THROW(runTask(wait(second)), std::logic_error);
  runTask([](tenvo::PoolFuture<void> job) -> QCoro::Task<void> { co_await job; }(first));
}

// A running job given up lends its pool a thread until it returns: the pool's next jobs run beside it, and once it
// has returned the pool is back to its own count.
TEST(Pool, ARunningJobGivenUpLendsItsThreadUntilItReturns) {
  QThreadPool pool;
  pool.setMaxThreadCount(1);
  Gate stuck;
  auto job = tenvo::runOn(pool, [&] { stuck.wait(); });
  ASSERT_TRUE(stuck.reached());
  std::atomic<bool> besideRan{false};
  auto beside = tenvo::runOn(pool, [&] { besideRan = true; });
  EXPECT_FALSE(setWithin(besideRan, std::chrono::milliseconds(100))) << "the pool has one thread, taken";
  EXPECT_TRUE(job.cancel());
  EXPECT_TRUE(setWithin(besideRan, std::chrono::seconds(2))) << "no thread was lent";
  stuck.open();
  pool.waitForDone();
  EXPECT_EQ(pool.activeThreadCount(), 0);
  // one thread again: a second job waits behind a first that holds it
  Gate holds;
  auto holding = tenvo::runOn(pool, [&] { holds.wait(); });
  ASSERT_TRUE(holds.reached());
  std::atomic<bool> behindRan{false};
  auto behind = tenvo::runOn(pool, [&] { behindRan = true; });
  EXPECT_FALSE(setWithin(behindRan, std::chrono::milliseconds(100))) << "the lent thread was not given back";
  holds.open();
  EXPECT_TRUE(setWithin(behindRan, std::chrono::seconds(2)));
  pool.waitForDone();
}

// Once a job has returned it is not given up: its result is awaited as usual.
TEST(Pool, AJobThatHasReturnedIsNotGivenUp) {
  QThreadPool pool;
  auto job = tenvo::runOn(pool, [] { return 42; });
  pool.waitForDone();
  EXPECT_FALSE(job.cancel());
  EXPECT_EQ(runTask([](tenvo::PoolFuture<int> j) -> QCoro::Task<int> { co_return co_await j; }(job)), 42);
  EXPECT_FALSE(tenvo::PoolFuture<int>().cancel()) << "a future of no job";
}
