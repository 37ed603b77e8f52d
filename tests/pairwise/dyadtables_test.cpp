// The per-row dyad tables against the direct per-locus sum of the pair
// probabilities, with missing genotypes, for diploid and haplodiploid data.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/pairdyadvar.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairfixture.hpp"

namespace vorpel {
namespace {

std::array<std::int32_t, 2> alleles(int i, int l) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, v.indivgtype2(l), i, v.obsnumallele(l), v.l23g);
  if (g <= 0) return {0, 0};
  return {v.genotypeid(1, g), v.genotypeid(2, g)};
}

// The coefficients of the sib relationships written out again.
IdentityCoef coefficients(int r) {
  IdentityCoef d;
  const bool hd = variables.haplodiploid == 1;
  const std::array<std::array<double, 3>, 3> dip{{{0.25, 0.5, 0.25}, {0, 0.5, 0.5}, {0, 0.5, 0.5}}};
  const std::array<std::array<double, 3>, 3> hap{{{0.5, 0.5, 0}, {0, 1, 0}, {0, 0.5, 0.5}}};
  for (int s = 0; s < 3; ++s) d(7 + s) = (hd ? hap : dip)[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(s)];
  return d;
}

// Sum over the loci with two or more alleles of the pair's log probability.
double direct(int r, int i, int j) {
  const auto& v = variables;
  double sum = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const auto gi = alleles(i, l), gj = alleles(j, l);
    double p = 1.0;
    if (gi[0] == 0 && gj[0] == 0) continue;
    if (gi[0] == 0) {
      probsinglegtype(0.0, 2, l, gj, p);
    } else if (gj[0] == 0) {
      probsinglegtype(0.0, v.offploid(i), l, gi, p);
    } else {
      compute_dyad_locus_logl(2, l, gi, gj, coefficients(r), p, 0);
    }
    sum += logx(p);
  }
  return sum;
}

struct TableCase {
  const char* name;
  int haplodiploid, dominant, maxalleles;
};

class DyadTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(DyadTables, EqualTheDirectSum) {
  const auto& c = GetParam();
  testing::PairSample p;
  p.offspring = 14;
  p.loci = 10;
  p.haplodiploid = c.haplodiploid;
  p.dominant = c.dominant;
  p.maxalleles = c.maxalleles;
  p.missing = 0.2;
  p.seed = 31;
  testing::preparepairs(p, [] { variables.quicksearchq = 0; });
  auto& v = variables;
  ASSERT_EQ(v.pairwiseoptionq, 0);
  dyadtables(true);
  const int m = pairdyadvar.numrelation;
  ASSERT_EQ(m, 2 + c.haplodiploid);
  // Rows in a shuffled order, so that tables are kept and rebuilt locus by locus.
  std::vector<int> rows;
  for (int i = 1; i <= v.smplsize; ++i) rows.push_back(i);
  std::shuffle(rows.begin(), rows.end(), std::mt19937(5));
  int cut = 0;
  for (const int i : rows) {
    setdyadlogl(i);
    for (int j = 1; j <= v.smplsize; ++j) {
      if (j == i) continue;
      pairdyadvar.setsimoffgtype = 0;
      for (int r = 1; r <= m; ++r) {
        double value = 0.0;
        compute_dyad_logl(r, j, value, kImpossibleLogL);
        const double want = direct(r, i, j);
        if (want < -1e30) {
          ASSERT_LT(value, -1e30) << i << " " << j << " r" << r;
          continue;
        }
        ASSERT_NEAR(value, want, 1e-9 * std::max(1.0, std::fabs(want))) << i << " " << j << " r" << r;
        // A threshold halfway to the full value cuts the sum: the result lies
        // below the threshold and at or above the full value.
        const double t = want * 0.5;
        compute_dyad_logl(r, j, value, t);
        EXPECT_LT(value, t);
        EXPECT_GE(value, want - 1e-9);
        cut += value > want + 1e-9 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(cut, 0);
  dyadtables(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DyadTables,
                         ::testing::Values(TableCase{"Diploid", 0, 0, 5}, TableCase{"DiploidDominant", 0, 1, 5},
                                           TableCase{"Haplodiploid", 1, 0, 5}, TableCase{"TwoAlleles", 0, 0, 2}),
                         [](const ::testing::TestParamInfo<TableCase>& p) { return std::string(p.param.name); });

// Both sexes monogamous: only the full-sib tables.
TEST(DyadTablesMonogamous, OnlyFullSibTables) {
  testing::PairSample p;
  testing::preparepairs(p, [] {
    variables.quicksearchq = 0;
    variables.allmonogamy = 1;
    variables.monogamy(1) = variables.monogamy(2) = 1;
  });
  dyadtables(true);
  EXPECT_EQ(pairdyadvar.numrelation, 1);
  setdyadlogl(1);
  double value = 0.0;
  compute_dyad_logl(1, 2, value, kImpossibleLogL);
  EXPECT_NEAR(value, direct(1, 1, 2), 1e-9);
  dyadtables(false);
}

}  // namespace
}  // namespace vorpel
