// The genotype simulation, the simulated pair likelihood, the DELTA
// thresholds and the confidence they give on simulated projects. Seeded:
// every draw comes from the process's own stream ran1.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

// The tolerances below rest on this number of draws: a share of 0.1 has a standard error of
// sqrt(0.1 * 0.9 / 100000), about 0.00095.
constexpr int kDraws = 100000;

// Two rows of allele slots, one column per locus, all zero. The size is read from
// variables.numloci at the call, so preparestage has to run first.
FArray<std::int8_t, 2> genotype() {
  FArray<std::int8_t, 2> g;
  g.allocate(2, variables.numloci);
  g.fill(0);
  return g;
}

// Chi-square critical values at p = 0.001 for 1..6 degrees of freedom.
constexpr double kChi[] = {0, 10.83, 13.82, 16.27, 18.47, 20.52, 22.46};

TEST(SimuGenotype, TrueAllelesFollowTheFrequencies) {
  // Comes before preparestage, which writes sim.dat and reads it back by its relative name.
  testing::TempDir dir;
  testing::preparestage({"families=20", "famsize=3", "loci=4", "alleles=5", "seed=4"});
  auto& v = variables;
  // Has to follow preparestage, which replaces simuvariables with a fresh record.
  inisimuvariables();
  auto g = genotype();
  // Loci and alleles count from 1, so row 0 stays unused; the eight columns take allele numbers 0
  // to 7.
  std::vector<std::vector<double>> count(static_cast<std::size_t>(v.numloci) + 1, std::vector<double>(8, 0.0));
  double none = 0.0;
  for (int x = 0; x < kDraws; ++x) {
    simugenotype(1, 2, g, none);
    for (int l = 1; l <= v.numloci; ++l)
      for (int h = 1; h <= 2; ++h) count[static_cast<std::size_t>(l)][static_cast<std::size_t>(g(h, l))] += 1.0;
  }
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    // The bounds on K keep K - 1 within entries 1 to 6 of kChi; entry 0 is only a filler.
    ASSERT_GE(K, 2);
    ASSERT_LE(K, 7);
    double chi = 0.0;
    for (int a = 1; a <= K; ++a) {
      // Each draw gives two allele copies, so a frequency of 0.2 makes 2 * 100000 * 0.2 = 40000
      // expected copies.
      const double want = 2.0 * kDraws * v.obsallelefre(l)(a);
      const double d = count[static_cast<std::size_t>(l)][static_cast<std::size_t>(a)] - want;
      chi += d * d / want;
    }
    // The K counts add up to a fixed total, which leaves K - 1 degrees of freedom: five alleles
    // are held against 18.47.
    EXPECT_LT(chi, kChi[K - 1]) << "locus " << l;
  }
}

