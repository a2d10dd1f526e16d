#pragma once
// Large buffers of the removal network. A first touch of fresh memory costs far more than the write itself: the
// buffers start on huge pages where the kernel gives them, and their pages are first touched by the OpenMP threads
// together, not one by one by whichever step writes first.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kesta {

struct FreeBuffer {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<void, FreeBuffer>;

// 64-byte aligned, at least 64 bytes; zeroed when touched is set (the zeros are written in parallel).
Buffer allocate(size_t bytes, bool touched = false);

// Writes zeros over [data, data + bytes) on the OpenMP threads.
void zeroInParallel(void* data, size_t bytes);

// A buffer's use over the steps of a forward: written first at step `first`, read last at step `last`.
struct Lifetime {
  size_t bytes;
  int first, last;
};

// Offsets into one buffer, 64-byte aligned, such that two uses alive at a common step never share a byte; total is
// set to the buffer's size. The largest go first, each into the tightest gap left by those placed that live with it.
std::vector<size_t> layOut(const std::vector<Lifetime>& uses, size_t& total);

}  // namespace kesta
