// Genotype reduction and the layered peeling of cyclic half-sib structures,
// against the brute-force locus likelihood and against the brute-force sum
// over the same reduced inputs (the stand-in peeler).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "likelihood/driverfixture.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;
using testing::Triple;

// A locus of the fixture: allele count (2 = dominant when dom), dropout and other-error rates.
struct LocusKind {
  int K;
  int dom;
  double drop;
  double other;
};

// Pairs (father, mother) of a structure; every pair gets 1..3 offspring.
using Pairs = std::vector<std::pair<int, int>>;

const Pairs kK22{{1, 1}, {1, 2}, {2, 1}, {2, 2}};
const Pairs kK33{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
// A cycle through three fathers and three mothers.
const Pairs kCycle6{{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 1}};
// A ladder of two squares (rails a1-a2-a3 and b1-b2-b3 with three rungs),
// and a chain father-mother-father hanging on it.
const Pairs kLadder{{1, 1}, {2, 1}, {3, 2}, {3, 3}, {1, 2}, {3, 1}, {2, 3}, {4, 3}, {4, 4}, {5, 4}};

// Simulated data: random parent genotypes, Mendelian offspring, a few missing.
// Fills d's offspring and returns the triples; `first` > 0 gives the first
// pair that many offspring.
std::vector<Triple> simulate(Data& d, const Pairs& pairs, const std::vector<LocusKind>& loci, std::mt19937& rng,
                             int first = 0) {
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int nf = 0, nm = 0;
  for (const auto& [f, m] : pairs) nf = std::max(nf, f), nm = std::max(nm, m);
  std::vector<std::vector<std::pair<int, int>>> gf(static_cast<std::size_t>(nf) + 1),
      gm(static_cast<std::size_t>(nm) + 1);
  auto draw = [&](int K) { return std::pair{1 + uni(K), 1 + uni(K)}; };
  for (auto* g : {&gf, &gm})
    for (auto& x : *g)
      for (const auto& l : loci) x.push_back(draw(l.K));
  std::vector<Triple> rows;
  for (const auto& [f, m] : pairs) {
    const int n = first > 0 && rows.empty() ? first : 1 + uni(3);
    for (int k = 0; k < n; ++k) {
      Person p{"o" + std::to_string(d.offspring.size() + 1), {}, 2};
      for (std::size_t l = 0; l < loci.size(); ++l) {
        const auto& a = gf[static_cast<std::size_t>(f)][l];
        const auto& b = gm[static_cast<std::size_t>(m)][l];
        int x = uni(2) ? a.first : a.second, y = uni(2) ? b.first : b.second;
        if (loci[l].dom) {
          x = y = (x == 1 || y == 1) ? 1 : 2;
        } else if (loci[l].other > 0.0 && uni(10) == 0) {
          x = 1 + uni(loci[l].K);
        }
        if (uni(12) == 0) x = y = 0;
        p.raw.push_back({std::min(x, y), std::max(x, y)});
        if (x == 0) p.raw.back() = {0, 0};
      }
      d.offspring.push_back(p);
      rows.push_back({f, m, static_cast<int>(d.offspring.size())});
    }
  }
  return rows;
}

void prepare(const Data& d, const std::vector<LocusKind>& loci, int precision) {
  testing::loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = precision;
  for (int l = 1; l <= v.numloci; ++l) v.othererrorrate(l) = loci[static_cast<std::size_t>(l - 1)].other;
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, v.numloci);
  }
  // Full-sib counts unscaled, as the brute-force likelihood takes them.
  v.fsscaleq = 0;
}

void load(const std::vector<Triple>& rows) {
  variables.inferparentprt = {};
  testing::loadstructure(rows);
  std::int32_t flag = -1;
  preparevariable(flag, variables.numberfsfamily, 0, 0);
  ASSERT_EQ(flag, 0);
}

double engine(int l, int standin = 0) {
  testhooks::standinpeel = standin;
  const double before = variables.prec1;
  double logl = 1.0;
  familylocuslogl(l, variables.obsnumallele(l), numgenotypes(variables.obsnumallele(l)), logl);
  EXPECT_EQ(variables.prec1, before);
  testhooks::standinpeel = 0;
  return logl;
}

