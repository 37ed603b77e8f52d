// Selfing and two-role structures of a monoecious species against the
// brute-force likelihood: selfed offspring absorbed into their parent
// (dominant, codominant with one and with several genotypes, error-free and
// with errors), a selfing parent with outcrossed families, reversed couples,
// and the selfing-generation estimate on constructed families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "selfingfixture.hpp"

namespace vorpel {
namespace {

using testing::MonoLocus;
using testing::Triple;
using Pairs = std::vector<std::pair<int, int>>;

const MonoLocus kFour{4, 0, 0.0, 0.0}, kTwo{2, 0, 0.0, 0.0}, kDom{2, 1, 0.0, 0.0};
const MonoLocus kFourErr{4, 0, 0.02, 0.01}, kTwoErr{2, 0, 0.02, 0.01}, kDomErr{2, 1, 0.02, 0.01};
const std::vector<MonoLocus> kLoci{kFour, kTwo, kDom, kFourErr, kTwoErr, kDomErr};

// Error-free loci are exact without cut-offs; with them the layered peeling
// of a cyclic structure drops branches and genotypes below 1e-6 of the best.
// At loci with errors the kernels work in single precision and drop parent
// pairs far below the family's best.
double tolerance(const MonoLocus& l, bool cyclic, bool nocut) {
  if (l.drop + l.other <= 0.0) return cyclic && !nocut ? 1e-5 : 1e-9;
  return cyclic ? 1e-4 : 1e-6;
}

struct StructureCase {
  std::string name;
  Pairs pairs;
  std::vector<int> sizes;
  bool cyclic = false;
};

// Selfed families of one to twelve offspring (the single-genotype and the
// several-genotype forms, and families large enough to be cached), selfing
// parents with outcrossed families, reversed couples and cycles through both
// roles of the same individuals; at the highest precision and without any
// cut-off (every branch and genotype kept).
class MonoeciousStructures : public ::testing::TestWithParam<StructureCase> {};

TEST_P(MonoeciousStructures, EqualTheOracleAtEveryLocusKind) {
  const StructureCase& c = GetParam();
  int possible = 0;
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    const bool nocut = rep % 2 == 1;
    std::mt19937 rng(1000 + rep);
    testing::Data d;
    const auto rows = testing::simulatemono(rng, c.pairs, c.sizes, kLoci, d);
    testing::preparemono(d, kLoci, 0.1 + 0.15 * rep);
    if (nocut) variables.prec1 = variables.prec2 = variables.prec3 = 0.0;
    testing::loadmono(rows);
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      const double want = testing::monooracle(l);
      const double got = testing::monoengine(l);
      if (want <= kImpossibleLogL) {
        EXPECT_LE(got, kImpossibleLogL);
        continue;
      }
      ++possible;
      EXPECT_NEAR(got, want, tolerance(kLoci[static_cast<std::size_t>(l - 1)], c.cyclic, nocut));
    }
  }
  EXPECT_GT(possible, 18);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoeciousStructures,
    ::testing::Values(
        StructureCase{"single_one", {{1, 1}}, {1}}, StructureCase{"single_five", {{1, 1}}, {5}},
        StructureCase{"single_twelve", {{1, 1}}, {12}},
        StructureCase{"selfer_with_outcrosses", {{1, 1}, {1, 2}, {3, 1}}, {4, 2, 3}},
        StructureCase{"selfer_mother_only", {{1, 1}, {2, 1}}, {3, 2}},
        StructureCase{"two_selfers_mated", {{1, 1}, {2, 2}, {1, 2}}, {3, 11, 2}},
        StructureCase{"reversed_couple", {{1, 2}, {2, 1}}, {3, 2}},
        StructureCase{"reversed_couple_selfing", {{1, 1}, {1, 2}, {2, 1}}, {2, 3, 2}},
        // Cycles through both roles of the same individuals.
        StructureCase{"triangle", {{1, 2}, {2, 3}, {3, 1}}, {2, 2, 3}, true},
        StructureCase{"square_two_roles", {{1, 2}, {3, 2}, {3, 4}, {1, 4}, {2, 5}}, {2, 1, 2, 2, 1}, true},
        StructureCase{"cycle_with_selfer", {{1, 1}, {1, 2}, {2, 3}, {3, 1}, {3, 3}}, {3, 2, 2, 2, 4}, true},
        StructureCase{"k33_mixed",
                      {{1, 4}, {1, 5}, {1, 6}, {2, 4}, {2, 5}, {2, 6}, {4, 3}, {3, 6}},
                      {1, 2, 1, 2, 1, 2, 1, 2},
                      true},
        // A reversed couple inside a cycle, its shared individual with a third mate.
        StructureCase{"reversed_couple_in_cycle", {{1, 2}, {1, 3}, {2, 1}, {3, 2}, {4, 2}}, {1, 1, 1, 1, 1}, true},
        StructureCase{
            "reversed_couple_in_cycle_larger", {{1, 2}, {1, 3}, {2, 1}, {3, 2}, {4, 2}}, {2, 3, 2, 1, 2}, true},
        StructureCase{
            "wheel", {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 1}, {2, 5}, {5, 3}, {4, 5}}, {2, 1, 2, 1, 2, 1, 2, 1}, true}),
    [](const auto& p) { return p.param.name; });

