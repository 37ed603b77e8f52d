// Haplodiploid structures through the configuration likelihood driver: the
// pair shortcut against the full computation and the brute-force oracle, for
// full-sib and half-sib pairs of every ploidy mix.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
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

}  // namespace
}  // namespace vorpel