double oracleof(int l) {
  return oracle::locuslogl(testing::tooracle(l, [](int, int) { return 0; }), l);
}

Data lociof(const std::vector<LocusKind>& loci) {
  Data d;
  for (const auto& l : loci) {
    d.dominant.push_back(l.dom);
    d.droprate.push_back(l.drop);
  }
  return d;
}

struct CyclicCase {
  std::string name;
  Pairs pairs;
  std::vector<LocusKind> loci;
};

const std::vector<CyclicCase>& cycliccases() {
  static const std::vector<CyclicCase> cases{
      {"K2,2", kK22, {{4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {3, 0, 0.02, 0.01}, {2, 0, 0.01, 0.02}}},
      {"K3,3", kK33, {{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {3, 0, 0.02, 0.01}}},
      {"cycle of six", kCycle6, {{4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.01, 0.0}, {3, 0, 0.0, 0.02}}},
      {"ladder with a chain", kLadder, {{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}}},
  };
  return cases;
}

// Loci whose family tables the kernels compute exactly as the brute force
// defines them (at loci with more than two alleles and modelled errors the
// kernel path differs from the brute force already on trees).
bool oraclelocus(int l) {
  const auto& v = variables;
  return v.locuserror(l) == 0 || v.obsnumallele(l) <= 2;
}

// At precision 3 the layered value equals the brute-force likelihood within
// 1e-5 relative in L, and the stand-in on the same reduced inputs as closely.
TEST(LayeredPeeling, CyclicStructuresEqualTheOracle) {
  std::mt19937 rng(4711);
  for (const auto& c : cycliccases())
    for (int rep = 0; rep < 3; ++rep) {
      SCOPED_TRACE(c.name + " replicate " + std::to_string(rep));
      Data d = lociof(c.loci);
      const auto rows = simulate(d, c.pairs, c.loci, rng);
      prepare(d, c.loci, 3);
      load(rows);
      for (int l = 1; l <= variables.numloci; ++l) {
        SCOPED_TRACE(l);
        if (variables.obsnumallele(l) < 2) continue;
        const double standin = engine(l, 1);
        const double got = engine(l);
        EXPECT_NEAR(got, standin, 1e-5);
        if (!oraclelocus(l)) continue;
        const double want = oracleof(l);
        if (want <= kImpossibleLogL) {
          EXPECT_LE(got, kImpossibleLogL);
          continue;
        }
        EXPECT_NEAR(got, want, 1e-5);
      }
    }
}

// Without cut-offs (thresholds 0) the layer recursion is an exact sum: it
// equals the brute-force sum over the same selected genotypes within 1e-10,
// at every locus kind.
TEST(LayeredPeeling, WithoutCutOffsEqualsTheStandIn) {
  std::mt19937 rng(8);
  for (const auto& c : cycliccases())
    for (int rep = 0; rep < 3; ++rep) {
      SCOPED_TRACE(c.name + " replicate " + std::to_string(rep));
      Data d = lociof(c.loci);
      const auto rows = simulate(d, c.pairs, c.loci, rng);
      prepare(d, c.loci, 3);
      variables.prec1 = variables.prec2 = variables.prec3 = 0.0;
      load(rows);
      for (int l = 1; l <= variables.numloci; ++l) {
        SCOPED_TRACE(l);
        if (variables.obsnumallele(l) < 2) continue;
        const double standin = engine(l, 1);
        const double got = engine(l);
        if (standin <= kImpossibleLogL) {
          EXPECT_LE(got, kImpossibleLogL);
          continue;
        }
        EXPECT_NEAR(got, standin, 1e-10);
      }
    }
}

// At lower precision the reduction and the pruning only drop terms: the value
// never exceeds the brute-force likelihood by more than rounding.
TEST(LayeredPeeling, LowerPrecisionNeverExceedsTheOracle) {
  std::mt19937 rng(99);
  for (int precision = 0; precision <= 2; ++precision)
    for (const auto& c : cycliccases()) {
      SCOPED_TRACE(c.name + " precision " + std::to_string(precision));
      Data d = lociof(c.loci);
      const auto rows = simulate(d, c.pairs, c.loci, rng);
      prepare(d, c.loci, precision);
      load(rows);
      for (int l = 1; l <= variables.numloci; ++l) {
        SCOPED_TRACE(l);
        if (variables.obsnumallele(l) < 2 || !oraclelocus(l)) continue;
        const double want = oracleof(l);
        const double got = engine(l);
        EXPECT_LE(got, want + 1e-9);
        if (want > kImpossibleLogL) {
          EXPECT_GT(got, want - 0.5);
        }
      }
    }
}

// A plan made on one structure and replayed at later loci (and after another
// structure was scored in between) gives the values of a fresh plan.
TEST(LayeredPeeling, ReplayedPlanEqualsFreshPlan) {
  std::mt19937 rng(31337);
  const auto& a = cycliccases()[1];
  const auto& b = cycliccases()[3];
  Data d = lociof(a.loci);
  const auto rowsa = simulate(d, a.pairs, a.loci, rng);
  auto rowsb = simulate(d, b.pairs, a.loci, rng);
  prepare(d, a.loci, 3);
  const int nl = variables.numloci;
  auto fresh = [&](const std::vector<Triple>& rows, int l) {
    load(rows);
    return engine(l);
  };
  std::vector<double> freshA, freshB;
  for (int l = 1; l <= nl; ++l) freshA.push_back(fresh(rowsa, l));
  for (int l = 1; l <= nl; ++l) freshB.push_back(fresh(rowsb, l));
  load(rowsa);
  for (int l = 1; l <= nl; ++l) EXPECT_EQ(engine(l), freshA[static_cast<std::size_t>(l - 1)]) << "A locus " << l;
  load(rowsb);
  for (int l = 1; l <= nl; ++l) EXPECT_EQ(engine(l), freshB[static_cast<std::size_t>(l - 1)]) << "B locus " << l;
  load(rowsa);
  for (int l = nl; l >= 1; --l) EXPECT_EQ(engine(l), freshA[static_cast<std::size_t>(l - 1)]) << "A again, locus " << l;
}

// With a full-sib family of 100 offspring the weights are normalised at
// every layer instead of every third; the value still equals the brute force.
TEST(LayeredPeeling, LargeFamilyNormalisesEveryLayerAndEqualsTheOracle) {
  std::mt19937 rng(100);
  const std::vector<LocusKind> loci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {2, 0, 0.01, 0.02}};
  for (const Pairs& pairs : {kK22, kCycle6}) {
    Data d = lociof(loci);
    const auto rows = simulate(d, pairs, loci, rng, 100);
    prepare(d, loci, 3);
    load(rows);
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      const double got = engine(l);
      EXPECT_EQ(likelihoodvar.numlayerscaler, 1);
      EXPECT_NEAR(got, oracleof(l), 1e-5);
    }
  }
}

