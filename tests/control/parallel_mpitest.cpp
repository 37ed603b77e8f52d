// The process layer under several processes: every collective gives every
// process the same answer, in rank order where order matters.
#include <gtest/gtest.h>

#include <cstring>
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

// The value of entry a on process r in the ordered-sum test: magnitudes far
// apart, so that the order of the additions shows in the result.
double partial(int r, int a) {
  switch (a) {
    case 0:
      return r == 0 ? 1.0 : (r % 2 == 1 ? 1e16 : -1e16);
    case 1:
      return 0.1 * (r + 1) + 1e-3 * r * r;
    default:
      return r % 2 == 0 ? -3.5e-17 * (r + 1) : 2.0 / 3.0;
  }
}

TEST(Parallel, OrderedSumsAddInRankOrderAndAgreeBitForBit) {
  const int p = par::size(), r = par::rank();
  constexpr int n = 3;
  double mine[n];
  for (int a = 0; a < n; ++a) mine[a] = partial(r, a);
  par::allreduce_sum_ordered(mine, n);
  for (int a = 0; a < n; ++a) {
    double expected = partial(0, a);
    for (int k = 1; k < p; ++k) expected += partial(k, a);
    EXPECT_EQ(std::memcmp(&mine[a], &expected, sizeof(double)), 0) << "entry " << a;
  }
  // Every process holds the same bits.
  std::vector<double> all(n * static_cast<std::size_t>(p));
  par::allgather(mine, n, all.data());
  for (int k = 1; k < p; ++k) EXPECT_EQ(std::memcmp(all.data(), all.data() + n * k, n * sizeof(double)), 0);
  EXPECT_EQ(par::allreduce_sum_ordered(0.25), 0.25 * p);
}

TEST(Parallel, SoloScopeMakesThisProcessAJobOfItsOwn) {
  const int p = par::size();
  {
    const par::SoloScope solo;
    EXPECT_EQ(par::rank(), 0);
    EXPECT_EQ(par::size(), 1);
    double v = 1.5 + par::rank();
    par::allreduce_sum_ordered(&v, 1);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(par::allreduce_sum(std::int32_t{4}), 4);
    double got = -1.0;
    const double mine = 2.5;
    par::allgather(&mine, 1, &got);
    EXPECT_EQ(got, 2.5);
  }
  EXPECT_EQ(par::size(), p);
  EXPECT_EQ(par::rank(), variables.threadid);
}

}  // namespace
}  // namespace vorpel
