// The process layer under several processes: every collective gives every
// process the same answer, in rank order where order matters.
#include <gtest/gtest.h>

#include <vector>

#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

TEST(Parallel, RankAndSizeMatchTheRecords) {
  EXPECT_EQ(variables.threadid, par::rank());
  EXPECT_EQ(variables.numthreads, par::size());
  EXPECT_GE(par::rank(), 0);
  EXPECT_LT(par::rank(), par::size());
}

TEST(Parallel, AllReduceSums) {
  const int p = par::size(), r = par::rank();
  std::vector<double> d{1.0 * r, 0.5};
  par::allreduce_sum(d.data(), d.size());
  EXPECT_DOUBLE_EQ(d[0], p * (p - 1) / 2.0);
  EXPECT_DOUBLE_EQ(d[1], 0.5 * p);
  float f = 1.5f;
  par::allreduce_sum(&f, 1);
  EXPECT_FLOAT_EQ(f, 1.5f * p);
  EXPECT_EQ(par::allreduce_sum(std::int32_t{r + 1}), p * (p + 1) / 2);
}

TEST(Parallel, GatherInRankOrder) {
  const int p = par::size(), r = par::rank();
  const double mine[2] = {double(r), double(10 * r)};
  std::vector<double> all(2 * static_cast<std::size_t>(p), -1.0);
  par::allgather(mine, 2, all.data());
  for (int k = 0; k < p; ++k) {
    EXPECT_EQ(all[2 * k], k);
    EXPECT_EQ(all[2 * k + 1], 10 * k);
  }
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(p), 9);
  const std::uint8_t flag = static_cast<std::uint8_t>(r % 2);
  par::gather(&flag, 1, flags.data(), 0);
  if (r == 0) {
    for (int k = 0; k < p; ++k) EXPECT_EQ(flags[k], k % 2);
  }
}

TEST(Parallel, BroadcastFromRoot) {
  int value = par::rank() == 0 ? 42 : -1;
  par::broadcast(&value, sizeof value, 0);
  EXPECT_EQ(value, 42);
  par::barrier();
}

}  // namespace
}  // namespace vorpel
