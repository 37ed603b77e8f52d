// Haplodiploid structures through the configuration likelihood driver: the
// pair shortcut against the full computation and the brute-force oracle, for
// full-sib and half-sib pairs of every ploidy mix.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;
using testing::Triple;

double score(int count) {
  double logl = 1.0;
  familylikelihood(logl, kImpossibleLogL, 1, 0, count);
  return logl;
}

std::vector<int> familysizes() {
  std::vector<int> n;
  for (int f = 1; f <= likelihoodvar.numfsibship; ++f) n.push_back(likelihoodvar.clusterfamilysize(f));
  return n;
}

// A pair of offspring (1 and 2) of the given ploidies, related as the rows
// say, in a haplodiploid sample of two-allele loci with some unrelated
// offspring beside them. The shortcut reads the pair tables that the start-up
// made; its value must equal the full computation (up to the tables' single
// precision), and the full computation the defined prior plus the oracle.
struct PairCase {
  std::string name;
  std::vector<Triple> rows;
  int ploidy1, ploidy2;
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << c.name;
}

class HaplodiploidPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(HaplodiploidPairs, ShortcutEqualsFullValueAndOracle) {
  const PairCase& c = GetParam();
  std::vector<SimLocus> snps(6, SimLocus{2, 0, 0.0, 0.0});
  snps.push_back({2, 0, 0.0, 0.02});
  snps.push_back({2, 0, 0.02, 0.0});
  std::mt19937 rng(4101);
  int done = 0;
  for (int tries = 0; done < 6 && tries < 400; ++tries) {
    testing::SimOptions o;
    o.haplodiploid = 1;
    o.missing = 0.05;
    o.replaced = 0.02;
    testing::Data d = testing::simulate(rng, c.rows, 6, snps, o);
    if (d.offspring[0].ploidy != c.ploidy1 || d.offspring[1].ploidy != c.ploidy2) continue;
    SCOPED_TRACE(done);
    ++done;
    testing::preparesample(d, snps, 2);
    ASSERT_TRUE(variables.prbfspair.allocated());
    variables.inferparentprt = {};
    testing::loadstructure(c.rows);
    const double full = score(0);
    const double want = testing::definedprior(2, familysizes()) + testing::oracleloci();
    ASSERT_GT(want, kImpossibleLogL);
    EXPECT_NEAR(full, want, 2e-5);
    EXPECT_NEAR(score(2), full, 1e-4);
  }
  EXPECT_EQ(done, 6);
}

INSTANTIATE_TEST_SUITE_P(Pairs, HaplodiploidPairs,
                         ::testing::Values(PairCase{"fullsibs_haploid_diploid", {{1, 1, 1}, {1, 1, 2}}, 1, 2},
                                           PairCase{"fullsibs_diploid_haploid", {{1, 1, 1}, {1, 1, 2}}, 2, 1},
                                           PairCase{"fullsibs_haploid_haploid", {{1, 1, 1}, {1, 1, 2}}, 1, 1},
                                           PairCase{"fullsibs_diploid_diploid", {{1, 1, 1}, {1, 1, 2}}, 2, 2},
                                           PairCase{"maternal_halfsibs_diploid_diploid", {{1, 1, 1}, {2, 1, 2}}, 2, 2},
                                           PairCase{"maternal_halfsibs_haploid_diploid", {{1, 1, 1}, {2, 1, 2}}, 1, 2},
                                           PairCase{"paternal_halfsibs_diploid_diploid", {{1, 1, 1}, {1, 2, 2}}, 2, 2},
                                           PairCase{"father_shared_haploid_diploid", {{1, 1, 1}, {1, 2, 2}}, 1, 2},
                                           PairCase{"father_shared_haploid_haploid", {{1, 1, 1}, {1, 2, 2}}, 1, 1},
                                           PairCase{"mother_shared_haploid_haploid", {{1, 1, 1}, {2, 1, 2}}, 1, 1}),
                         [](const auto& p) { return p.param.name; });

