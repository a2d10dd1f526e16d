/*
 * Reads time from one shared monotonic timer and posts delayed calls to the Qt event loop.
 */
#include "utils/burst_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

class SystemBurstClock : public BurstClock {
 public:
  SystemBurstClock() { timer_.start(); }
  qint64 nowMs() const override { return timer_.elapsed(); }
  void callAfter(int ms, std::function<void()> fn) override {
    // The application object is the context: fn runs in its thread, and is dropped if that object
    // is destroyed first.
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(fn));
  }

 private:
  QElapsedTimer timer_;
};

}  // namespace

std::shared_ptr<BurstClock> systemBurstClock() {
  static const auto clock = std::make_shared<SystemBurstClock>();
  return clock;
}
