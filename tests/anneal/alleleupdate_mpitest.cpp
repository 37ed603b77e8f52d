// The allele-frequency update with the loci shared among the processes: from
// one starting state every process ends with the frequencies one process
// computes alone, bit for bit; monomorphic loci keep theirs.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "anneal/alleleupdate.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/setthreadtask.hpp"
#include "tests/anneal/alleleupdatefixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::expectsameoneveryprocess;

// The frequencies after one update from the prepared state with entry
// frequencies f: the loci shared among the processes, or on this process alone.
// The scores of the starting state, restored before each update.
struct Scores {
  double crl, btl, best;
};

std::vector<double> updated(const std::vector<double>& f, const Scores& sc, const testing::SearchState& st,
                            bool alone) {
  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;
  testing::setfrequencies(f);
  v.crloglikelihood = sc.crl;
  v.btloglikelihood = sc.btl;
  v.bestlogl = sc.best;
  if (v.locus2logl.allocated()) v.locus2logl.fill(1.0);
  if (alone) {
    v.threadid = 0;
    v.numthreads = 1;
    v.parallelq = 0;
  } else {
    v.parallelq = v.numthreads > 1 ? 1 : 0;
  }
  setthreadtask(v.locus2(0), v.l2thread(1), v.l2thread(2));
  // The genotype frequencies of the two-allele loci follow the entry frequencies.
  if (v.locus2(0) >= 1) computegtypefre(v.l2thread(1), v.l2thread(2));
  std::int32_t attempt = 1;
  double cand = 0.0;
  {
    // One process acting alone calls no collective of the others.
    std::optional<par::SoloScope> solo;
    if (alone) solo.emplace();
    update(cand, st.lp[0], v.btconfigprior, attempt, 1, 1, 0);
  }
  EXPECT_EQ(attempt, 1);
  v.threadid = rank;
  v.numthreads = size;
  return testing::frequencies();
}

TEST(UpdateSplit, EveryProcessHoldsTheSerialFrequencies) {
  static const std::vector<testing::SimLocus> loci{{4, 0, 0.0, 0.0},  {2, 0, 0.01, 0.01}, {1, 0, 0.0, 0.0},
                                                   {3, 0, 0.0, 0.02}, {2, 0, 0.0, 0.0},   {5, 0, 0.0, 0.0},
                                                   {2, 0, 0.0, 0.01}, {3, 0, 0.0, 0.0}};
  std::mt19937 rng(35201);  // the same stream on every process
  testing::FamilySample s = testing::familysample(rng, 12, 5, loci);
  testing::MoveSample m;
  m.loci = &loci;
  m.singles = 0;
  m.priortype = 1;
  testing::SearchState st = testing::preparemoves(s.d, s.rows, m);
  testing::bestiscurrent(st);
  auto& v = variables;
  v.updateallelefre = 1;
  const std::vector<double> entry = testing::frequencies();
  std::vector<double> mono;
  for (int l = 1; l <= v.numloci; ++l)
    if (v.obsnumallele(l) <= 1) mono.push_back(v.obsallelefre(l)(1));
  ASSERT_FALSE(mono.empty());

  const Scores sc{v.crloglikelihood, v.btloglikelihood, v.bestlogl};
  const std::vector<double> split = updated(entry, sc, st, false);
  expectsameoneveryprocess(split);
  const std::vector<double> alone = updated(entry, sc, st, true);
  ASSERT_EQ(split.size(), alone.size());
  EXPECT_EQ(std::memcmp(split.data(), alone.data(), split.size() * sizeof(double)), 0);
  EXPECT_NE(std::memcmp(split.data(), entry.data(), split.size() * sizeof(double)), 0);
  std::size_t k = 0;
  for (int l = 1; l <= v.numloci; ++l)
    if (v.obsnumallele(l) <= 1) {
      EXPECT_EQ(v.obsallelefre(l)(1), mono[k++]) << l;
    }
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
