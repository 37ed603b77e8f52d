// The configuration likelihood driver against definitions: the prior term
// plus the brute-force locus likelihoods, the early stop, the shortcut for one
// and two offspring against the single-offspring and pair probabilities, the
// size limits and the stop on a value that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/dyadprob.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;
using testing::Triple;

// Every marker kind, with and without genotyping errors.
const std::vector<SimLocus> kMixed{
    {4, 0, 0.0, 0.0}, {5, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 0, 0.0, 0.02}, {2, 1, 0.05, 0.0},
};
// A multi-allelic locus with errors and an error-free dominant locus.
const std::vector<SimLocus> kMixedMore{
    {4, 0, 0.0, 0.0},
    {5, 0, 0.02, 0.01},
    {2, 0, 0.0, 0.02},
    {2, 1, 0.0, 0.0},
};

void load(const std::vector<Triple>& rows) {
  variables.inferparentprt = {};
  testing::loadstructure(rows);
}

double score(double threshold = kImpossibleLogL, int check = 1, int skip = 0, int count = 0) {
  double logl = 1.0;
  familylikelihood(logl, threshold, check, skip, count);
  return logl;
}

std::vector<int> familysizes() {
  std::vector<int> n;
  for (int f = 1; f <= likelihoodvar.numfsibship; ++f) n.push_back(likelihoodvar.clusterfamilysize(f));
  return n;
}

// Random tree structures: the driver's full value equals the defined prior
// term plus the sum of the brute-force locus values. Error-free loci are
// exact; error loci follow the error kernels' tolerance (their tables hold
// 100 ln p in single precision). With several error-free codominant loci some
// structures are impossible (mustexclude); never most of them.
void treesagainstoracle(const std::vector<SimLocus>& loci, std::uint32_t seed, int reps, bool mustexclude) {
  std::mt19937 rng(seed);
  int impossible = 0;
  for (int rep = 0; rep < reps; ++rep) {
    SCOPED_TRACE(rep);
    const auto rows = testing::randomtree(rng, 2 + static_cast<int>(rng() % 4), 3);
    testing::SimOptions o;
    o.replaced = rep % 3 == 0 ? 0.08 : 0.0;
    const int priortype = rep % 2 == 0 ? 1 : 2;
    testing::preparesample(testing::simulate(rng, rows, 4, loci, o), loci, priortype);
    load(rows);
    const double got = score();
    const double want = testing::definedprior(priortype, familysizes()) + testing::oracleloci();
    if (want <= kImpossibleLogL) {
      ++impossible;
      EXPECT_LE(got, kImpossibleLogL);
      continue;
    }
    EXPECT_NEAR(got, want, 2e-5);
  }
  if (mustexclude) {
    EXPECT_GT(impossible, 0);
  }
  EXPECT_LT(impossible, reps / 2);
}

TEST(FamilyLikelihood, FullValueIsPriorPlusOracleLoci) {
  treesagainstoracle(kMixed, 7101, 40, true);
}

// The same with a multi-allelic locus with errors before an error-free
// dominant locus (one error-free codominant locus: exclusions are rare).
TEST(FamilyLikelihood, FullValueWithErrorAndDominantLoci) {
  treesagainstoracle(kMixedMore, 7110, 40, false);
}

// Haplodiploid samples with haploid sons: the same identity, also where a
// family holds only sons (a mother, or a father, left without any family
// once such families are set aside).
TEST(FamilyLikelihood, HaplodiploidTreesEqualPriorPlusOracleLoci) {
  std::mt19937 rng(7102);
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 0, 0.0, 0.03}};
  for (int rep = 0; rep < 20; ++rep) {
    SCOPED_TRACE(rep);
    const auto rows = testing::randomtree(rng, 2 + static_cast<int>(rng() % 3), 3);
    testing::SimOptions o;
    o.haplodiploid = 1;
    testing::preparesample(testing::simulate(rng, rows, 3, loci, o), loci, 2);
    load(rows);
    const double got = score();
    const double want = testing::definedprior(2, familysizes()) + testing::oracleloci();
    if (want <= kImpossibleLogL)
      EXPECT_LE(got, kImpossibleLogL);
    else
      EXPECT_NEAR(got, want, 2e-5);
  }
}

