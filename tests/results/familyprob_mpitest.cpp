// Full-sib family probabilities under several processes: with more families
// than twice the processes (shared out round-robin) and with fewer (each
// family's loci shared), every process holds the same values, equal to those
// of one process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "control/parallel.hpp"
#include "resultfixture.hpp"
#include "results/familyprob.hpp"

namespace vorpel {
namespace {

struct Case {
  const char* name;
  int families;
};

class FSFamilyProcesses : public ::testing::TestWithParam<Case> {};

TEST_P(FSFamilyProcesses, EveryProcessHoldsTheOneProcessValues) {
  sim::SimParams par;
  par.seed = 9;
  par.families = GetParam().families;
  par.famsize = 2.5;
  par.loci = 6;
  testing::RunOptions o;
  o.alternatives = {-100.5, -102.0};
  auto& v = variables;
  const testing::SharedDir dir;
  testing::runresults(par, o);
  const int n = v.smplsize;

  FArray<double, 1> inc, exc;
  inc.allocate(n);
  exc.allocate(n);
  std::array<double, 3> selfing{-1.0, -1.0, -1.0};
  v.parallelq = 1;
  findfsfamilyprob(inc, exc, n, selfing);

  // The same values on every process, bit for bit.
  const int P = par::size();
  std::vector<double> all(static_cast<std::size_t>(2 * n * P));
  std::vector<double> mine(inc.storage().begin(), inc.storage().end());
  mine.insert(mine.end(), exc.storage().begin(), exc.storage().end());
  par::allgather(mine.data(), mine.size(), all.data());
  for (int p = 1; p < P; ++p)
    for (std::size_t k = 0; k < mine.size(); ++k) EXPECT_EQ(all[static_cast<std::size_t>(p) * mine.size() + k], all[k]);

  // One process over every locus.
  FArray<double, 1> inc1, exc1;
  inc1.allocate(n);
  exc1.allocate(n);
  {
    const par::SoloScope solo;
    v.parallelq = 0;
    findfsfamilyprob(inc1, exc1, n, selfing);
  }
  const int nf = static_cast<int>(bestfsfamilies().count());
  for (int j = 1; j <= nf; ++j) {
    EXPECT_EQ(inc(j), inc1(j)) << j;
    EXPECT_EQ(exc(j), exc1(j)) << j;
    EXPECT_LE(exc(j), inc(j) + 1e-12) << j;
  }
  archiveconfigremoveall();
}

INSTANTIATE_TEST_SUITE_P(Sharing, FSFamilyProcesses, ::testing::Values(Case{"roundrobin", 12}, Case{"locisplit", 2}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