// Dropout only: a heterozygote shows one allele with probability 1 - e^-dr
// (a Poisson number of events spread evenly over the loci); missing shares
// likewise 1 - e^-m per locus.
TEST(SimuGenotype, DropoutAndMissingShares) {
  testing::TempDir dir;
  testing::preparestage({"families=20", "famsize=3", "loci=4", "alleles=5", "seed=4", "dropout=0.05", "missing=0.1"});
  auto& v = variables;
  // With other errors off, a genotype of two equal alleles can only come from dropout, which is
  // how the loop below counts it.
  v.othererrorrate.fill(0.0);
  inisimuvariables();
  auto& sv = simuvariables;
  ASSERT_GT(sv.missingloci(0), 0);
  std::vector<double> share(static_cast<std::size_t>(v.numloci) + 1, 0.0);
  // missingrate is cumulative over the listed loci, so a locus's own share is the step from the
  // entry before: 0.10 then 0.25 gives 0.10 and 0.15. Loci not listed keep share 0 and are
  // expected never to be missing.
  for (int m = 1; m <= sv.missingloci(0); ++m)
    share[static_cast<std::size_t>(sv.missingloci(m))] = sv.missingrate(m) - (m > 1 ? sv.missingrate(m - 1) : 0.0f);
  auto g = genotype();
  std::vector<double> dropped(static_cast<std::size_t>(v.numloci) + 1, 0.0), missed = dropped;
  double none = 0.0;
  for (int x = 0; x < kDraws; ++x) {
    // The call works on the genotype in place, so each draw starts again from the heterozygote
    // 1/2; otherwise losses from earlier draws would pile up.
    for (int l = 1; l <= v.numloci; ++l) {
      g(1, l) = 1;
      g(2, l) = 2;
    }
    simugenotype(2, 2, g, none);
    for (int l = 1; l <= v.numloci; ++l) {
      // Missing is tested first because 0/0 also has two equal alleles and would be counted as a
      // dropout.
      if (g(1, l) == 0) {
        missed[static_cast<std::size_t>(l)] += 1.0;
      } else if (g(1, l) == g(2, l)) {
        dropped[static_cast<std::size_t>(l)] += 1.0;
      }
    }
  }
  for (int l = 1; l <= v.numloci; ++l) {
    const double pm = 1.0 - std::exp(-share[static_cast<std::size_t>(l)]);
    // A dropout is seen only where the locus is not missing, hence the second factor: rate 0.05
    // with pm = 0.1 gives 0.0488 * 0.9 = 0.0439.
    const double pd = (1.0 - std::exp(-v.droprate(l))) * (1.0 - pm);
    auto se = [](double p) { return std::sqrt(p * (1 - p) / kDraws); };
    // Three binomial standard errors are allowed; the added 1e-12 keeps the tolerance above zero
    // when the expected share is 0.
    EXPECT_NEAR(missed[static_cast<std::size_t>(l)] / kDraws, pm, 3 * se(pm) + 1e-12) << l;
    EXPECT_NEAR(dropped[static_cast<std::size_t>(l)] / kDraws, pd, 3 * se(pd) + 1e-12) << l;
  }
}

TEST(SimuGenotype, ZeroRatesLeaveTheGenotype) {
  testing::TempDir dir;
  testing::preparestage({"families=10", "famsize=3", "loci=5", "alleles=4", "seed=6"});
  auto& v = variables;
  v.droprate.fill(0.0);
  v.othererrorrate.fill(0.0);
  inisimuvariables();
  // Missing data would change genotypes as well, so the comparison below needs the list of such
  // loci to be empty.
  EXPECT_EQ(simuvariables.missingloci(0), 0);
  auto g = genotype();
  double none = 0.0;
  for (int x = 0; x < 1000; ++x) {
    simugenotype(1, 2, g, none);
    // A copy is taken because the next call changes g in place.
    const auto before = g;
    simugenotype(2, 2, g, none);
    for (int l = 1; l <= v.numloci; ++l)
      for (int h = 1; h <= 2; ++h) ASSERT_EQ(g(h, l), before(h, l));
    // Ploidy 1: allele 2 becomes allele 1.
    simugenotype(2, 1, g, none);
    for (int l = 1; l <= v.numloci; ++l) ASSERT_EQ(g(2, l), before(1, l));
  }
}

