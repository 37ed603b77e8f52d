// Single-genotype probabilities and the genotype-frequency block of the
// two-allele loci, checked against sums over every true genotype of all
// alleles with the closed-form error model.
#include "prep/genotypeprob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "genotypefixture.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using oracle::Gt;
using testing::G2;
using testing::TestLocus;
using testing::observed;
using testing::obsgivtrue;
using testing::setupdata;

const std::vector<TestLocus>& testloci() {
  static const std::vector<TestLocus> t{
      {{2, 0, 0.0, 0.0}, {0.7, 0.3}},
      {{2, 0, 0.05, 0.02}, {0.55, 0.45}},
      {{3, 0, 0.05, 0.02}, {0.5, 0.3, 0.2}},
      {{5, 0, 0.2, 0.1}, {0.3, 0.25, 0.2, 0.15, 0.1}},
      {{2, 1, 0.02, 0.03}, {0.6, 0.4}},
      {{2, 1, 0.0, 0.0}, {0.35, 0.65}},
      {{4, 0, 0.0, 0.0}, {0.4, 0.3, 0.2, 0.1}},
  };
  return t;
}

// P(true genotype) of an individual with inbreeding coefficient F.
double trueprob(const Gt& t, const std::vector<double>& p, double F) {
  const double pa = p[static_cast<std::size_t>(t.first - 1)];
  if (t.first == t.second) return F * pa + (1.0 - F) * pa * pa;
  return 2.0 * (1.0 - F) * pa * p[static_cast<std::size_t>(t.second - 1)];
}

TEST(SingleGenotypeProb, EqualsTheSumOverTrueGenotypesAndSumsToOne) {
  setupdata(testloci(), 1);
  for (int l = 1; l <= variables.numloci; ++l) {
    const auto p = testing::frequencies(l);
    const int n = variables.obsnumallele(l);
    for (double F : {0.0, 0.1, 0.5, 1.0}) {
      double total = 0.0;
      for (const G2& o : observed(l)) {
        double want = 0.0;
        for (const Gt& t : oracle::allgenotypes(n)) want += trueprob(t, p, F) * obsgivtrue(o, t, l);
        double got = -1.0;
        probsinglegtype(F, 2, l, o, got);
        EXPECT_NEAR(got, want, 1e-15) << "locus " << l << " F " << F << " " << o[0] << "/" << o[1];
        total += got;
      }
      EXPECT_NEAR(total, 1.0, 1e-14) << "locus " << l << " F " << F;
    }
    // Haploid: the true allele is drawn from the frequencies.
    const double E = errscale(n, variables.othererrorrate(l));
    double total = 0.0;
    for (int a = 1; a <= n; ++a) {
      double want = 0.0;
      for (int t = 1; t <= n; ++t) want += p[static_cast<std::size_t>(t - 1)] * prbg_p(a, 0, t, 0, n, 0.0, E, 0);
      double got = -1.0;
      probsinglegtype(0.0, 1, l, G2{a, a}, got);
      EXPECT_NEAR(got, want, 1e-15) << "haploid, locus " << l << " allele " << a;
      total += got;
    }
    EXPECT_NEAR(total, 1.0, 1e-14) << "haploid, locus " << l;
  }
}

TEST(SingleGenotypeProb, MissingGenotypeOrUninformativeLocus) {
  setupdata({{{1, 0, 0.0, 0.0}, {1.0}}, {{3, 0, 0.01, 0.01}, {0.5, 0.3, 0.2}}});
  struct Case {
    int l, ploidy;
    G2 g;
  };
  for (const Case& c : {Case{1, 2, {1, 1}}, Case{2, 2, {0, 0}}, Case{2, 1, {0, 0}}, Case{2, 2, {0, 2}}}) {
    double out = -1.0;
    probsinglegtype(0.3, c.ploidy, c.l, c.g, out);
    EXPECT_EQ(out, 1.0) << "locus " << c.l << " " << c.g[0] << "/" << c.g[1];
  }
}

// The two-allele cache holds the result for the F in use, is cleared when F
// changes, and never answers with an entry it has not computed itself.
TEST(SingleGenotypeProb, TwoAlleleCacheFollowsInbreedingAndResets) {
  setupdata({{{2, 0, 0.05, 0.02}, {0.55, 0.45}}, {{2, 1, 0.02, 0.03}, {0.6, 0.4}}});
  auto& v = variables;
  v.locus2loc.allocate(2);
  v.locus2loc(1) = 1;
  v.locus2loc(2) = 2;
  v.locus2logl.allocate(3, 2);
  // Whatever the allocation left behind is not a result.
  v.locus2logl.fill(0.25);
  auto reference = [&](double F, int l, const G2& g) {
    const auto p = testing::frequencies(l);
    double s = 0.0;
    for (const Gt& t : oracle::allgenotypes(2)) s += trueprob(t, p, F) * obsgivtrue(g, t, l);
    return s;
  };
  for (double F : {0.0, 0.0, 0.4, 0.0}) {
    for (int l = 1; l <= 2; ++l) {
      for (const G2& g : observed(l)) {
        double out = -1.0;
        probsinglegtype(F, 2, l, g, out);
        EXPECT_NEAR(out, reference(F, l, g), 1e-15) << "F " << F << " locus " << l;
        const int cls = v.dominantmarker(l) != 0 ? g[0] : (g[0] == g[1] ? g[0] : 3);
        EXPECT_EQ(v.locus2logl(cls, l), out);
      }
    }
  }
  // New frequencies with the cache reset to "not computed" give new values.
  v.obsallelefre(1)(1) = 0.8;
  v.obsallelefre(1)(2) = 0.2;
  v.locus2logl.fill(1.0);
  double out = -1.0;
  probsinglegtype(0.0, 2, 1, G2{1, 2}, out);
  EXPECT_NEAR(out, reference(0.0, 1, G2{1, 2}), 1e-15);
  // Haploid results are not cached.
  probsinglegtype(0.0, 1, 1, G2{2, 2}, out);
  EXPECT_EQ(v.locus2logl(2, 1), 1.0);
}

