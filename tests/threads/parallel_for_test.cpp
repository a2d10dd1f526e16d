#include "threads/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

constexpr int kRows = 4096;

// Two bodies that write one plain counter at the same time: a race of our own, which the thread checker must
// report although the bodies run on the pool it cannot see.
TENVO_CHILD_PROCESS(ParallelForRacingBodies) {
  std::atomic<int> inside{0};
  int hits = 0;
  tenvo::parallelFor(
      cv::Range(0, 64),
      [&](const cv::Range& part) {
        // relaxed: the wait for a second body orders nothing for the checker
        inside.fetch_add(1, std::memory_order_relaxed);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (inside.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        hits += part.size();
      },
      64);
  std::printf("%d\n", hits);
}

}  // namespace

// The caller fills the input, the bodies read it and write their rows, the caller reads the rows and reuses
// both buffers for the next call: every hand-over between the caller and the pool, many times over.
TEST(ParallelFor, TheBodiesSeeTheCallersInputAndTheCallerTheirRows) {
  ASSERT_GT(cv::getNumThreads(), 1) << "OpenCV's pool has one thread: nothing is handed over";
  std::vector<int> in(kRows), out(kRows);
  std::vector<std::thread::id> who(kRows);
  std::set<std::thread::id> threads;
  for (int round = 0; round < 50; ++round) {
    for (int y = 0; y < kRows; ++y) in[size_t(y)] = round * kRows + y;
    // In the first round each body waits for a second one, so that a busy machine still hands work to the pool.
    std::atomic<int> started{0};
    tenvo::parallelFor(
        cv::Range(0, kRows),
        [&](const cv::Range& rows) {
          if (round == 0) {
            started.fetch_add(1, std::memory_order_relaxed);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (started.load(std::memory_order_relaxed) < 2 && std::chrono::steady_clock::now() < until)
              std::this_thread::yield();
          }
          for (int y = rows.start; y < rows.end; ++y) {
            out[size_t(y)] = 2 * in[size_t(y)];
            who[size_t(y)] = std::this_thread::get_id();
          }
        },
        kRows / 16);
    for (int y = 0; y < kRows; ++y) ASSERT_EQ(out[size_t(y)], 2 * (round * kRows + y)) << "row " << y;
    threads.insert(who.begin(), who.end());
    std::fill(out.begin(), out.end(), -1);
  }
  EXPECT_GT(threads.size(), 1u) << "every body ran on one thread";
}

// What the thread checker reports of a race between two bodies: without it the program says nothing.
TEST(ParallelFor, ARaceBetweenTwoBodiesIsReported) {
#ifndef TENVO_TSAN_HANDOVER
  GTEST_SKIP() << "only a build with the thread checker reports races";
#endif
  test_child::expectRaceReport("ParallelForRacingBodies", "parallel_for_test.cpp");
}