// The pair sum against the direct sum of its locus terms, caches on and off,
// candidates drawn at random; a cut sum lies at or below its threshold.
TEST(PodyadLogl, EqualsTheDirectSum) {
  testing::TempDir dir;
  testing::preparestage({"families=10", "famsize=3", "loci=8", "alleles=5", "seed=8", "dropout=0.02", "error=0.01",
                         "missing=0.1", "candfathers=1", "candmothers=1"});
  auto& v = variables;
  auto& sv = simuvariables;
  inisimuvariables();
  // compute_podyad_logl gets no genotypes as arguments; the test hands them over through these
  // three arrays.
  sv.simoffgtype.reallocate(2, v.numloci);
  sv.simoffgtype2.reallocate(v.numloci);
  sv.simcndgtype.reallocate(2, v.numloci);
  double none = 0.0;
  for (int rep = 0; rep < 200; ++rep) {
    simugenotype(3, 2, sv.simoffgtype, none);
    for (int l = 1; l <= v.numloci; ++l) {
      const int a = sv.simoffgtype(1, l), b = sv.simoffgtype(2, l);
      // One code per genotype: at a locus of at most two alleles 0 is missing, 1/1 gives 1, 2/2
      // gives 2 and 1/2 gives 3; with more alleles the code comes from genotypeid2. It must match
      // simoffgtype, from which the direct sum is taken.
      sv.simoffgtype2(l) = static_cast<std::int16_t>(v.obsnumallele(l) <= 2 ? (a <= 0   ? 0
                                                                               : a == b ? a
                                                                                        : 3)
                                                                            : (a > 0 ? v.genotypeid2(a, b) : 0));
    }
    simugenotype(3, 2, sv.simcndgtype, none);
    double want = 0.0;
    for (int l = 1; l <= v.numloci; ++l) {
      if (v.obsnumallele(l) < 2) continue;
      const std::array<std::int32_t, 2> x{sv.simoffgtype(1, l), sv.simoffgtype(2, l)};
      const std::array<std::int32_t, 2> y{sv.simcndgtype(1, l), sv.simcndgtype(2, l)};
      double w = 1.0;
      // Both typed: the joint probability of the pair. One typed: that genotype's own probability.
      // Neither: w stays 1 and its log adds nothing.
      if (x[0] > 0 && y[0] > 0)
        compute_dyad_locus_logl(2, l, x, y, relationcoef(7), w, 0);
      else if (x[0] > 0)
        probsinglegtype(0.0, 2, l, x, w);
      else if (y[0] > 0)
        probsinglegtype(0.0, 2, l, y, w);
      want += std::log(w);
    }
    // Without dyadlogl2 the sum is computed with no cache. It is then allocated and refilled in
    // every replicate, so no term of the previous offspring is carried over.
    sv.dyadlogl2.deallocate();
    double off = 0.0;
    compute_podyad_logl(-1, 1, off, kImpossibleLogL, 2);
    sv.dyadlogl2.allocate(9, v.locus2(0), 1);
    sv.dyadlogl2.fill(-1.0);
    double on = 0.0;
    compute_podyad_logl(-1, 1, on, kImpossibleLogL, 2);
    double again = 0.0;
    compute_podyad_logl(-1, 1, again, kImpossibleLogL, 2);  // from the caches
    // A locus of probability 0 makes the direct sum minus infinity, which no tolerance can
    // compare.
    if (std::isfinite(want)) {
      // The tolerance is relative above magnitude 1: a sum of -40 may differ by 4e-9.
      EXPECT_NEAR(off, want, 1e-10 * std::max(1.0, std::fabs(want)));
      EXPECT_NEAR(on, want, 1e-10 * std::max(1.0, std::fabs(want)));
      EXPECT_NEAR(again, want, 1e-10 * std::max(1.0, std::fabs(want)));
      double cut = 0.0;
      // The threshold lies one above the full sum, so the call may stop early. A partial sum need
      // not equal want, so only the bound is checked: with want = -40, anything up to -39 passes.
      const double t = want + 1.0;
      compute_podyad_logl(-1, 1, cut, t, 2);
      EXPECT_LE(cut, t);
    }
  }
}

// Thresholds from replicate records.
TEST(DetermineThreshold, NoCorrectReplicateGivesTheLargestDelta) {
  const int n = 1000;
  FArray<double, 1> d;
  FArray<std::int32_t, 1> f;
  d.allocate(n);
  f.allocate(n);
  std::mt19937 rng(3);
  double largest = 0.0;
  for (int k = 1; k <= n; ++k) {
    d(k) = std::uniform_real_distribution<double>(0, 50)(rng);
    largest = std::max(largest, d(k));
    // No replicate is marked correct, so no cut-off can reach any accuracy level.
    f(k) = 0;
  }
  FArray<double, 2> t;
  t.allocate(2, 10);
  determinethreshold(2, n, d, f, t);
  // Exact equality holds because the fallback is one of the recorded values.
  for (int l = 1; l <= 10; ++l) EXPECT_EQ(t(2, l), largest);
}