// The prior term of both types on known structures (the driver minus its loci).
TEST(FamilyLikelihood, PriorTermFollowsItsDefinition) {
  struct Case {
    int priortype;
    std::vector<Triple> rows;
    double prior;
  };
  // Type 1: -(ln 3! + ln 2! + ln 5!)/16; other types from N alone.
  const std::vector<Case> cases{
      {1, {{1, 1, 1}}, 0.0},
      {2, {{1, 1, 1}}, -0.31061},
      {2, {{1, 1, 1}, {1, 1, 2}}, -0.87863},
      {1,
       {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 4}, {1, 2, 5}},
       -0.0625 * (std::log(6.0) + std::log(2.0) + std::log(120.0))},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(3);
    testing::preparesample(testing::simulate(rng, c.rows, 2, {{3, 0, 0.0, 0.0}}, {0, 0.0, 0.0}), {{3, 0, 0.0, 0.0}},
                           c.priortype);
    load(c.rows);
    const double got = score();
    EXPECT_NEAR(got - testing::oracleloci(), c.prior, 1e-5);
  }
}

// The early stop: a threshold equal to the sum over the loci with more than
// two alleles leaves the two-allele loci unvisited (the result is exactly
// that sum); a threshold just below it takes them in; a threshold above the
// full value stops below it.
TEST(FamilyLikelihood, EarlyStopFollowsTheThreshold) {
  std::mt19937 rng(7103);
  const auto rows = testing::randomtree(rng, 3, 3);
  testing::preparesample(testing::simulate(rng, rows, 4, kMixed), kMixed, 1);
  load(rows);
  const double full = score();
  ASSERT_GT(full, kImpossibleLogL);
  // The driver's own sum over the multi-allelic loci, in its order.
  const auto& v = variables;
  double multi = testing::definedprior(1, familysizes());
  for (int k = 1; k <= v.locus3(0); ++k) {
    double x = 0.0;
    familylocuslogl(v.locus3(k), v.obsnumallele(v.locus3(k)), v.genotypenum(v.obsnumallele(v.locus3(k))), x);
    multi += x;
  }
  ASSERT_LT(full, multi);
  EXPECT_EQ(score(multi), multi);
  EXPECT_LT(score(std::nextafter(multi, -1e300)), multi);
  const double stopped = score(full + 0.5);
  EXPECT_LT(stopped, full + 0.5);
}

// One offspring of unsampled parents: the full computation minus the prior
// is the offspring's single-offspring log likelihood, and the shortcut gives
// that value plus the prior.
TEST(FamilyLikelihood, OneOffspringEqualsItsSingleLikelihood) {
  std::mt19937 rng(7104);
  for (int priortype : {1, 2}) {
    testing::preparesample(testing::simulate(rng, {{1, 1, 1}}, 6, kMixed), kMixed, priortype);
    load({{1, 1, 1}});
    const double prior = testing::definedprior(priortype, {1});
    EXPECT_NEAR(score() - prior, variables.indivlogl(1), 1e-8);
    EXPECT_NEAR(score(kImpossibleLogL, 1, 0, 1), variables.indivlogl(1) + prior, 1e-12);
  }
}

// ln of the pair probability of offspring a and b summed over the loci.
double pairlogl(int a, int b, const IdentityCoef& delta) {
  const auto& v = variables;
  double s = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const auto x = testing::storedobs(a, l, false), y = testing::storedobs(b, l, false);
    s += std::log(prbpdyad(x.a1, x.a2, y.a1, y.a2, delta, l, 0));
  }
  return s;
}

// Full-sib and half-sib pairs of unsampled parents at two-allele loci: the
// full computation minus the prior equals the sum of ln prbpdyad of the
// relationship; with the pair matrices present the shortcut returns their
// entry plus the prior.
TEST(FamilyLikelihood, PairsEqualPairProbabilities) {
  const std::vector<SimLocus> snps{{2, 0, 0.0, 0.0}, {2, 0, 0.0, 0.02}, {2, 0, 0.01, 0.0}, {2, 0, 0.0, 0.0}};
  IdentityCoef fs, hs;
  fs(7) = 0.25, fs(8) = 0.5, fs(9) = 0.25;
  hs(8) = 0.5, hs(9) = 0.5;
  struct Case {
    std::string name;
    std::vector<Triple> rows;
    const IdentityCoef* delta;
  };
  const std::vector<Case> cases{{"full sibs", {{1, 1, 1}, {1, 1, 2}}, &fs},
                                {"paternal half sibs", {{1, 1, 1}, {1, 2, 2}}, &hs},
                                {"maternal half sibs", {{1, 1, 1}, {2, 1, 2}}, &hs}};
  std::mt19937 rng(7105);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int rep = 0; rep < 5; ++rep) {
      testing::SimOptions o;
      o.missing = 0.0;
      testing::preparesample(testing::simulate(rng, c.rows, 6, snps, o), snps, 2);
      load(c.rows);
      const double full = score();
      const double prior = testing::definedprior(2, familysizes());
      const double want = pairlogl(1, 2, *c.delta);
      EXPECT_NEAR(full - prior, want, 1e-6);
      // The matrices as the pair stage leaves them: full sibs above the
      // diagonal, half sibs below.
      auto& v = variables;
      v.prbfspair.reallocate(v.smplsize, v.smplsize);
      v.prbfspair(1, 2) = static_cast<float>(pairlogl(1, 2, fs));
      v.prbfspair(2, 1) = static_cast<float>(pairlogl(1, 2, hs));
      EXPECT_NEAR(score(kImpossibleLogL, 1, 0, 2), static_cast<double>(static_cast<float>(want)) + prior, 1e-12);
    }
  }
}