// A first plan that conditions the sex with more parents needs more layers
// than the other sex has parents and fails part-way; the second attempt,
// conditioning the smaller sex only, starts again from the reduction's
// selection and gives the brute-force value.
TEST(LayeredPeeling, RetryAfterAFailedPlanEqualsTheOracle) {
  std::mt19937 rng(2024);
  const Pairs k24{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}};
  const std::vector<LocusKind> loci{{5, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {3, 0, 0.02, 0.01}};
  for (int rep = 0; rep < 3; ++rep) {
    SCOPED_TRACE(rep);
    Data d = lociof(loci);
    const auto rows = simulate(d, k24, loci, rng);
    prepare(d, loci, 3);
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      // Each locus on a structure loaded afresh: no plan yet.
      load(rows);
      const double standin = engine(l, 1);
      testhooks::firstplansex = 2;
      const double got = engine(l);
      testhooks::firstplansex = 0;
      // The second attempt conditioned the fathers, the smaller sex.
      EXPECT_EQ(variables.absorbsex(1), 1);
      EXPECT_EQ(variables.absorbsex(2), 1);
      EXPECT_NEAR(got, standin, 1e-5);
      if (!oraclelocus(l)) continue;
      EXPECT_NEAR(got, oracleof(l), 1e-5);
      // A structure loaded afresh and scored without the forced failure agrees.
      load(rows);
      EXPECT_NEAR(engine(l), got, 1e-5);
    }
  }
}

