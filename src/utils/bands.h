#pragma once
// The one way to spread the rows of one frame or one export over several threads. runBands calls band(i) for
// every i in [0, count): on the calling thread and on helpers of a pool kept for bands, and returns when every
// band has ended; the first failure is rethrown after that, and the bands not yet begun are skipped. Helpers
// that the pool starts after the caller has finished do nothing, so the caller never waits for a busy pool.
// What the caller wrote before the call is seen by every band, what the bands wrote is seen by the caller after
// it. Any thread; the bands run on the caller's snapshot of what they read.

#include <functional>

namespace tenvo {

void runBands(int count, const std::function<void(int band)>& band);

// How many threads runBands uses at most, the caller's included.
int bandThreads();

}  // namespace tenvo
