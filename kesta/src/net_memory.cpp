#include "net_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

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

std::vector<size_t> layOut(const std::vector<Lifetime>& uses, size_t& total) {
  auto span = [&](size_t i) { return (uses[i].bytes + 63) / 64 * 64; };
  std::vector<size_t> order(uses.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return uses[a].bytes != uses[b].bytes ? uses[a].bytes > uses[b].bytes : uses[a].first < uses[b].first;
  });
  std::vector<size_t> at(uses.size(), 0);
  std::vector<size_t> placed, alive;
  total = 0;
  for (size_t i : order) {
    alive.clear();
    for (size_t j : placed)
      if (uses[j].first <= uses[i].last && uses[i].first <= uses[j].last) alive.push_back(j);
    std::sort(alive.begin(), alive.end(), [&](size_t a, size_t b) { return at[a] < at[b]; });
    const size_t need = span(i);
    size_t end = 0, best = std::numeric_limits<size_t>::max(), bestGap = std::numeric_limits<size_t>::max();
    for (size_t j : alive) {
      if (at[j] >= end && at[j] - end >= need && at[j] - end < bestGap) {
        bestGap = at[j] - end;
        best = end;
      }
      end = std::max(end, at[j] + span(j));
    }
    at[i] = best != std::numeric_limits<size_t>::max() ? best : end;
    total = std::max(total, at[i] + need);
    placed.push_back(i);
  }
  return at;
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
