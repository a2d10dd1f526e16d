#include "utils/pool.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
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