// ---- Pruning by pair tables ----

// Structures that make each form of pruning fire at the first layer.
struct PruneCase {
  std::string name;
  Pairs pairs;
  std::vector<LocusKind> loci;
};

const std::vector<LocusKind> kSmallLoci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {3, 0, 0.02, 0.01}};
const std::vector<LocusKind> kTwoAlleleLoci{{2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {2, 0, 0.01, 0.02}, {2, 1, 0.02, 0.0}};

const std::vector<PruneCase>& prunecases() {
  static const std::vector<PruneCase> cases{
      // One cycle through every parent: one chain, its end absorbed, all summed out at layer 1.
      {"cycle_of_six", kCycle6, kSmallLoci},
      {"cycle_of_ten",
       {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 5}, {5, 5}, {5, 1}},
       kTwoAlleleLoci},
      // Fathers 1 and 3 with three mates, joined by mother 1 - father 2 - mother 2:
      // a chain of five that ends at a father, absorbed as four (ends without offspring).
      {"chain_of_five", {{1, 1}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {3, 4}}, kSmallLoci},
      // Three chains from father 1 end at mother 3: one table, the product of the three.
      {"chains_to_one_mother",
       {{1, 1}, {1, 2}, {1, 4}, {2, 1}, {2, 3}, {3, 2}, {3, 3}, {4, 3}, {4, 4}},
       kTwoAlleleLoci},
      // Father 1 with mothers 1-3, who form a cycle of six with fathers 2-4:
      // nothing to prune at layer 1; once a parent is conditioned, what is
      // left is summed out by pruning at layer 2, on every branch.
      {"cycle_below_a_hub", {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3}, {4, 1}}, kSmallLoci},
      // Fathers 1-3 only with mothers 1 and 2 (parallel), mother 1's one other
      // mate father 4 (no offspring with mother 2): one table of mother 2 and
      // father 4; mothers 3 and 4 with fathers 4 and 5 stay for conditioning.
      {"parallel_fathers",
       {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 3}, {4, 4}, {5, 2}, {5, 3}, {5, 4}},
       kTwoAlleleLoci},
      // Mothers 1 and 2 only with fathers 1 and 2, father 1's one other mate
      // mother 3; mothers 4 and 5 only with fathers 2 and 3: two groups of
      // parallel mothers, no father with two mates.
      {"parallel_mothers",
       {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 3}, {3, 4}, {3, 5}},
       kTwoAlleleLoci},
  };
  return cases;
}

const PruneCase& prunecase(const std::string& name) {
  for (const auto& c : prunecases())
    if (c.name == name) return c;
  throw std::logic_error("no pruning case " + name);
}

class Pruning : public ::testing::TestWithParam<PruneCase> {};

// With pruning on and off, the layered value equals the brute-force value
// within the tier of the layered path, and the stand-in on the same reduced
// inputs; a plan recorded at one locus and replayed at the others (in
// reverse order) gives exactly the values of a fresh plan.
TEST_P(Pruning, EqualsTheOracleOnAndOffAndReplays) {
  const auto& c = GetParam();
  std::mt19937 rng(777);
  for (int rep = 0; rep < 2; ++rep) {
    SCOPED_TRACE(rep);
    Data d = lociof(c.loci);
    const auto rows = simulate(d, c.pairs, c.loci, rng);
    prepare(d, c.loci, 3);
    const int nl = variables.numloci;
    std::vector<double> fresh(static_cast<std::size_t>(nl) + 1, 0.0);
    int tables = 0;
    for (int l = 1; l <= nl; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      load(rows);
      const double on = engine(l);
      tables = std::max(tables, likelihoodvar.changedpairnum);
      fresh[static_cast<std::size_t>(l)] = on;
      load(rows);
      testhooks::noprune = 1;
      const double off = engine(l);
      testhooks::noprune = 0;
      load(rows);
      const double standin = engine(l, 1);
      if (standin <= kImpossibleLogL) {
        EXPECT_LE(on, kImpossibleLogL);
        EXPECT_LE(off, kImpossibleLogL);
        continue;
      }
      EXPECT_NEAR(on, standin, 1e-5);
      EXPECT_NEAR(off, standin, 1e-5);
      // At dominant loci with errors the reduction keeps genotypes down to
      // 1e-4 .. 1e-3 of the best, so the value is further from the brute force.
      const double tier = variables.dominantmarker(l) != 0 && variables.locuserror(l) != 0 ? 1e-4 : 1e-5;
      if (oraclelocus(l)) {
        EXPECT_NEAR(on, oracleof(l), tier);
      }
    }
    EXPECT_GT(tables, 0) << "no pair table was made";
    load(rows);
    for (int l = nl; l >= 1; --l)
      if (variables.obsnumallele(l) >= 2) {
        EXPECT_EQ(engine(l), fresh[static_cast<std::size_t>(l)]) << "replayed at locus " << l;
      }
  }
}