// Loci 1-3 codominant, 4 dominant; all have two alleles.
void setupblock(int allcandidate, int haplodiploid, double F) {
  setupdata({{{2, 0, 0.0, 0.0}, {0.7, 0.3}},
             {{2, 0, 0.05, 0.02}, {0.55, 0.45}},
             {{2, 0, 0.01, 0.0}, {0.9, 0.1}},
             {{2, 1, 0.02, 0.03}, {0.6, 0.4}}},
            haplodiploid);
  auto& v = variables;
  v.inbreeding = F;
  v.allcandidate = allcandidate;
  v.locus2.allocate(Bounds(0, 4));
  v.locus2(0) = 4;
  for (int k = 1; k <= 4; ++k) v.locus2(k) = k;
  v.l2lb(2) = allcandidate > 0 ? 12 : 3;
  const int rows = v.l2lb(2) + (haplodiploid == 1 ? (allcandidate > 0 ? 6 : 2) : 0);
  v.locus2gtypefre.allocate(rows, Bounds(0, 0));
}

TEST(GenotypeFrequencyBlock, RowsSumAsTheyShould) {
  for (int haplodiploid : {0, 1}) {
    for (double F : {0.0, 0.3, 1.0}) {
      setupblock(5, haplodiploid, F);
      auto& v = variables;
      computegtypefre(1, 4);
      const auto& t = v.locus2gtypefre;
      ASSERT_EQ(t.lbound(2), 0);
      ASSERT_EQ(t.ubound(2), 3);
      EXPECT_EQ(v.l2lb(1), 1);
      const int R = v.l2lb(2);
      for (int c = 0; c <= 3; ++c) {
        const int l = c + 1;
        const double p = v.obsallelefre(l)(1);
        EXPECT_NEAR(t(1, c), F * p + (1 - F) * p * p, 1e-15);
        EXPECT_NEAR(t(1, c) + t(2, c) + t(3, c), 1.0, 1e-15);
        // Joint rows: summed over the observed genotypes they give the true
        // genotype's frequency; all of them sum to one.
        const int nobs = v.dominantmarker(l) != 0 ? 2 : 3;
        double all = 0.0;
        for (int tt = 1; tt <= 3; ++tt) {
          double s = 0.0;
          for (int i = 1; i <= nobs; ++i) s += t(3 * i + tt, c);
          EXPECT_NEAR(s, t(tt, c), 1e-15) << "locus " << l << " true " << tt;
          all += s;
        }
        EXPECT_NEAR(all, 1.0, 1e-15);
        // True heterozygote seen as 2/2 (codominant) or phenotype 2 (dominant).
        const double het = t(2, c);
        if (nobs == 3)
          EXPECT_NEAR(t(11, c), het * obsgivtrue({2, 2}, {1, 2}, l), 1e-15);
        else
          EXPECT_NEAR(t(8, c), het * obsgivtrue({2, 2}, {1, 2}, l), 1e-15);
        if (haplodiploid == 1) {
          EXPECT_NEAR(t(R + 1, c) + t(R + 2, c), 1.0, 1e-15);
          EXPECT_NEAR(t(R + 3, c) + t(R + 4, c) + t(R + 5, c) + t(R + 6, c), 1.0, 1e-15);
          EXPECT_NEAR(t(R + 3, c) + t(R + 4, c), p * v.transratehaploid(1, l) + (1 - p) * v.transratehaploid(2, l),
                      1e-15);
        }
      }
    }
  }
}

TEST(GenotypeFrequencyBlock, EmptyBlockAndNegativeInbreeding) {
  setupblock(0, 0, -0.9);
  auto& v = variables;
  computegtypefre(2, 3);
  const auto& t = v.locus2gtypefre;
  EXPECT_EQ(t.ubound(1), 3);
  EXPECT_EQ(t.ubound(2), 1);
  EXPECT_EQ(v.l2lb(1), 2);
  // p = 0.9, q = 0.1: the 2/2 frequency (F + (1 - F) q) q would be negative.
  EXPECT_EQ(t(3, 1), 0.0);
  EXPECT_NEAR(t(1, 1), (-0.9 + 1.9 * 0.9) * 0.9, 1e-15);
  computegtypefre(0, 0);
  EXPECT_EQ(v.l2lb(1), 0);
  EXPECT_EQ(t.lbound(2), 0);
  EXPECT_EQ(t.ubound(2), 0);
  EXPECT_EQ(t.ubound(1), 3);
}

}  // namespace
}  // namespace vorpel
