#include "threads/bands.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// Each band runs once, and what the caller wrote before is what the bands read; what they wrote is seen after.
TEST(Bands, EveryBandRunsOnceAndSeesTheCallersData) {
  for (int count : {0, 1, 2, 7, 200}) {
    std::vector<int> in(static_cast<size_t>(count)), out(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) in[size_t(i)] = 3 * i + 1;
    tenvo::runBands(count, [&](int band) { out[size_t(band)] += 2 * in[size_t(band)]; });
    for (int i = 0; i < count; ++i) EXPECT_EQ(out[size_t(i)], 6 * i + 2) << "count " << count << " band " << i;
  }
}

// Bands run side by side: the first waits until a second one has started on another thread.
TEST(Bands, BandsRunOnSeveralThreads) {
  if (tenvo::bandThreads() < 2) GTEST_SKIP() << "one processor";
  std::mutex m;
  std::condition_variable cv;
  std::set<Qt::HANDLE> threads;
  bool met = false;
  tenvo::runBands(2, [&](int) {
    std::unique_lock lock(m);
    threads.insert(QThread::currentThreadId());
    if (threads.size() >= 2) {
      met = true;
      cv.notify_all();
    }
    // the caller would do both bands alone only if no helper ever started
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return met; });
  });
  EXPECT_TRUE(met);
  EXPECT_EQ(threads.size(), 2u);
}

// A band that calls runBands while every helper is busy does its bands itself instead of waiting for the pool.
TEST(Bands, ACallFromABandDoesNotWaitForTheBusyPool) {
  const int outer = 2 * tenvo::bandThreads(), inner = 5;
  std::vector<std::atomic<int>> seen(size_t(outer * inner));
  tenvo::runBands(outer, [&](int o) { tenvo::runBands(inner, [&](int i) { ++seen[size_t(o * inner + i)]; }); });
  for (const auto& s : seen) EXPECT_EQ(s.load(), 1);
}

// The first failure is rethrown once no band runs any more; bands not yet begun are skipped.
TEST(Bands, AFailureIsRethrownAfterTheRunningBandsHaveEnded) {
  constexpr int kCount = 1000000;
  std::mutex m;
  std::condition_variable cv;
  bool thrown = false;
  std::atomic<int> running = 0, ran = 0;
  int runningAtReturn = -1;
  try {
    tenvo::runBands(kCount, [&](int band) {
      ++running;
      ++ran;
      if (band == 3) {
        {
          const std::lock_guard lock(m);
          thrown = true;
        }
        cv.notify_all();
        --running;
        throw std::runtime_error("band 3 failed");
      }
      if (band > 3) {
        // later bands are taken after band 3: they hold on until it has failed
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return thrown; });
      }
      --running;
    });
    ADD_FAILURE() << "no failure came back";
  } catch (const std::runtime_error& e) {
    runningAtReturn = running.load();
    EXPECT_STREQ(e.what(), "band 3 failed");
  }
  EXPECT_EQ(runningAtReturn, 0);
  EXPECT_LT(ran.load(), kCount);
}

}  // namespace

// Bands of a painting end on whole device rows and cover the image once, whatever the pixel ratio; each band
// clears its own rows first when asked, and one band (or 0 rows) is one painter on the calling thread.
TEST(PaintInBands, BandsCoverEveryDeviceRowOnceAndClearTheirOwn) {
  struct Case {
    double ratio;
    int bandRows;
    int bands;
  };
  for (const Case c : {Case{1, 88, 3}, Case{1.5, 88, 3}, Case{2, 7, 34}, Case{1.25, 7, 40}, Case{1, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", rows " << c.bandRows);
    QImage image(40, 200, QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::red);
    std::mutex mutex;
    std::vector<int> painters(size_t(image.height()), 0);
    int calls = 0;
    tenvo::paintInBands(
        image,
        [&](QPainter& p, const QRect* band) {
          const std::lock_guard lock(mutex);
          ++calls;
          const QRectF device = band ? p.deviceTransform().mapRect(QRectF(*band)) : QRectF(image.rect());
          // whole device rows
          EXPECT_DOUBLE_EQ(device.top(), std::round(device.top()));
          EXPECT_DOUBLE_EQ(device.bottom(), std::round(device.bottom()));
          const int top = int(std::round(device.top())),
                    bottom = std::min(image.height(), int(std::round(device.bottom())));
          for (int y = top; y < bottom; ++y) ++painters[size_t(y)];
        },
        c.bandRows, 0x7f);
    EXPECT_EQ(calls, c.bands);
    EXPECT_EQ(std::count(painters.begin(), painters.end(), 1), image.height());
    for (int y = 0; y < image.height(); ++y) ASSERT_EQ(image.constScanLine(y)[4 * 39 + 3], 0x7f) << "row " << y;
  }
}
