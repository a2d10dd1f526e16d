#pragma once
// Waiting on a condition while the event loop turns.

#include <QTest>
#include <functional>

// True once `done` holds; false when it still does not after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  return QTest::qWaitFor(done, timeoutMs);
}
