#include "threads/thread_handover.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

constexpr int kHandedValues = 4096;

// Posts `call` from a thread of its own, which stays alive until the call has run here: its end would order all
// it did before for the checker, and hide what the post alone does not order. Relaxed flags order nothing.
template <typename Post>
void postFromAThreadAndRun(const Post& post, const std::atomic<bool>& ran) {
  std::atomic<bool> release{false};
  std::thread poster([&] {
    post();
    while (!release.load(std::memory_order_relaxed)) std::this_thread::yield();
  });
  const bool done = QTest::qWaitFor([&] { return ran.load(std::memory_order_relaxed); }, 10000);
  release.store(true, std::memory_order_relaxed);
  poster.join();
  EXPECT_TRUE(done);
}

// A thread writes a counter and posts a plain functor that reads it to the UI thread: a race of our own, which
// the thread checker must report although Qt's queue carries the call.
TENVO_CHILD_PROCESS(PostedPlainRace) {
  int written = 0;
  std::atomic<bool> ran{false};
  QObject receiver;
  postFromAThreadAndRun(
      [&] {
        written = 7;
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
              std::printf("%d\n", written);
              ran.store(true, std::memory_order_relaxed);
            },
            Qt::QueuedConnection);
      },
      ran);
}

// The call posted from another thread reads what that thread wrote before it, and its results are read here:
// with the hand-over named, the checker has nothing to report, many times over.
TEST(PostedCall, SeesWhatThePosterWroteBeforeThePost) {
  QObject receiver;
  for (int round = 0; round < 50; ++round) {
    std::vector<int> in(kHandedValues), out;
    std::atomic<bool> ran{false};
    Qt::HANDLE where = nullptr;
    postFromAThreadAndRun(
        [&] {
          for (int i = 0; i < kHandedValues; ++i) in[size_t(i)] = round + i;
          QMetaObject::invokeMethod(&receiver, tenvo::handover::posted([&] {
            out = in;
            where = QThread::currentThreadId();
            ran.store(true, std::memory_order_relaxed);
          }),
                                    Qt::QueuedConnection);
        },
        ran);
    EXPECT_EQ(where, QThread::currentThreadId());
    ASSERT_EQ(out.size(), size_t(kHandedValues));
    for (int i = 0; i < kHandedValues; ++i) ASSERT_EQ(out[size_t(i)], round + i) << i;
  }
}

TEST(PostedCall, ARaceInAPlainPostedFunctorIsReported) {
#ifndef TENVO_TSAN_HANDOVER
  GTEST_SKIP() << "only a build with the thread checker reports races";
#endif
  test_child::expectRaceReport("PostedPlainRace", "thread_handover_test.cpp");
}

}  // namespace
