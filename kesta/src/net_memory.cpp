#include "net_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace kesta {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

Buffer allocate(size_t bytes, bool touched) {
  bytes = (std::max<size_t>(bytes, 64) + 63) / 64 * 64;
  void* p = nullptr;
  if (bytes >= kHugePage) {
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, bytes);
    if (p) ::madvise(p, bytes, MADV_HUGEPAGE);
  } else {
    p = std::aligned_alloc(64, bytes);
  }
  if (!p) throw std::bad_alloc();
  Buffer b(p);
  if (touched) zeroInParallel(p, bytes);
  return b;
}

void zeroInParallel(void* data, size_t bytes) {
  auto* p = static_cast<char*>(data);
  const auto chunks = static_cast<long>((bytes + kHugePage - 1) / kHugePage);
#pragma omp parallel for schedule(static)
  for (long i = 0; i < chunks; ++i) {
    const size_t at = static_cast<size_t>(i) * kHugePage;
    std::memset(p + at, 0, std::min(kHugePage, bytes - at));
  }
}

}  // namespace kesta
