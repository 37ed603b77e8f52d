// The selfing-aware frequencies under several processes: bit for bit the
// values one process computes, and the same on every process, and one branch
// for all processes when the cache is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/checkdata.hpp"
#include "control/fortran_io.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/selfingfreq.hpp"
#include "selfingdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::TempDir;

std::vector<double> frequencies() {
  const auto& v = variables;
  std::vector<double> f;
  for (int l = 1; l <= v.numloci; ++l)
    for (int a = 1; a <= std::max(2, v.obsnumallele(l)); ++a) f.push_back(v.obsallelefre(l)(a));
  return f;
}

void startingfrequencies() {
  auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l)
    for (int a = 1; a <= v.obsnumallele(l); ++a) v.obsallelefre(l)(a) = v.obsallelefre0(a, l);
}

// Every process holds exactly the values of process 0.
void expectsameeverywhere(const std::vector<double>& mine, const char* what) {
  const int np = par::size();
  std::vector<double> all(mine.size() * static_cast<std::size_t>(np));
  par::allgather(mine.data(), mine.size(), all.data());
  for (int r = 1; r < np; ++r)
    EXPECT_EQ(std::memcmp(all.data(), all.data() + r * mine.size(), mine.size() * sizeof(double)), 0)
        << what << " on process " << r;
}

const testing::SelfingSample sample{61, 17, 6, 5, 2, 0.5, 0.05, 21};

TEST(SelfingProcesses, AgreeWithOneProcess) {
  TempDir dir;
  testing::loadselfing(sample);
  testing::prepare();
  const std::vector<double> together = frequencies();
  startingfrequencies();
  FArray<double, 1> f;
  const int iterations = selfingiteration(f);
  ASSERT_EQ(frequencies(), together);  // the same computation again
  const std::vector<double> inbreeding(f.storage().begin(), f.storage().end());

  // This process alone, as in a one-process run.
  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;
  v.threadid = 0;
  v.numthreads = 1;
  startingfrequencies();
  FArray<double, 1> falone;
  int alone = 0;
  {
    const par::SoloScope solo;
    alone = selfingiteration(falone);
  }
  v.threadid = rank;
  v.numthreads = size;
  const std::vector<double> single = frequencies();

  EXPECT_EQ(iterations, alone);
  ASSERT_EQ(single.size(), together.size());
  // Bit for bit: the process count must not show in the values.
  EXPECT_EQ(std::memcmp(single.data(), together.data(), single.size() * sizeof(double)), 0);
  ASSERT_EQ(falone.size(), inbreeding.size());
  EXPECT_EQ(std::memcmp(falone.data(), inbreeding.data(), inbreeding.size() * sizeof(double)), 0);
  expectsameeverywhere(together, "frequencies");
  expectsameeverywhere(inbreeding, "inbreeding values");
}

// Each process works in a folder of its own. Process 0 always holds the
// snapshot and a complete cache of marker values; the others hold the cache
// only when `everywhere`. The cache is used only when every process read it.
TEST(SelfingProcesses, CacheBranchIsCommon) {
  for (bool everywhere : {false, true}) {
    TempDir dir;
    testing::loadselfing(sample);
    testing::prepare();  // no cache anywhere: computed, nothing written
    const std::vector<double> plain = frequencies();
    std::vector<double> mark(plain.size());
    for (std::size_t k = 0; k < mark.size(); ++k) mark[k] = 0.001 * static_cast<double>(k + 1);

    if (par::rank() == 0) {
      std::int32_t r = 0;
      setstartloc(2, r);
    }
    if (par::rank() == 0 || everywhere) {
      // The cache as process 0 would write it, holding the marker values.
      std::size_t k = 0;
      for (int l = 1; l <= variables.numloci; ++l)
        for (int a = 1; a <= std::max(2, variables.obsnumallele(l)); ++a) variables.obsallelefre(l)(a) = mark[k++];
      testing::capturestdout(writeinballelefre);
    }
    testing::loadselfing(sample);
    testing::capturestdout(testing::prepare);
    const bool used = everywhere || par::size() == 1;
    EXPECT_EQ(frequencies(), used ? mark : plain) << (everywhere ? "cache everywhere" : "cache on process 0 only");
    expectsameeverywhere(frequencies(), "frequencies");
    par::barrier();
  }
}

}  // namespace
}  // namespace vorpel
