// The driver with its loci split over the processes: every process returns
// bit for bit the value computed alone (also where a threshold stops the
// sum on the way), also with
// more processes than loci, with a locus impossible on one process only and
// with a candidate exclusion seen by one process only; split sums replayed
// from the locus memo, which a process's own evaluations never answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/configwork.hpp"
#include "control/kernels.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;
using testing::Triple;

// The value with the loci split (parallelq = 1) and alone (parallelq = 0).
struct Values {
  double split;
  double alone;
};

Values evaluate(int check = 1, int skip = 0, double threshold = kImpossibleLogL) {
  auto& v = variables;
  Values r{};
  v.parallelq = v.numthreads > 1 ? 1 : 0;
  familylikelihood(r.split, threshold, check, skip, 0);
  v.parallelq = 0;
  familylikelihood(r.alone, threshold, check, skip, 0);
  return r;
}

// The same bits, whatever the number of processes.
void expectsamebits(const Values& x) {
  EXPECT_EQ(std::memcmp(&x.split, &x.alone, sizeof x.split), 0) << x.split << " " << x.alone;
}

// Every process holds the same bits.
void expectidentical(double x) {
  const int n = variables.numthreads;
  std::vector<double> all(static_cast<std::size_t>(n));
  par::allgather(&x, 1, all.data());
  for (int r = 0; r < n; ++r) EXPECT_EQ(std::memcmp(&all[static_cast<std::size_t>(r)], &x, sizeof x), 0) << r;
}

TEST(FamilyLikelihoodSplit, EveryProcessHoldsTheValueOfOneProcess) {
  const std::vector<std::vector<SimLocus>> samples{
      // More loci than processes, every kind.
      {{4, 0, 0.0, 0.0}, {5, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 0, 0.0, 0.02}, {2, 1, 0.05, 0.0}},
      // Fewer loci than processes.
      {{4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}},
  };
  std::mt19937 rng(9001);  // the same stream on every process
  for (std::size_t k = 0; k < samples.size(); ++k) {
    for (int rep = 0; rep < 6; ++rep) {
      SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(rep));
      const auto rows = testing::randomtree(rng, 2 + static_cast<int>(rng() % 4), 3);
      testing::preparesample(testing::simulate(rng, rows, 4, samples[k]), samples[k], 1 + rep % 2);
      variables.inferparentprt = {};
      testing::loadstructure(rows);
      const Values x = evaluate();
      expectidentical(x.split);
      expectsamebits(x);
      // A threshold the sum falls below on the way: the same partial sum.
      const Values y = evaluate(1, 0, 0.6 * x.alone);
      expectidentical(y.split);
      expectsamebits(y);
      EXPECT_GE(y.alone, x.alone);
    }
  }
}

// A family showing five alleles at one error-free locus: with the screens
// off, only the process holding that locus finds it impossible, and every
// process returns an impossible value.
TEST(FamilyLikelihoodSplit, ImpossibleLocusOnOneProcess) {
  testing::Data d;
  d.dominant = {0, 0, 0};
  const int g[4][3][2] = {
      {{1, 2}, {1, 2}, {1, 2}}, {{3, 4}, {1, 1}, {2, 3}}, {{5, 5}, {2, 2}, {1, 3}}, {{1, 3}, {1, 2}, {2, 2}}};
  for (int i = 0; i < 4; ++i) {
    testing::Person p{"o" + std::to_string(i + 1), {}, 2};
    for (int l = 0; l < 3; ++l) p.raw.push_back({g[i][l][0], g[i][l][1]});
    d.offspring.push_back(p);
  }
  testing::preparesample(d, {{5, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}}, 1);
  variables.inferparentprt = {};
  testing::loadstructure({{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}});
  const Values x = evaluate(0, 1);
  expectidentical(x.split);
  EXPECT_LE(x.split, kImpossibleLogL);
  EXPECT_LE(x.alone, kImpossibleLogL);
}

// A candidate father excluded at one error-free locus only: the candidate
// screen checks that locus on one process, and the structure is rejected on all.
TEST(FamilyLikelihoodSplit, ExclusionOnOneProcessRejectsEverywhere) {
  const std::vector<SimLocus> loci{{3, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}};
  testing::Data d;
  d.dominant = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    testing::Person p{"o" + std::to_string(i + 1), {}, 2};
    for (int l = 0; l < 4; ++l) p.raw.push_back({1 + (i + l) % 3, 1 + (i + 2 * l) % 3});
    d.offspring.push_back(p);
  }
  // The father candidate carries allele 1 at every locus except the last,
  // where the first offspring shows 1/1.
  d.offspring[0].raw[3] = {1, 1};
  d.fathers.push_back({"f1", {{1, 2}, {1, 3}, {1, 2}, {2, 3}}});
  testing::preparesample(d, loci, 1);
  FArray<std::int32_t, 2> inferred;
  inferred.allocate(variables.smplsize, 2);
  inferred(1, 1) = inferred(2, 1) = 1;
  testing::loadstructure({{1, 1, 1}, {1, 1, 2}});
  variables.inferparentprt = view(inferred);
  const Values x = evaluate();
  expectidentical(x.split);
  EXPECT_EQ(x.split, kImpossibleLogL);
  EXPECT_EQ(x.alone, kImpossibleLogL);
  variables.inferparentprt = {};
}

// The memo with the loci split: a structure scored again replays the merged
// values (the bits of one process, with and without the early stop, after an
// early-stopped sum filled the memo). The first process has scored the
// structure alone beforehand: what it keeps from that never answers an
// evaluation the processes make together, or it would skip the exchange the
// others wait in.
TEST(FamilyLikelihoodSplit, MemoReplaysAndAloneValuesNeverAnswer) {
  struct MemoOff {
    ~MemoOff() { likelihoodvar.locusmemoq = 0; }
  } off;
  auto& v = variables;
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {5, 0, 0.0, 0.0}, {3, 0, 0.0, 0.01}, {6, 0, 0.0, 0.0}};
  std::mt19937 rng(4242);  // the same stream on every process
  for (int rep = 0; rep < 4; ++rep) {
    SCOPED_TRACE(rep);
    const auto rows = testing::randomtree(rng, 3 + static_cast<int>(rng() % 3), 3);
    testing::preparesample(testing::simulate(rng, rows, 4, loci), loci, 2);
    v.inferparentprt = {};
    testing::loadstructure(rows);
    likelihoodvar.locusmemoq = 0;
    const Values full = evaluate();
    const Values partial = evaluate(1, 0, 0.6 * full.alone);
    likelihoodvar.locusmemoq = 500 + rep;
    if (par::rank() == 0) {
      v.parallelq = 0;
      double alone = 0.0;
      familylikelihood(alone, kImpossibleLogL, 1, 0, 0);
      EXPECT_EQ(std::memcmp(&alone, &full.alone, sizeof alone), 0);
    }
    v.parallelq = v.numthreads > 1 ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
      double early = 0.0, whole = 0.0;
      familylikelihood(early, 0.6 * full.alone, 1, 0, 0);
      familylikelihood(whole, kImpossibleLogL, 1, 0, 0);
      expectidentical(early);
      expectidentical(whole);
      expectsamebits({early, partial.alone});
      expectsamebits({whole, full.alone});
    }
    v.parallelq = 0;
  }
}

}  // namespace
}  // namespace vorpel
