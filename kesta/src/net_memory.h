#pragma once
// Large buffers of the removal network. A first touch of fresh memory costs far more than the write itself: the
// buffers start on huge pages where the kernel gives them, and their pages are first touched by the OpenMP threads
// together, not one by one by whichever step writes first.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kesta {

struct FreeBuffer {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<void, FreeBuffer>;

// 64-byte aligned, at least 64 bytes; zeroed when touched is set (the zeros are written in parallel).
Buffer allocate(size_t bytes, bool touched = false);

// Writes zeros over [data, data + bytes) on the OpenMP threads.
void zeroInParallel(void* data, size_t bytes);

}  // namespace kesta