// Random tree structures of haplodiploid samples, every locus kind: the
// engine's value at each locus equals the brute-force value (error-free loci
// and two-allele loci exactly; the error kernels' tables hold 100 ln p in
// single precision).
TEST(HaplodiploidStructures, RandomTreesEqualTheOracleAtEachLocus) {
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 0, 0.0, 0.03}};
  std::mt19937 rng(31);
  for (int rep = 0; rep < 40; ++rep) {
    SCOPED_TRACE(rep);
    const auto rows = testing::randomtree(rng, 2 + static_cast<int>(rng() % 4), 3);
    testing::SimOptions o;
    o.haplodiploid = 1;
    testing::preparesample(testing::simulate(rng, rows, 3, loci, o), loci, 2);
    variables.inferparentprt = {};
    testing::loadstructure(rows);
    std::int32_t flag = -1;
    preparevariable(flag, variables.numberfsfamily, 0, 0);
    ASSERT_EQ(flag, 0);
    for (int l = 1; l <= variables.numloci; ++l) {
      if (variables.obsnumallele(l) < 2) continue;
      SCOPED_TRACE(l);
      const double want = testing::oraclelocus(l);
      const double got = testing::enginelocuslogl(l);
      if (want <= kImpossibleLogL)
        EXPECT_LE(got, kImpossibleLogL);
      else
        EXPECT_NEAR(got, want, 2e-5);
    }
  }
}

// Structures of haploid sons only (no daughter anywhere): every mother's sons
// count, not only the first mother's.
TEST(HaplodiploidStructures, SonsOfSeveralMothersAllCount) {
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {3, 0, 0.0, 0.02}};
  const std::vector<std::vector<Triple>> structures{
      {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {1, 2, 4}},
      {{1, 1, 1}, {2, 2, 2}, {2, 2, 3}},
      {{1, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 3, 4}},
  };
  std::mt19937 rng(4102);
  int checked = 0;
  for (const auto& rows : structures)
    for (int rep = 0; rep < 3; ++rep) {
      testing::SimOptions o;
      o.haplodiploid = 1;
      o.missing = 0.05;
      o.sons = 1.0;
      const testing::Data d = testing::simulate(rng, rows, 3, loci, o);
      testing::preparesample(d, loci, 2);
      variables.inferparentprt = {};
      testing::loadstructure(rows);
      std::int32_t flag = -1;
      preparevariable(flag, variables.numberfsfamily, 0, 0);
      ASSERT_EQ(flag, 0);
      ASSERT_EQ(variables.numchild, 0);
      for (int l = 1; l <= variables.numloci; ++l) {
        if (variables.obsnumallele(l) < 2) continue;
        SCOPED_TRACE(l);
        const double want = testing::oraclelocus(l);
        ASSERT_GT(want, kImpossibleLogL);
        EXPECT_NEAR(testing::enginelocuslogl(l), want, 2e-5);
        ++checked;
      }
    }
  EXPECT_GE(checked, 20);
}

// A mother of 100 or more sons has her sons' terms formed on logarithms (the
// product of their probabilities would underflow). The loci carry errors, so
// that no son's probability is zero and that form is taken. The oracle sums
// over the parents' genotypes only, each son a factor, so a few hundred sons
// cost it little. With sons only the locus is the product of the mothers'
// sums; with daughters the sons' weights enter the family table.
struct ManySonsCase {
  const char* name;
  std::vector<Triple> rows;
  double sons;  // chance that an offspring is a son
};

