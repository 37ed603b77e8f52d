// Single-genotype probabilities and the genotype-frequency block of the
// two-allele loci, checked against sums over every true genotype of all
// alleles with the closed-form error model.
#include "prep/genotypeprob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "genotypefixture.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using oracle::Gt;
using testing::G2;
using testing::LocusSetup;
using testing::observed;
using testing::obsgivtrue;
using testing::setupdata;

const std::vector<LocusSetup>& testloci() {
  static const std::vector<LocusSetup> t{
      {2, 0, 0.0, 0.0, {0.7, 0.3}},           {2, 0, 0.05, 0.02, {0.55, 0.45}},
      {3, 0, 0.05, 0.02, {0.5, 0.3, 0.2}},    {5, 0, 0.2, 0.1, {0.3, 0.25, 0.2, 0.15, 0.1}},
      {2, 1, 0.02, 0.03, {0.6, 0.4}},         {2, 1, 0.0, 0.0, {0.35, 0.65}},
      {4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}},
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
  setupdata({{1, 0, 0.0, 0.0, {1.0}}, {3, 0, 0.01, 0.01, {0.5, 0.3, 0.2}}});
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
  setupdata({{2, 0, 0.05, 0.02, {0.55, 0.45}}, {2, 1, 0.02, 0.03, {0.6, 0.4}}});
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
  setupdata({{2, 0, 0.0, 0.0, {0.7, 0.3}},
             {2, 0, 0.05, 0.02, {0.55, 0.45}},
             {2, 0, 0.01, 0.0, {0.9, 0.1}},
             {2, 1, 0.02, 0.03, {0.6, 0.4}}},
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

// A sample typed at the test loci, kept beside the packed stores it is written
// to: alleles of offspring and of candidates (fathers first), 0 = missing.
struct Sample {
  std::vector<std::vector<G2>> offspring, candidates;  // [individual][locus]
};

// Genotype identifiers by their definition: a/a is a, the heterozygotes
// follow from K + 1 in lexical order.
void setgenotypeids() {
  auto& v = variables;
  const int K = v.maxobsnumallele;
  v.genotypeid.allocate(2, Bounds(0, v.maxnumgenotype));
  v.genotypeid2.allocate(Bounds(0, K), Bounds(0, K));
  int g = K;
  for (int a = 1; a <= K; ++a) {
    v.genotypeid(1, a) = v.genotypeid(2, a) = static_cast<std::int8_t>(a);
    v.genotypeid2(a, a) = static_cast<std::int16_t>(a);
    for (int b = a + 1; b <= K; ++b) {
      ++g;
      v.genotypeid(1, g) = static_cast<std::int8_t>(a);
      v.genotypeid(2, g) = static_cast<std::int8_t>(b);
      v.genotypeid2(a, b) = v.genotypeid2(b, a) = static_cast<std::int16_t>(g);
    }
  }
  v.l23g(1) = static_cast<std::int16_t>(K >= 3 ? 3 : 0);
  v.l23g(2) = static_cast<std::int16_t>(K >= 3 ? K + 1 : 0);
}

// Packs one group's genotypes into a store of one column per locus.
void pack(const std::vector<std::vector<G2>>& who, FArray<FView<std::int16_t>, 1>& views,
          FArray<std::int16_t, 1>& store) {
  auto& v = variables;
  const auto N = static_cast<std::int64_t>(who.size());
  std::int64_t total = 0;
  for (int l = 1; l <= v.numloci; ++l) total += gtypecolumnlength(N, v.obsnumallele(l));
  store.allocate(std::max<std::int64_t>(total, 1));
  views.allocate(v.numloci);
  std::int64_t at = 1;
  for (int l = 1; l <= v.numloci; ++l) {
    const std::int64_t len = gtypecolumnlength(N, v.obsnumallele(l));
    views(l) = view(store, at, len);
    at += len;
    const FView<std::int16_t>& locuscolumn = views(l);
    for (int i = 1; i <= N; ++i) {
      const G2& g = who[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(l - 1)];
      setgtype({static_cast<std::int8_t>(g[0]), static_cast<std::int8_t>(g[1])}, locuscolumn, i, v.obsnumallele(l),
               v.genotypeid2);
    }
  }
}

// Three informative loci (codominant two alleles with errors; four alleles,
// error-free, allele 4 of frequency 0; dominant with errors) and one with a
// single allele; haplodiploid with two haploid offspring and haploid fathers.
Sample setupsample() {
  setupdata({{2, 0, 0.05, 0.02, {0.55, 0.45}},
             {4, 0, 0.0, 0.0, {0.5, 0.3, 0.2, 0.0}},
             {2, 1, 0.02, 0.03, {0.6, 0.4}},
             {1, 0, 0.0, 0.0, {1.0}}},
            1);
  auto& v = variables;
  setgenotypeids();
  Sample s;
  s.offspring = {
      {{1, 2}, {1, 3}, {2, 2}, {1, 1}}, {{0, 0}, {2, 2}, {1, 1}, {1, 1}}, {{2, 2}, {0, 0}, {0, 0}, {0, 0}},
      {{1, 1}, {3, 4}, {2, 2}, {1, 1}}, {{2, 2}, {1, 2}, {1, 1}, {1, 1}},  // haploid
      {{1, 2}, {2, 3}, {1, 1}, {1, 1}}, {{1, 1}, {3, 3}, {2, 2}, {1, 1}},  // haploid
      {{1, 2}, {1, 3}, {2, 2}, {0, 0}},
  };
  s.candidates = {
      {{1, 1}, {2, 2}, {1, 1}, {1, 1}}, {{2, 2}, {4, 4}, {2, 2}, {1, 1}},                                    // fathers
      {{1, 2}, {1, 1}, {1, 1}, {1, 1}}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, {{2, 2}, {2, 4}, {2, 2}, {1, 1}},  // mothers
  };
  v.smplsize = 8;
  v.offploid.allocate(8);
  v.offploid.fill(2);
  v.offploid(5) = v.offploid(7) = 1;
  v.smplsizedh(1) = 2;
  v.smplsizedh(2) = 6;
  v.ploidy(1) = 1;
  v.ploidy(2) = 2;
  v.numcandidate(1) = 2;
  v.numcandidate(2) = 3;
  v.allcandidate = 5;
  pack(s.offspring, v.indivgtype2, v.indivgtype2tgt);
  pack(s.candidates, v.cndgtype2, v.cndgtype2tgt);
  return s;
}

// Sum over the informative loci of ln P(genotype), straight from the
// individual's own alleles.
double bydefinition(const std::vector<G2>& gt, double F, int ploidy) {
  double s = 0.0;
  for (int l = 1; l <= variables.numloci; ++l) {
    const G2& g = gt[static_cast<std::size_t>(l - 1)];
    if (variables.obsnumallele(l) < 2 || g[0] == 0) continue;
    double p = 0.0;
    probsinglegtype(F, ploidy, l, g, p);
    s += p > 0.0 ? std::log(p) : kImpossibleLogL;
  }
  return s;
}

TEST(UnrelatedLogLikelihood, OffspringSumTheirLociAndKeepTheirPloidy) {
  const Sample s = setupsample();
  auto& v = variables;
  struct Case {
    double F, used;
  };
  for (const Case& c : {Case{0.0, 0.0}, Case{0.25, 0.25}, Case{-0.3, 0.0}, Case{NAN, 0.0}}) {
    FArray<double, 1> out;
    out.allocate(8);
    out.fill(123.0);
    singleindivlikelihood(c.F, 8, 0, out);
    for (int i = 1; i <= 8; ++i) {
      const double want = bydefinition(s.offspring[static_cast<std::size_t>(i - 1)], c.used, v.offploid(i));
      EXPECT_NEAR(out(i), want, 1e-12) << "offspring " << i << " F " << c.F;
    }
    // Offspring 4 carries allele 4, of frequency 0, at the error-free locus.
    EXPECT_LE(out(4), -1e300);
    EXPECT_GT(out(1), -1e300);
  }
  // Every offspring diploid when the sample has no haploid one.
  v.smplsizedh(1) = 0;
  FArray<double, 1> out;
  out.allocate(8);
  singleindivlikelihood(0.0, 8, 0, out);
  EXPECT_NEAR(out(5), bydefinition(s.offspring[4], 0.0, 2), 1e-12);
}

TEST(UnrelatedLogLikelihood, CandidatesOfBothSexes) {
  const Sample s = setupsample();
  auto& v = variables;
  v.candidatelogl.allocate(3, 2);
  for (double F : {0.0, 0.5}) {
    singleparentlikelihood(F);
    for (int sex = 1; sex <= 2; ++sex) {
      double sum = 0.0;
      for (int c = 1; c <= v.numcandidate(sex); ++c) {
        const auto& gt = s.candidates[static_cast<std::size_t>((sex - 1) * 2 + c - 1)];
        const double want = bydefinition(gt, F, v.ploidy(sex));
        EXPECT_NEAR(v.candidatelogl(c, sex), want, 1e-12) << "sex " << sex << " candidate " << c;
        sum += want;
      }
      EXPECT_NEAR(v.sumcndlogl(sex), sum, 1e-9 * std::abs(sum));
    }
  }
  // The untyped mother adds nothing; a haploid father with allele 4 is impossible.
  EXPECT_EQ(v.candidatelogl(2, 2), 0.0);
  EXPECT_LE(v.candidatelogl(2, 1), -1e300);
}

}  // namespace
}  // namespace vorpel