// Without cut-offs the pruned recursion is an exact sum: it equals the
// stand-in within 1e-10.
TEST_P(Pruning, WithoutCutOffsIsExact) {
  const auto& c = GetParam();
  std::mt19937 rng(4242);
  Data d = lociof(c.loci);
  const auto rows = simulate(d, c.pairs, c.loci, rng);
  prepare(d, c.loci, 3);
  variables.prec1 = variables.prec2 = variables.prec3 = 0.0;
  for (int l = 1; l <= variables.numloci; ++l) {
    SCOPED_TRACE(l);
    if (variables.obsnumallele(l) < 2) continue;
    load(rows);
    const double standin = engine(l, 1);
    load(rows);
    const double got = engine(l);
    if (standin <= kImpossibleLogL) {
      EXPECT_LE(got, kImpossibleLogL);
      continue;
    }
    EXPECT_NEAR(got, standin, 1e-10);
  }
}

INSTANTIATE_TEST_SUITE_P(Structures, Pruning, ::testing::ValuesIn(prunecases()),
                         [](const ::testing::TestParamInfo<PruneCase>& p) { return p.param.name; });

// Which form fired: the cycle is summed out at layer 1 by one chain and the
// absorption of its end; the chains to one mother make one table; the
// parallel groups of either sex are recorded for the replay.
TEST(Pruning, RecordsWhatItAbsorbed) {
  std::mt19937 rng(5);
  auto run = [&](const PruneCase& c) {
    Data d = lociof(c.loci);
    const auto rows = simulate(d, c.pairs, c.loci, rng);
    prepare(d, c.loci, 3);
    load(rows);
    engine(2);
  };
  const auto& lv = likelihoodvar;
  run(prunecase("cycle_of_six"));
  EXPECT_EQ(lv.allabsorbedlayer(1), 1);
  EXPECT_EQ(lv.allabsorbedlayer(2), 1);
  EXPECT_EQ(lv.numlayer, 1);
  EXPECT_EQ(lv.changedpairnum, 1);
  run(prunecase("chain_of_five"));
  EXPECT_EQ(lv.listdim(1), 5);
  EXPECT_GE(lv.changedpairnum, 1);
  run(prunecase("chains_to_one_mother"));
  EXPECT_EQ(lv.listdim(2), 3);
  EXPECT_EQ(lv.changedpairnum, 1);
  EXPECT_EQ(lv.allabsorbedlayer(1), 1);
  run(prunecase("cycle_below_a_hub"));
  EXPECT_EQ(lv.allabsorbedlayer(1), 2);
  EXPECT_EQ(lv.numlayer, 2);
  run(prunecase("parallel_fathers"));
  EXPECT_EQ(lv.doubleabsorb(1, 1), 1);
  EXPECT_EQ(lv.doubleabsorb(2, 1), 0);
  EXPECT_EQ(lv.changedpairnum, 1);
  run(prunecase("parallel_mothers"));
  EXPECT_EQ(lv.doubleabsorb(1, 1), 0);
  EXPECT_EQ(lv.doubleabsorb(2, 1), 1);
  EXPECT_EQ(lv.changedpairnum, 2);
}

