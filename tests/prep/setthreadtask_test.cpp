// Division of n items among P processes.
#include "prep/setthreadtask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "divisions.hpp"

namespace vorpel {
namespace {

std::pair<int, int> share(int n, int p, int r) {
  return rangeof(setthreadtask, n, p, r);
}

TEST(SetThreadTask, RangesByCountProcessesAndRank) {
  const Variables saved = variables;
  // A row holds n, P and the first and last item of ranks 0 to P - 1. A rank without items has
  // last one below first: 2 items for 4 processes give ranks 2 and 3 the range 3..2.
  expectranges(setthreadtask, {
                                  {10, 4, {{1, 3}, {4, 6}, {7, 8}, {9, 10}}},
                                  {8, 4, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
                                  {2, 4, {{1, 1}, {2, 2}, {3, 2}, {3, 2}}},
                                  {0, 3, {{1, 0}, {1, 0}, {1, 0}}},
                                  {7, 1, {{1, 7}}},
                                  {0, 1, {{1, 0}}},
                                  {5, 3, {{1, 2}, {3, 4}, {5, 5}}},
                              });
  variables = saved;
}

TEST(SetThreadTask, SharesCoverEveryItemOnceInRankOrder) {
  const Variables saved = variables;
  for (int p = 1; p <= 9; ++p)
    for (int n = 0; n <= 40; ++n) {
      // The lowest item not yet handed out; a rank starting elsewhere leaves a gap or an overlap.
      int next = 1;
      for (int r = 0; r < p; ++r) {
        const auto [first, last] = share(n, p, r);
        ASSERT_EQ(first, next) << "n " << n << " P " << p << " rank " << r;
        // For n 10 and P 4, 10 / 4 = 2 and 10 % 4 = 2, so the sizes run 3, 3, 2, 2.
        const int size = last - first + 1;
        // Sizes differ by at most one, the larger ones first.
        ASSERT_EQ(size, n / p + (r < n % p ? 1 : 0)) << "n " << n << " P " << p << " rank " << r;
        // An empty share leaves next unchanged, since its last is first - 1.
        next = last + 1;
      }
      ASSERT_EQ(next, n + 1) << "n " << n << " P " << p;
    }
  variables = saved;
}

}  // namespace
}  // namespace vorpel