void PrintTo(const ManySonsCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Triple> brood(int father, int mother, int first, int count) {
  std::vector<Triple> rows;
  for (int k = 0; k < count; ++k) rows.push_back({father, mother, first + k});
  return rows;
}

std::vector<Triple> joined(std::vector<Triple> a, const std::vector<Triple>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ManySons : public ::testing::TestWithParam<ManySonsCase> {};

TEST_P(ManySons, EqualTheOracleAtEachLocus) {
  const ManySonsCase& c = GetParam();
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.03}, {2, 0, 0.0, 0.02}, {3, 0, 0.04, 0.01}, {2, 0, 0.03, 0.0}};
  std::mt19937 rng(4103);
  testing::SimOptions o;
  o.haplodiploid = 1;
  o.sons = c.sons;
  o.missing = 0.05;
  testing::preparesample(testing::simulate(rng, c.rows, 2, loci, o), loci, 2);
  auto& v = variables;
  int sons = 0;
  for (const Triple& t : c.rows) sons += t.mother == 1 && v.offploid(t.offspring) == 1 ? 1 : 0;
  ASSERT_GE(sons, 100);
  v.inferparentprt = {};
  testing::loadstructure(c.rows);
  std::int32_t flag = -1;
  preparevariable(flag, v.numberfsfamily, 0, 0);
  ASSERT_EQ(flag, 0);
  ASSERT_EQ(v.numchild == 0, c.sons == 1.0);
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    SCOPED_TRACE(l);
    const double want = testing::oraclelocus(l);
    ASSERT_GT(want, kImpossibleLogL);
    EXPECT_NEAR(testing::enginelocuslogl(l), want, 1e-6 * std::fabs(want));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mothers, ManySons,
    ::testing::Values(ManySonsCase{"sons_only", joined(brood(1, 1, 1, 110), brood(1, 2, 111, 4)), 1.0},
                      ManySonsCase{"with_daughters", joined(brood(1, 1, 1, 130), brood(1, 2, 131, 5)), 0.85}),
    [](const ::testing::TestParamInfo<ManySonsCase>& p) { return std::string(p.param.name); });

// Cyclic structures (the layered peeling) at error-free two-allele loci,
// without cut-offs or size scaling: exact against the oracle, also when the
// kernels keep the masks of the genotypes each parent may still have (the
// data preparation keeps them for diploid samples only; a mother's mask
// comes from her own columns of the family table, not from the father's rows).
TEST(HaplodiploidStructures, CyclicStructuresEqualTheOracleWithAndWithoutMasks) {
  const std::vector<std::vector<std::pair<int, int>>> shapes{
      {{1, 1}, {1, 2}, {2, 1}, {2, 2}},
      {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}},
      {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 1}}};
  const std::vector<SimLocus> snps(4, SimLocus{2, 0, 0.0, 0.0});
  for (const bool masks : {false, true}) {
    SCOPED_TRACE(masks ? "masks" : "no masks");
    std::mt19937 rng(77);
    int checked = 0;
    for (int rep = 0; rep < 8; ++rep)
      for (const auto& shape : shapes) {
        SCOPED_TRACE(rep);
        std::vector<Triple> rows;
        int o = 0;
        for (const auto& [f, m] : shape)
          for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) rows.push_back({f, m, ++o});
        testing::SimOptions opt;
        opt.haplodiploid = 1;
        opt.sons = 0.25;
        opt.missing = 0.1;
        testing::preparesample(testing::simulate(rng, rows, 2, snps, opt), snps, 2);
        auto& v = variables;
        v.fsscaleq = 0;
        v.prec1 = v.prec2 = v.prec3 = 0.0;
        if (masks) likelihoodvar.userowsnp.reallocate(1);
        for (int l = 1; l <= v.numloci; ++l) {
          if (v.obsnumallele(l) < 2) continue;
          SCOPED_TRACE(l);
          v.inferparentprt = {};
          testing::loadstructure(rows);
          std::int32_t flag = -1;
          preparevariable(flag, v.numberfsfamily, 0, 0);
          const double want = testing::oraclelocus(l);
          const double got = testing::enginelocuslogl(l);
          if (want <= kImpossibleLogL)
            EXPECT_LE(got, kImpossibleLogL);
          else
            EXPECT_NEAR(got, want, 1e-8 * (1.0 + std::fabs(want)));
          ++checked;
        }
      }
    EXPECT_GE(checked, 60);
  }
}

}  // namespace
}  // namespace vorpel
