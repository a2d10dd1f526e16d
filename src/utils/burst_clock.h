#pragma once
// The time source of timed input (wheel bursts, the double-tap window); tests give a clock they move by hand.
// UI thread only.

#include <QtGlobal>
#include <functional>
#include <memory>

class BurstClock {
 public:
  virtual ~BurstClock() = default;
  virtual qint64 nowMs() const = 0;
  // Calls `fn` once from the event loop, `ms` milliseconds from now.
  virtual void callAfter(int ms, std::function<void()> fn) = 0;
};

// The clock of the running program: a monotonic timer and precise single-shot timers.
std::shared_ptr<BurstClock> systemBurstClock();