// Haplodiploid data (haploid fathers, some haploid sons): without cut-offs
// the pruned recursion equals the stand-in exactly and, at error-free loci,
// the brute force, with pruning on and off.
TEST(Pruning, HaplodiploidStructuresAreExact) {
  std::mt19937 rng(1717);
  const std::vector<testing::SimLocus> loci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.03}};
  for (const char* name : {"cycle_of_six", "chain_of_five", "cycle_below_a_hub", "parallel_fathers"}) {
    SCOPED_TRACE(name);
    std::vector<Triple> rows;
    int o = 0;
    for (const auto& [f, m] : prunecase(name).pairs)
      for (int k = 0; k < 2; ++k) rows.push_back({f, m, ++o});
    testing::SimOptions opt;
    opt.haplodiploid = 1;
    testing::preparesample(testing::simulate(rng, rows, 3, loci, opt), loci, 1);
    variables.prec1 = variables.prec2 = variables.prec3 = 0.0;
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      load(rows);
      const double standin = engine(l, 1);
      load(rows);
      const double on = engine(l);
      load(rows);
      testhooks::noprune = 1;
      const double off = engine(l);
      testhooks::noprune = 0;
      if (standin <= kImpossibleLogL) {
        EXPECT_LE(on, kImpossibleLogL);
        continue;
      }
      EXPECT_NEAR(on, standin, 1e-10);
      EXPECT_NEAR(off, standin, 1e-10);
      if (variables.locuserror(l) == 0) {
        EXPECT_NEAR(on, testing::oraclelocus(l), 1e-8);
      }
    }
  }
}

// A family of haploid sons only has no diploid offspring and is set aside;
// when it was the one link between two parts of the structure, each part is
// summed out into a parent of its own, and the locus value holds both parts
// (by the absorption of single-mate parents alone, or with a cyclic part
// left for the layered peeling). At the two-allele locus, families whose
// daughters rule out a genotype of their mother have a table of two columns:
// the third reads as zero.
TEST(Pruning, PartsSplitOffBySetAsideFamiliesAreAllCounted) {
  const std::vector<testing::SimLocus> loci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {4, 0, 0.0, 0.0}};
  // Father 1 - mother 1 | sons of mother 2 by father 1 | father 2 - mother 2,
  // and the same with a cycle of fathers 2, 3 and mothers 2, 3 on the right.
  const std::vector<std::vector<Triple>> structures{
      {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {1, 2, 4}, {2, 2, 5}, {2, 2, 6}},
      {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {1, 2, 4}, {2, 2, 5}, {2, 3, 6}, {3, 2, 7}, {3, 3, 8}}};
  std::mt19937 rng(31);
  for (int rep = 0; rep < 6; ++rep)
    for (const auto& rows : structures) {
      SCOPED_TRACE(rows.size());
      testing::SimOptions opt;
      opt.haplodiploid = 1;
      Data d = testing::simulate(rng, rows, 2, loci, opt);
      // Offspring 3 and 4 become sons, carrying their mother's allele.
      for (int k : {2, 3}) {
        auto& son = d.offspring[static_cast<std::size_t>(k)];
        son.ploidy = 1;
        for (auto& g : son.raw) g.first = g.second;
      }
      testing::preparesample(d, loci, 3);
      for (int l = 1; l <= variables.numloci; ++l) {
        SCOPED_TRACE(l);
        if (variables.obsnumallele(l) < 2) continue;
        load(rows);
        EXPECT_NEAR(engine(l), testing::oraclelocus(l), 1e-5);
      }
    }
}

// Plans with pair tables are replayed across structures: structure A, then
// B, then A again with the loci in reverse order give exactly the values of
// fresh plans.
TEST(Pruning, PlansReplayAcrossStructures) {
  std::mt19937 rng(2718);
  const auto& a = prunecase("chains_to_one_mother");
  const auto& b = prunecase("parallel_mothers");
  Data d = lociof(a.loci);
  const auto rowsa = simulate(d, a.pairs, a.loci, rng);
  auto rowsb = simulate(d, b.pairs, a.loci, rng);
  prepare(d, a.loci, 3);
  const int nl = variables.numloci;
  auto fresh = [&](const std::vector<Triple>& rows, int l) {
    load(rows);
    return engine(l);
  };
  std::vector<double> freshA, freshB;
  for (int l = 1; l <= nl; ++l) freshA.push_back(fresh(rowsa, l));
  for (int l = 1; l <= nl; ++l) freshB.push_back(fresh(rowsb, l));
  load(rowsa);
  for (int l = 1; l <= nl; ++l) EXPECT_EQ(engine(l), freshA[static_cast<std::size_t>(l - 1)]) << "A locus " << l;
  EXPECT_GT(likelihoodvar.numpairlist + likelihoodvar.changedpairnum, 0);
  load(rowsb);
  for (int l = 1; l <= nl; ++l) EXPECT_EQ(engine(l), freshB[static_cast<std::size_t>(l - 1)]) << "B locus " << l;
  load(rowsa);
  for (int l = nl; l >= 1; --l) EXPECT_EQ(engine(l), freshA[static_cast<std::size_t>(l - 1)]) << "A again, locus " << l;
}