// The selfing-generation posterior from its definition: generations 1..50,
// prior ln s per generation (s = 2F / (1 + F)), each heterozygous selfed
// offspring locus weighing Q = 1/2^g and each offspring homozygous for an
// allele of frequency p weighing x Q + 1 - Q with x = p (error-free loci).
double definedestimate(int n, double F) {
  const auto& v = variables;
  const double s = 2.0 * F / (1.0 + F);
  const double L0 = s < 1e-30 ? std::log(1e-30) : std::log(s);
  std::vector<double> R;
  for (int g = 1; g <= 50; ++g) {
    const double Q = std::pow(0.5, g);
    double r = g * L0;
    for (int k = 1; k <= n; ++k)
      for (int l = 1; l <= v.numloci; ++l) {
        const auto o = testing::storedobs(k, l, false);
        if (o.missing()) continue;
        r += o.a1 != o.a2 ? std::log(Q) : std::log(v.obsallelefre(l)(o.a1) * Q + 1.0 - Q);
      }
    R.push_back(r);
  }
  const double top = *std::max_element(R.begin(), R.end());
  double num = 0.0, den = 0.0;
  for (std::size_t k = 0; k < R.size(); ++k) {
    const double w = std::exp(R[k] - top);
    num += w * (1.0 - std::pow(0.5, static_cast<double>(k)));
    den += w;
  }
  return num / den;
}

// A selfing individual (label 1) with n selfed offspring of the given
// genotypes at five error-free four-allele loci, mated also with individual 2
// (two outcrossed offspring); returns the engine's estimate for it and checks
// that its outcrossing mate keeps the population coefficient.
double estimatefor(const std::vector<std::vector<std::pair<int, int>>>& kids, double F, double& defined) {
  const std::vector<MonoLocus> loci(5, kFour);
  testing::Data d;
  std::vector<Triple> rows;
  auto add = [&](int fa, int mo, const std::vector<std::pair<int, int>>& raw) {
    d.offspring.push_back({"o" + std::to_string(d.offspring.size() + 1), raw, 2});
    rows.push_back({fa, mo, static_cast<int>(d.offspring.size())});
  };
  for (const auto& k : kids) add(1, 1, k);
  add(1, 2, std::vector<std::pair<int, int>>(5, {11, 13}));
  add(1, 2, std::vector<std::pair<int, int>>(5, {12, 14}));
  testing::preparemono(d, loci, F);
  testing::loadmono(rows);
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  EXPECT_EQ(v.parentjdx(1, 1), 1);
  EXPECT_EQ(lv.prntinbcoe(1, 2), lv.prntinbcoe(1, 1));
  EXPECT_DOUBLE_EQ(lv.prntinbcoe(2, 2), F);
  defined = definedestimate(static_cast<int>(kids.size()), F);
  return lv.prntinbcoe(1, 1);
}

TEST(SelfingGenerations, EstimateFollowsItsDefinition) {
  const double F = 0.1;
  // Raw alleles 11..14 (the fixture's offspring outside the structure show them all).
  const std::vector<std::pair<int, int>> het(5, {11, 12}), hom(5, {13, 13});
  std::vector<std::pair<int, int>> mixed{{11, 11}, {12, 13}, {14, 14}, {11, 12}, {13, 13}};
  // Heterozygous at every locus: no homozygote excess, generation 1 (no selfing behind the parent).
  const std::vector<std::vector<std::pair<int, int>>> allhet(8, het), allhom(8, hom), some(8, mixed);
  double da = 0.0, db = 0.0, dc = 0.0, dz = 0.0;
  const double a = estimatefor(allhet, F, da);
  EXPECT_LT(a, 1e-6);
  EXPECT_NEAR(a, da, 1e-9);
  // Homozygous everywhere: the largest estimate, below the value of generation 50.
  const double b = estimatefor(allhom, F, db);
  EXPECT_NEAR(b, db, 1e-3);
  EXPECT_GT(b, 0.5);
  EXPECT_LT(b, 1.0 - std::pow(0.5, 49));
  const double c = estimatefor(some, F, dc);
  EXPECT_NEAR(c, dc, 1e-3);
  EXPECT_GT(c, a);
  EXPECT_LT(c, b);
  // No population inbreeding: the prior ln 1e-30 per generation keeps generation 1.
  EXPECT_LT(estimatefor(allhom, 0.0, dz), 1e-6);
}

