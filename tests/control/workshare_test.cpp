// Items 1..n shared among processes in blocks of ceil(n / P).
#include "control/workshare.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "divisions.hpp"

namespace vorpel {
namespace {

void block(std::int32_t n, std::int32_t& first, std::int32_t& last) {
  par::block(n, first, last);
}

std::pair<int, int> share(int n, int p, int r) {
  return rangeof(block, n, p, r);
}

TEST(Block, RangesByCountProcessesAndRank) {
  expectranges(block, {
                          {10, 4, {{1, 3}, {4, 6}, {7, 9}, {10, 10}}},
                          // Blocks of ceil(n / P): the last rank may get nothing while others get more.
                          {9, 4, {{1, 3}, {4, 6}, {7, 9}, {10, 9}}},
                          {8, 4, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
                          // Fewer items than processes.
                          {2, 4, {{1, 1}, {2, 2}, {3, 2}, {4, 2}}},
                          {0, 3, {{1, 0}, {1, 0}, {1, 0}}},
                          {7, 1, {{1, 7}}},
                          {0, 1, {{1, 0}}},
                          {5, 3, {{1, 2}, {3, 4}, {5, 5}}},
                      });
}

TEST(Block, BlocksCoverEveryItemOnceInRankOrder) {
  for (int p = 1; p <= 9; ++p)
    for (int n = 0; n <= 40; ++n) {
      int next = 1;
      for (int r = 0; r < p; ++r) {
        const auto [first, last] = share(n, p, r);
        if (first > last) continue;
        ASSERT_EQ(first, next) << "n " << n << " P " << p << " rank " << r;
        ASSERT_LE(last - first + 1, (n + p - 1) / p);
        next = last + 1;
      }
      EXPECT_EQ(next, n + 1) << "n " << n << " P " << p;
    }
}

// Counts of pairs go beyond 32 bits.
TEST(Block, SixtyFourBitCounts) {
  const std::int64_t n = 3'000'000'001;
  std::int64_t first = 0, last = 0;
  par::block<std::int64_t>(n, 3, 2, first, last);
  EXPECT_EQ(first, 2'000'000'003);
  EXPECT_EQ(last, n);
}

}  // namespace
}  // namespace vorpel
