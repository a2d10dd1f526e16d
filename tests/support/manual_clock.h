#pragma once
// A burst clock that moves only when the test says so; due calls run in the order of their time.

#include <QtGlobal>
#include <functional>
#include <map>
#include <utility>

#include "utils/burst_clock.h"

class ManualClock : public BurstClock {
 public:
  qint64 nowMs() const override { return now_; }
  void callAfter(int ms, std::function<void()> fn) override { due_.emplace(now_ + ms, std::move(fn)); }

  // Moves the time on by `ms`, running every call that falls due on the way.
  void advance(qint64 ms) {
    const qint64 until = now_ + ms;
    while (!due_.empty() && due_.begin()->first <= until) {
      auto it = due_.begin();
      now_ = it->first;
      auto fn = std::move(it->second);
      due_.erase(it);
      fn();
    }
    now_ = until;
  }
  bool hasPendingCalls() const { return !due_.empty(); }

 private:
  qint64 now_ = 0;
  std::multimap<qint64, std::function<void()>> due_;
};
