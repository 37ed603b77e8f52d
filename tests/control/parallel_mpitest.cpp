// The process layer under several processes: every collective gives every
// process the same answer, in rank order where order matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "control/exactsum.hpp"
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

TEST(Parallel, GatherOfUnequalCountsInRankOrder) {
  const int p = par::size(), r = par::rank();
  // Process r sends r + 1 values (process 1 none when there are 3 or more).
  const int mine = p >= 3 && r == 1 ? 0 : r + 1;
  std::vector<double> send;
  for (int k = 0; k < mine; ++k) send.push_back(100.0 * r + k);
  std::vector<double> all;
  std::vector<std::size_t> counts;
  par::allgatherv(send.data(), send.size(), all, &counts);
  std::vector<double> expected;
  for (int q = 0; q < p; ++q) {
    const int n = p >= 3 && q == 1 ? 0 : q + 1;
    EXPECT_EQ(counts[static_cast<std::size_t>(q)], static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) expected.push_back(100.0 * q + k);
  }
  EXPECT_EQ(all, expected);
  std::vector<std::int32_t> ints(send.begin(), send.end()), allints;
  par::allgatherv(ints.data(), ints.size(), allints);
  EXPECT_EQ(allints, std::vector<std::int32_t>(expected.begin(), expected.end()));
}

// The same to one root (the first and the last process), of doubles and of
// bytes: only the root holds the values, every process the counts.
TEST(Parallel, GatherOfUnequalCountsToOneRoot) {
  const int p = par::size(), r = par::rank();
  auto count = [&](int q) { return p >= 3 && q == 1 ? 0 : 2 * q + 1; };
  std::vector<double> send;
  std::vector<std::uint8_t> bytes;
  for (int k = 0; k < count(r); ++k) {
    send.push_back(100.0 * r + k + 0.5);
    bytes.push_back(static_cast<std::uint8_t>(16 * r + k));
  }
  std::vector<double> expected;
  std::vector<std::uint8_t> expectedbytes;
  std::vector<std::size_t> expectedcounts;
  for (int q = 0; q < p; ++q) {
    expectedcounts.push_back(static_cast<std::size_t>(count(q)));
    for (int k = 0; k < count(q); ++k) {
      expected.push_back(100.0 * q + k + 0.5);
      expectedbytes.push_back(static_cast<std::uint8_t>(16 * q + k));
    }
  }
  for (const int root : {0, p - 1}) {
    std::vector<double> all{-1.0};
    std::vector<std::uint8_t> allbytes{255};
    std::vector<std::size_t> counts, bytecounts;
    par::gatherv(send.data(), send.size(), all, counts, root);
    par::gatherv(bytes.data(), bytes.size(), allbytes, bytecounts, root);
    EXPECT_EQ(counts, expectedcounts) << "root " << root;
    EXPECT_EQ(bytecounts, expectedcounts) << "root " << root;
    EXPECT_EQ(all, r == root ? expected : std::vector<double>{}) << "root " << root;
    EXPECT_EQ(allbytes, r == root ? expectedbytes : std::vector<std::uint8_t>{}) << "root " << root;
  }
}

// Positions supplied by one process each (position k by process k mod p,
// the last by none): every process ends with the supplier's bits, -0.0 and
// a NaN included, and knows which positions no process supplied.
TEST(Parallel, MergeCopiesTheSuppliersValues) {
  const int p = par::size(), r = par::rank();
  const std::vector<double> value{-0.0, 1.0 / 3.0, std::nan(""), -1e300, 7.5};
  const std::size_t n = value.size();
  std::vector<double> v(n, 42.0);
  std::vector<std::uint8_t> supplied(n, 0);
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (static_cast<int>(k) % p == r) {
      v[k] = value[k];
      supplied[k] = 1;
    }
  par::allmerge(v.data(), supplied.data(), n);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    EXPECT_EQ(supplied[k], 1) << k;
    EXPECT_EQ(std::memcmp(&v[k], &value[k], sizeof(double)), 0) << k;
  }
  EXPECT_EQ(supplied[n - 1], 0);
}

// An exact sum over addends dealt out to the processes is the sum one
// process forms over all of them, bit for bit.
TEST(Parallel, ExactSumsDoNotDependOnTheProcesses) {
  const int p = par::size(), r = par::rank();
  std::vector<double> x;
  for (int k = 0; k < 500; ++k) x.push_back(std::ldexp(std::sin(1.0 + k), (k * 7) % 50 - 25));
  ExactSum all, part;
  for (std::size_t k = 0; k < x.size(); ++k) {
    all += x[k];
    if (static_cast<int>(k) % p == r) part += x[k];
  }
  part.allreduce();
  const double a = all.value(), b = part.value();
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " " << b;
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