TEST(DetermineThreshold, MonotoneAccuracyGivesOrderedThresholds) {
  // DELTA k / 100 correct with probability rising with k: the accuracy over
  // the top ranks falls with the rank.
  const int n = 10000;
  FArray<double, 1> d;
  FArray<std::int32_t, 1> f;
  d.allocate(n);
  f.allocate(n);
  std::mt19937 rng(9);
  for (int k = 1; k <= n; ++k) {
    d(k) = k / 100.0;
    // The chance of being correct is k / n, so the top half is right about 75% of the time and the
    // whole set about 50%.
    f(k) = std::uniform_real_distribution<double>(0, 1)(rng) < static_cast<double>(k) / n ? 1 : 0;
  }
  FArray<double, 2> t;
  t.allocate(2, 10);
  // No DELTA here is negative, so -1 shows whether a row was written.
  t.fill(-1.0);
  determinethreshold(1, n, d, f, t);
  // Level 1 is the strictest and has the highest threshold; neighbouring levels may tie, so the
  // strict check compares only the first and last.
  for (int l = 2; l <= 10; ++l) EXPECT_LE(t(1, l), t(1, l - 1)) << l;
  EXPECT_GT(t(1, 1), t(1, 10));
  EXPECT_EQ(t(2, 1), -1.0);  // the other row untouched
}

// Series 2: offspring with a known mother. The simulation gives offspring 1
// and its parents back bit for bit and releases the stand-in parent column;
// the known-mother thresholds are ordered. (The calibrations are checked in
// the optimised build, pairwise_mpitest.)
TEST(DeltaSimulation, KnownMothersGiveTheSlotsBack) {
  testing::TempDir dir;
  testing::preparestage({"families=8", "famsize=2", "famdist=fixed", "loci=6", "alleles=4", "error=0.01",
                         "dropout=0.01", "candfathers=0.5", "candmothers=1", "decoyfathers=2", "knownmothers=12",
                         "seed=23"});
  auto& v = variables;
  auto& sv = simuvariables;
  // Without a known mother in the sample, series 2 would have no case to simulate.
  ASSERT_GT(v.numknownprnt(2), 0);
  // The stage's set-up as the driver makes it.
  v.parallelq = 0;
  v.numberfsfamily = 0;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  setfamilystruc(v.smplsize, 2);
  v.indivparent(1, 2) = 1;  // offspring 1's own known mother is borrowed too
  // The snapshot is taken after the mother is set above and before the simulation overwrites the
  // slots. words counts from 0 while loci count from 1, hence l - 1 below.
  std::vector<std::int16_t> words;
  for (int l = 1; l <= v.numloci; ++l) words.push_back(v.indivgtype2(l)(1));
  const std::array<std::int32_t, 4> parents{v.indivparent(1, 1), v.indivparent(1, 2), v.inferparent(1, 1),
                                            v.inferparent(1, 2)};
  const std::int8_t ploid = v.offploid(1);
  // Argument 2 selects the known-mother series, whose thresholds land in threshold2.
  determinedeltavalue(2);
  for (int l = 1; l <= v.numloci; ++l) EXPECT_EQ(v.indivgtype2(l)(1), words[static_cast<std::size_t>(l - 1)]);
  EXPECT_EQ(v.offploid(1), ploid);
  const std::array<std::int32_t, 4> after{v.indivparent(1, 1), v.indivparent(1, 2), v.inferparent(1, 1),
                                          v.inferparent(1, 2)};
  EXPECT_EQ(after, parents);
  EXPECT_FALSE(sv.cndgtype3.allocated());
  EXPECT_FALSE(sv.locuslogl3.allocated());
  for (int l = 2; l <= 10; ++l) EXPECT_LE(sv.threshold2(1, l), sv.threshold2(1, l - 1));
  // A row of zeros would pass the order check, so the strictest level must also be positive.
  EXPECT_GT(sv.threshold2(1, 1), 0.0);
}

}  // namespace
}  // namespace vorpel
