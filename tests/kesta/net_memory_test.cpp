// The layout of the network's activations in one buffer: uses alive at once never share bytes, and the buffer is no
// larger than the most that is alive at any one step where the uses nest as a network's do.
#include "net_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {
using kesta::Lifetime;
constexpr size_t kMiB = size_t(1) << 20;

size_t mostAlive(const std::vector<Lifetime>& uses) {
  size_t most = 0;
  for (const Lifetime& u : uses) {
    size_t alive = 0;
    for (const Lifetime& o : uses)
      if (o.first <= u.first && u.first <= o.last) alive += (o.bytes + 63) / 64 * 64;
    most = std::max(most, alive);
  }
  return most;
}

void expectApart(const std::vector<Lifetime>& uses, const std::vector<size_t>& at, size_t total) {
  ASSERT_EQ(at.size(), uses.size());
  for (size_t i = 0; i < uses.size(); ++i) {
    EXPECT_EQ(at[i] % 64, 0u) << "use " << i;
    EXPECT_LE(at[i] + uses[i].bytes, total) << "use " << i;
    for (size_t j = i + 1; j < uses.size(); ++j) {
      const bool together = uses[i].first <= uses[j].last && uses[j].first <= uses[i].last;
      const bool shared = at[i] < at[j] + uses[j].bytes && at[j] < at[i] + uses[i].bytes;
      EXPECT_FALSE(together && shared) << "uses " << i << " and " << j << " alive at once share bytes";
    }
  }
}

struct Case {
  std::string name;
  std::vector<Lifetime> uses;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LayOutTest : public testing::TestWithParam<Case> {};

TEST_P(LayOutTest, NeedsNoMoreThanTheMostAliveAtOnce) {
  const std::vector<Lifetime>& uses = GetParam().uses;
  size_t total = 1;
  const std::vector<size_t> at = kesta::layOut(uses, total);
  expectApart(uses, at, total);
  EXPECT_EQ(total, mostAlive(uses));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LayOutTest,
    testing::Values(Case{"none", {}}, Case{"one", {{100, 0, 0}}},
                    // each step reads the one before
                    Case{"chain", {{4 * kMiB, 0, 1}, {2 * kMiB, 1, 2}, {3 * kMiB, 2, 3}, {1 * kMiB, 3, 4}}},
                    // skips kept for the way up, which grows again: a buffer per size class would take 176 MiB
                    Case{"skips",
                         {{64 * kMiB, 0, 9},
                          {32 * kMiB, 1, 8},
                          {16 * kMiB, 2, 7},
                          {16 * kMiB, 3, 6},
                          {16 * kMiB, 7, 8},
                          {32 * kMiB, 8, 9},
                          {64 * kMiB, 9, 10}}},
                    // sizes that are not whole lines of 64 bytes
                    Case{"odd sizes", {{100, 0, 1}, {30, 1, 2}, {70, 0, 0}}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

TEST(LayOut, RandomUsesAliveAtOnceNeverShareBytes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<Lifetime> uses;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const int first = static_cast<int>(rng() % 30);
      uses.push_back({1 + rng() % 5000, first, first + static_cast<int>(rng() % 8)});
    }
    size_t total = 0;
    const std::vector<size_t> at = kesta::layOut(uses, total);
    expectApart(uses, at, total);
    EXPECT_GE(total, mostAlive(uses));
  }
}

}  // namespace