// The sex-search order: the sex whose parents have more mates first; on equal
// largest counts the pair with the smallest offspring number decides; one
// family alone gives mothers first.
TEST(LayeredPeeling, AbsorbSexFollowsMateCountsAndOffspringNumbers) {
  struct Case {
    std::string name;
    std::vector<Triple> rows;
    int first;
  };
  const std::vector<Case> cases{
      {"one family", {{1, 1, 1}}, 2},
      {"father with three mates", {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 4}, {2, 2, 5}}, 1},
      {"mother with three mates", {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {1, 2, 4}, {2, 2, 5}}, 2},
      // K2,2: all counts equal; no pair of unequal counts; the pair holding
      // offspring 1 is father 2 with mother 1 (2 > 1: fathers first).
      {"K2,2", {{2, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 2, 4}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = lociof({{2, 0, 0.0, 0.0}});
    for (std::size_t k = 0; k < c.rows.size(); ++k) d.offspring.push_back({"o" + std::to_string(k), {{1, 2}}, 2});
    prepare(d, {{2, 0, 0.0, 0.0}}, 3);
    load(c.rows);
    auto& lv = likelihoodvar;
    auto& v = variables;
    lv.parentprt.deallocate();
    lv.parentprt.allocate(Bounds(0, 3), 2);
    lv.mate0.deallocate();
    lv.mate0.allocate(Bounds(0, 3), 3, 2);
    for (int s = 1; s <= 2; ++s) {
      lv.parentprt(0, s) = v.nparent(s);
      for (int i = 1; i <= v.nparent(s); ++i) lv.parentprt(i, s) = i;
    }
    for (int i = 1; i <= v.nparent(1); ++i)
      for (int j = 1; j <= v.nparent(2); ++j)
        if (v.nchild(i, j) > 0) {
          lv.mate0(++lv.mate0(0, i, 1), i, 1) = static_cast<std::int16_t>(j);
          lv.mate0(++lv.mate0(0, j, 2), j, 2) = static_cast<std::int16_t>(i);
        }
    findabsorbsex();
    EXPECT_EQ(v.absorbsex(1), c.first);
    EXPECT_EQ(v.absorbsex(2), 3 - c.first);
    EXPECT_EQ(v.absorbsex(3), c.first == 1 ? 1 : -1);
  }
}

// The reduction keeps at most 3 x precision + 10 genotypes of a parent.
TEST(LayeredPeeling, ReductionStaysWithinTheCap) {
  for (int precision : {0, 3}) {
    SCOPED_TRACE(precision);
    const std::vector<LocusKind> loci{{8, 0, 0.0, 0.0}};
    Data d = lociof(loci);
    std::vector<Triple> rows;
    int o = 0;
    for (const auto& [f, m] : kK22) {
      d.offspring.push_back({"o" + std::to_string(o), {{1, 2}}, 2});
      rows.push_back({f, m, ++o});
    }
    // Offspring outside the structure show the other alleles of the locus.
    for (int a = 3; a <= 7; a += 2) d.offspring.push_back({"x" + std::to_string(a), {{a, a + 1}}, 2});
    prepare(d, loci, precision);
    load(rows);
    engine(1);
    EXPECT_LE(likelihoodvar.maxselectedp, 3 * precision + 10);
    EXPECT_GE(likelihoodvar.maxselectedp, 2);
  }
}

}  // namespace
}  // namespace vorpel