// The code counts of selfed families of more than nine members are kept for
// the two-allele loci; a family of nine is counted afresh at every locus.
TEST(SelfingGenerations, LargeSelfedFamiliesAreCached) {
  const std::vector<MonoLocus> loci{kTwo, kDom, kFour};
  for (int n : {9, 10}) {
    SCOPED_TRACE(n);
    std::mt19937 rng(5);
    testing::Data d;
    const auto rows = testing::simulatemono(rng, {{1, 1}, {1, 2}, {2, 2}}, {n, 2, 3}, loci, d, 0.0, 0.1);
    testing::preparemono(d, loci, 0.3);
    testing::loadmono(rows);
    const auto& lv = likelihoodvar;
    const auto& v = variables;
    ASSERT_TRUE(lv.ng2selfidx.allocated());
    const int f = lv.fsibid(1, v.parentjdx(1, 1));
    EXPECT_EQ(lv.ng2selfidx(f), n > 9 ? 1 : 0);
    EXPECT_EQ(lv.ng2selfidx(lv.fsibid(2, v.parentjdx(2, 1))), 0);
    if (n <= 9) continue;
    ASSERT_EQ(lv.ng2self.ubound(3), v.locus2(0));
    for (int q = 1; q <= v.locus2(0); ++q) {
      int count[4] = {0, 0, 0, 0};
      for (int k = 1; k <= v.nchild(1, v.parentjdx(1, 1)); ++k) {
        const auto o = testing::storedobs(v.familystructure(1, v.parentjdx(1, 1))(k), v.locus2(q), false);
        if (o.missing()) continue;
        ++count[o.a1 != o.a2 ? 3 : o.a1];
      }
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(lv.ng2self(c, 1, q), count[c]) << q << " " << c;
    }
  }
}

// Large selfed families: at a dominant locus 60 offspring with the band and 3
// without take the log-space route, 49 and 3 the power route; at a
// codominant locus with errors 120 offspring of several genotypes. Each
// equals the brute-force value; a selfed family showing three alleles at an
// error-free locus is impossible, small or large.
TEST(SelfedOffspring, LargeFamiliesAndImpossibleFamilies) {
  const std::vector<MonoLocus> loci{kDom, kDomErr, kFourErr, kFour};
  struct Case {
    std::string name;
    int band, noband;  // dominant phenotype counts (the codominant loci follow a pattern)
    bool impossible;   // the error-free four-allele locus shows three alleles
  };
  for (const Case& c : {Case{"log route", 60, 3, false}, Case{"power route", 49, 3, false},
                        Case{"three alleles, small", 2, 2, true}, Case{"three alleles, large", 100, 20, true}}) {
    SCOPED_TRACE(c.name);
    testing::Data d;
    std::vector<Triple> rows;
    const int n = c.band + c.noband;
    for (int k = 0; k < n; ++k) {
      const int ph = k < c.band ? 1 : 2;
      const std::pair<int, int> err = k % 3 == 0   ? std::pair{11, 11}
                                      : k % 3 == 1 ? std::pair{11, 12}
                                                   : std::pair{12, 12};
      const std::pair<int, int> free = c.impossible && k == n - 1 ? std::pair{13, 13} : err;
      d.offspring.push_back({"o" + std::to_string(k + 1), {{ph, ph}, {ph, ph}, err, free}, 2});
      rows.push_back({1, 1, k + 1});
    }
    testing::preparemono(d, loci, 0.2);
    testing::loadmono(rows);
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      const double got = testing::monoengine(l);
      if (l == 4 && c.impossible) {
        EXPECT_LE(got, kImpossibleLogL);
        continue;
      }
      EXPECT_NEAR(got, testing::monooracle(l), tolerance(loci[static_cast<std::size_t>(l - 1)], false, true));
    }
  }
}

}  // namespace
}  // namespace vorpel
