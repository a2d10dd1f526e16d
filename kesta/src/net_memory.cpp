#include "net_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kesta {
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

Buffer allocate(size_t bytes, bool touched) {
  bytes = (std::max<size_t>(bytes, 64) + 63) / 64 * 64;
  // posix_memalign: aligned_alloc would ask for a size that is a multiple of the alignment.
  void* p = nullptr;
  if (::posix_memalign(&p, bytes >= kHugePage ? kHugePage : 64, bytes) != 0 || !p) throw std::bad_alloc();
  // Huge pages for the whole ones only: a partial one at the end would be resident whole.
  if (bytes >= kHugePage) ::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  Buffer b(p);
  if (touched) zeroInParallel(p, bytes);
  return b;
}

void zeroInParallel(void* data, size_t bytes) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker cannot see OpenMP's barriers: the later readers of the zeros would look like races.
  std::memset(data, 0, bytes);
#else
  auto* p = static_cast<char*>(data);
  const auto chunks = static_cast<long>((bytes + kHugePage - 1) / kHugePage);
#pragma omp parallel for schedule(static)
  for (long i = 0; i < chunks; ++i) {
    const size_t at = static_cast<size_t>(i) * kHugePage;
    std::memset(p + at, 0, std::min(kHugePage, bytes - at));
  }
#endif
}

}  // namespace kesta
