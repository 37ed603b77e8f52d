// Division of n items among P processes.
#include "prep/setthreadtask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

std::pair<int, int> share(int n, int p, int r) {
  variables.numthreads = p;
  variables.threadid = r;
  std::int32_t first = -99, last = -99;
  setthreadtask(n, first, last);
  return {first, last};
}

TEST(SetThreadTask, RangesByCountProcessesAndRank) {
  struct Case {
    int n, p;
    std::vector<std::pair<int, int>> ranges;  // per rank
  };
  const Case cases[] = {
      {10, 4, {{1, 3}, {4, 6}, {7, 8}, {9, 10}}},
      {8, 4, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {2, 4, {{1, 1}, {2, 2}, {3, 2}, {3, 2}}},
      {0, 3, {{1, 0}, {1, 0}, {1, 0}}},
      {7, 1, {{1, 7}}},
      {0, 1, {{1, 0}}},
      {5, 3, {{1, 2}, {3, 4}, {5, 5}}},
  };
  const Variables saved = variables;
  for (const Case& c : cases)
    for (int r = 0; r < c.p; ++r)
      EXPECT_EQ(share(c.n, c.p, r), c.ranges[r]) << "n " << c.n << " P " << c.p << " rank " << r;
  variables = saved;
}

TEST(SetThreadTask, SharesCoverEveryItemOnceInRankOrder) {
  const Variables saved = variables;
  for (int p = 1; p <= 9; ++p)
    for (int n = 0; n <= 40; ++n) {
      int next = 1;
      for (int r = 0; r < p; ++r) {
        const auto [first, last] = share(n, p, r);
        ASSERT_EQ(first, next) << "n " << n << " P " << p << " rank " << r;
        const int size = last - first + 1;
        // Sizes differ by at most one, the larger ones first.
        ASSERT_EQ(size, n / p + (r < n % p ? 1 : 0)) << "n " << n << " P " << p << " rank " << r;
        next = last + 1;
      }
      ASSERT_EQ(next, n + 1) << "n " << n << " P " << p;
    }
  variables = saved;
}

}  // namespace
}  // namespace vorpel
