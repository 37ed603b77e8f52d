// Checks shared by the tests of the divisions of items 1..n among processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel {

// The range divide(n, first, last) gives rank r of p processes, with the
// records set as that process holds them (numthreads, threadid).
template <class Divide>
std::pair<int, int> rangeof(Divide&& divide, int n, int p, int r) {
  variables.numthreads = p;
  variables.threadid = r;
  std::int32_t first = -99, last = -99;
  divide(n, first, last);
  return {first, last};
}

// n items among p processes: the range of every rank, in rank order.
struct DivisionCase {
  int n, p;
  std::vector<std::pair<int, int>> ranges;
};

template <class Divide>
void expectranges(Divide&& divide, const std::vector<DivisionCase>& cases) {
  for (const DivisionCase& c : cases)
    for (int r = 0; r < c.p; ++r)
      EXPECT_EQ(rangeof(divide, c.n, c.p, r), c.ranges[static_cast<std::size_t>(r)])
          << "n " << c.n << " P " << c.p << " rank " << r;
}

}  // namespace vorpel
