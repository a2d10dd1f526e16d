#include "threads/thread_handover.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <string>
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

// Calls that own what they read (a string each), posted one at a time to an event loop that waits for them: Qt
// frees a call's storage on whichever thread lets go of it last, often the poster, right after the call has read
// it here. The checker sees the free follow the read, and every call reads its own text.
TEST(PostedCall, ACallFreedByThePosterAfterItRanIsNoRace) {
  constexpr int kCalls = 2000;
  QObject receiver;
  QEventLoop loop;
  std::vector<int> seen(kCalls, -1);
  std::atomic<int> ran{0};
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    for (int i = 0; i < kCalls && !stop.load(std::memory_order_relaxed); ++i) {
      QMetaObject::invokeMethod(&receiver, tenvo::handover::posted([&, i, text = std::string(64, char('a' + i % 26))] {
        seen[size_t(i)] = text[size_t(i % 64)] - 'a';
        if (ran.fetch_add(1, std::memory_order_relaxed) + 1 == kCalls) loop.quit();
      }),
                                Qt::QueuedConnection);
      // the loop is waiting again before the next one comes
      while (ran.load(std::memory_order_relaxed) <= i && !stop.load(std::memory_order_relaxed))
        std::this_thread::yield();
    }
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  stop.store(true, std::memory_order_relaxed);
  poster.join();
  ASSERT_EQ(ran.load(), kCalls);
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[size_t(i)], i % 26) << i;
}

TEST(PostedCall, ARaceInAPlainPostedFunctorIsReported) {
#ifndef TENVO_TSAN_HANDOVER
  GTEST_SKIP() << "only a build with the thread checker reports races";
#endif
  test_child::expectRaceReport("PostedPlainRace", "thread_handover_test.cpp");
}

}  // namespace