// The shortcut is not taken where it does not apply: a locus with three
// alleles, or an offspring with an assigned candidate parent.
TEST(FamilyLikelihood, ShortcutOnlyWhereItApplies) {
  std::mt19937 rng(7106);
  const std::vector<SimLocus> loci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}};
  testing::preparesample(testing::simulate(rng, {{1, 1, 1}, {1, 1, 2}}, 12, loci), loci, 1);
  auto& v = variables;
  ASSERT_EQ(v.maxobsnumallele, 3);
  v.prbfspair.allocate(v.smplsize, v.smplsize);
  v.prbfspair.fill(-5.0f);
  load({{1, 1, 1}, {1, 1, 2}});
  const double full = score();
  EXPECT_EQ(score(kImpossibleLogL, 1, 0, 2), full);

  // One offspring with a candidate father assigned, in data with candidates.
  testing::Data d = testing::simulate(rng, {{1, 1, 1}}, 4, {{2, 0, 0.0, 0.0}});
  d.fathers.push_back({"f1", {{11, 12}}});
  testing::preparesample(d, {{2, 0, 0.0, 0.0}}, 1);
  FArray<std::int32_t, 2> inferred;
  inferred.allocate(variables.smplsize, 2);
  inferred(1, 1) = 1;
  testing::loadstructure({{1, 1, 1}});
  variables.inferparentprt = view(inferred);
  const double withcandidate = score();
  EXPECT_EQ(score(kImpossibleLogL, 1, 0, 1), withcandidate);
  EXPECT_NE(withcandidate, variables.indivlogl(1));
  variables.inferparentprt = {};
}

// Under inbreeding a single offspring's value is cached: the first call
// fills the cache with the full value, a later call returns the cache as it
// stands without computing.
TEST(FamilyLikelihood, InbredSingletonIsCached) {
  std::mt19937 rng(7107);
  testing::preparesample(testing::simulate(rng, {{1, 1, 1}}, 5, kMixed), kMixed, 2);
  auto& v = variables;
  v.allowinbreeding = 1;
  v.inbreeding = 0.1;
  v.inbindivlogl.deallocate();
  v.inbindivlogl.allocate(v.smplsize);
  v.inbindivlogl.fill(1.0);
  load({{1, 1, 1}});
  const double full = score();
  const double first = score(kImpossibleLogL, 1, 0, 1);
  EXPECT_NEAR(first, full, 1e-12);
  EXPECT_EQ(v.inbindivlogl(1), full);
  v.inbindivlogl(1) = -7.25;
  EXPECT_EQ(score(kImpossibleLogL, 1, 0, 1), -7.25);
}

// Size limits: more than 10000 mothers is rejected before any table is made.
TEST(FamilyLikelihood, OversizedStructureIsRejected) {
  std::mt19937 rng(7108);
  testing::preparesample(testing::simulate(rng, {{1, 1, 1}}, 2, {{2, 0, 0.0, 0.0}}), {{2, 0, 0.0, 0.0}}, 1);
  std::vector<Triple> rows;
  for (int m = 1; m <= 10001; ++m) rows.push_back({1, m, 1 + m % 3});
  load(rows);
  EXPECT_EQ(score(), kImpossibleLogL);
  EXPECT_EQ(likelihoodvar.numfsibship, 0);
}

// A value that is not finite stops the run with its message.
TEST(FamilyLikelihood, NonFiniteValueStops) {
  std::mt19937 rng(7109);
  testing::preparesample(testing::simulate(rng, {{1, 1, 1}, {1, 1, 2}}, 3, {{3, 0, 0.0, 0.0}}), {{3, 0, 0.0, 0.0}}, 1);
  variables.factorial(2) = std::numeric_limits<double>::quiet_NaN();
  load({{1, 1, 1}, {1, 1, 2}});
  try {
    score();
    FAIL() << "no stop";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.code, 1);
    EXPECT_EQ(variables.errmsg(1).rfind("Error in likelihood calculation, LogL = NaN\n", 0), 0u);
  }
}

}  // namespace
}  // namespace vorpel
