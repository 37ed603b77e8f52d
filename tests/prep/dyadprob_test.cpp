// Pair genotype probabilities. The true-genotype probabilities are checked
// against a direct enumeration of the identity states; the probabilities of
// observed pairs against a brute-force sum over every true genotype of all
// alleles with the closed-form error model, and against the single-genotype
// probabilities they must reduce to.
#include "prep/dyadprob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/shared_data/dyadprbvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "genotypefixture.hpp"
#include "oracle/pairenumeration.hpp"
#include "prep/errormodel.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {
namespace {

using oracle::Gt;
using testing::frequencies;
using testing::G2;
using testing::LocusSetup;
using testing::observed;
using testing::obsgivtrue;
using testing::setupdata;

IdentityCoef coef(const std::array<double, 9>& d) {
  return IdentityCoef{d};
}

struct Relationship {
  std::string name;
  std::array<double, 9> d;
};

// The relationships whose pair tables the program builds, clones, unrelated
// pairs and a mixture of all nine states.
const std::vector<Relationship>& relationships() {
  static const std::vector<Relationship> r{
      {"full sibs", {0, 0, 0, 0, 0, 0, 0.25, 0.5, 0.25}},
      {"full sibs, haplodiploid", {0, 0, 0, 0, 0, 0, 0.5, 0.5, 0}},
      {"half sibs", {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5}},
      {"paternal half sibs, haplodiploid", {0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"selfed and outbred sib", {0, 0, 0.25, 0.25, 0, 0, 0, 0.5, 0}},
      {"two selfed sibs", {0.125, 0.125, 0.25, 0, 0.25, 0, 0.25, 0, 0}},
      {"parent and selfed offspring", {0, 0, 0.5, 0, 0, 0, 0.5, 0, 0}},
      {"parent and offspring", {0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"unrelated", {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"clones", {0, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"mixture", {0.05, 0.1, 0.1, 0.15, 0.1, 0.1, 0.1, 0.1, 0.2}},
      {"outbred, mostly identical", {0, 0, 0, 0, 0, 0, 0.75, 0.2, 0.05}},
  };
  return r;
}

// Relationships of a diploid X and a haploid Y.
const std::vector<Relationship>& haploidrelationships() {
  static const std::vector<Relationship> r{
      {"parent and haploid offspring", {0, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"unrelated", {0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"half", {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5}},
      {"mixture", {0.1, 0.2, 0, 0, 0, 0, 0, 0.3, 0.4}},
  };
  return r;
}

// Error-free and error-prone codominant loci (two alleles, three, six so that
// unseen alleles are pooled, four error-free) and an error-prone dominant locus.
const std::vector<LocusSetup>& testloci() {
  static const std::vector<LocusSetup> t{
      {2, 0, 0.0, 0.0, {0.7, 0.3}},
      {3, 0, 0.05, 0.02, {0.5, 0.3, 0.2}},
      {6, 0, 0.1, 0.05, {0.3, 0.25, 0.2, 0.1, 0.1, 0.05}},
      {2, 1, 0.02, 0.03, {0.6, 0.4}},
      {4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}},
  };
  return t;
}

// P(observed haploid allele y | true allele t) of the pair model: the stored
// other-error rate e spread evenly over the n alleles.
double haploidobs(int y, int t, int l) {
  const double e = variables.othererrorrate(l);
  const double h = e / variables.obsnumallele(l);
  return y == t ? h + 1.0 - e : h;
}

TEST(PairGenotypeProb, EveryIdentityStateMatchesEnumeration) {
  const std::vector<double> p{0.1, 0.2, 0.3, 0.4};
  dyadprbvariables = DyadPrbVariables{};
  for (int i = 1; i <= 4; ++i) dyadprbvariables.afr(i) = p[static_cast<std::size_t>(i - 1)];
  for (int s = 1; s <= 9; ++s) {
    std::array<double, 9> d{};
    d[static_cast<std::size_t>(s - 1)] = 1.0;
    auto expected = oracle::pairtable(d, p, false);
    for (const Gt& x : oracle::allgenotypes(4)) {
      for (const Gt& y : oracle::allgenotypes(4)) {
        // Both allele orders of a heterozygote describe the same genotype.
        const double got = prbgdyad(x.second, x.first, y.first, y.second, coef(d));
        const double want = expected[{x, y}];
        EXPECT_NEAR(got, want, 1e-15) << "state " << s << " X " << x.first << "/" << x.second << " Y " << y.first << "/"
                                      << y.second;
      }
    }
  }
}

TEST(PairGenotypeProb, HaploidSecondMemberMatchesEnumeration) {
  const std::vector<double> p{0.15, 0.25, 0.6};
  dyadprbvariables = DyadPrbVariables{};
  for (int i = 1; i <= 3; ++i) dyadprbvariables.afr(i) = p[static_cast<std::size_t>(i - 1)];
  for (int s : {1, 2, 8, 9}) {
    std::array<double, 9> d{};
    d[static_cast<std::size_t>(s - 1)] = 1.0;
    auto expected = oracle::pairtable(d, p, true);
    for (const Gt& x : oracle::allgenotypes(3)) {
      for (int y = 1; y <= 3; ++y) {
        const double want = expected[{x, Gt{y, 0}}];
        EXPECT_NEAR(prbgdyad(x.first, x.second, y, 0, coef(d)), want, 1e-15) << "state " << s;
      }
    }
  }
}

TEST(PairGenotypeProb, FullSibsAtAnErrorFreeTwoAlleleLocus) {
  setupdata({{2, 0, 0.0, 0.0, {0.7, 0.3}}});
  const IdentityCoef fs = coef(relationships()[0].d);
  EXPECT_NEAR(prbpdyad(1, 1, 1, 1, fs, 1, 0), 0.354025, 1e-15);
  EXPECT_NEAR(prbpdyad(1, 1, 1, 2, fs, 1, 0), 0.12495, 1e-15);
  EXPECT_NEAR(prbpdyad(1, 2, 1, 2, fs, 1, 0), 0.2541, 1e-15);
  EXPECT_NEAR(prbpdyad(1, 1, 2, 2, fs, 1, 0), 0.011025, 1e-15);
}

TEST(PairObservedProb, SumsToOneOverAllObservedPairs) {
  setupdata(testloci());
  for (int l = 1; l <= variables.numloci; ++l) {
    for (const auto& r : relationships()) {
      double total = 0.0;
      for (const G2& x : observed(l))
        for (const G2& y : observed(l)) total += prbpdyad(x[0], x[1], y[0], y[1], coef(r.d), l, 0);
      EXPECT_NEAR(total, 1.0, 1e-12) << r.name << ", locus " << l;
    }
    for (const auto& r : haploidrelationships()) {
      double total = 0.0;
      for (const G2& x : observed(l))
        for (int y = 1; y <= variables.obsnumallele(l); ++y) total += prbpdyad(x[0], x[1], y, 0, coef(r.d), l, 0);
      EXPECT_NEAR(total, 1.0, 1e-12) << r.name << " (haploid Y), locus " << l;
    }
  }
}

// Pooling the alleles a pair does not show loses nothing: the result equals
// the sum over every true genotype of every allele of the locus.
TEST(PairObservedProb, PooledResultEqualsBruteForceOverAllAlleles) {
  setupdata(testloci());
  for (int l = 1; l <= variables.numloci; ++l) {
    const int n = variables.obsnumallele(l);
    const auto p = frequencies(l);
    const auto truegt = oracle::allgenotypes(n);
    for (const auto& r : relationships()) {
      auto table = oracle::pairtable(r.d, p, false);
      for (const G2& x : observed(l)) {
        for (const G2& y : observed(l)) {
          double want = 0.0;
          for (const Gt& tx : truegt) {
            const double ox = obsgivtrue(x, tx, l);
            if (ox == 0.0) continue;
            for (const Gt& ty : truegt) want += ox * obsgivtrue(y, ty, l) * table[{tx, ty}];
          }
          EXPECT_NEAR(prbpdyad(x[0], x[1], y[0], y[1], coef(r.d), l, 0), want, 1e-14)
              << r.name << ", locus " << l << ", " << x[0] << "/" << x[1] << " and " << y[0] << "/" << y[1];
        }
      }
    }
    for (const auto& r : haploidrelationships()) {
      auto table = oracle::pairtable(r.d, p, true);
      for (const G2& x : observed(l)) {
        for (int y = 1; y <= n; ++y) {
          double want = 0.0;
          for (const Gt& tx : truegt)
            for (int ty = 1; ty <= n; ++ty)
              want += obsgivtrue(x, tx, l) * haploidobs(y, ty, l) * table[{tx, Gt{ty, 0}}];
          EXPECT_NEAR(prbpdyad(x[0], x[1], y, 0, coef(r.d), l, 0), want, 1e-14)
              << r.name << " (haploid Y), locus " << l << ", " << x[0] << "/" << x[1] << " and " << y;
        }
      }
    }
  }
}

// Summing over one member's observed genotypes leaves the other member's own
// probability, with its inbreeding coefficient read off the identity states.
TEST(PairObservedProb, SummingOutOneMemberGivesTheOthersSingleProbability) {
  setupdata(testloci());
  for (int l = 1; l <= variables.numloci; ++l) {
    for (const auto& r : relationships()) {
      const auto& d = r.d;
      const double fx = d[0] + d[1] + d[2] + d[3];
      const double fy = d[0] + d[1] + d[4] + d[5];
      for (const G2& x : observed(l)) {
        double sum = 0.0;
        for (const G2& y : observed(l)) sum += prbpdyad(x[0], x[1], y[0], y[1], coef(d), l, 0);
        double single = 0.0;
        probsinglegtype(fx, 2, l, x, single);
        EXPECT_NEAR(sum, single, 1e-13) << r.name << ", locus " << l << ", X " << x[0] << "/" << x[1];
      }
      for (const G2& y : observed(l)) {
        double sum = 0.0;
        for (const G2& x : observed(l)) sum += prbpdyad(x[0], x[1], y[0], y[1], coef(d), l, 0);
        double single = 0.0;
        probsinglegtype(fy, 2, l, y, single);
        EXPECT_NEAR(sum, single, 1e-13) << r.name << ", locus " << l << ", Y " << y[0] << "/" << y[1];
      }
    }
  }
}

TEST(PairObservedProb, UnrelatedPairIsTheProductOfTheSingles) {
  setupdata(testloci());
  const IdentityCoef unrelated = coef(relationships()[8].d);
  for (int l = 1; l <= variables.numloci; ++l) {
    for (const G2& x : observed(l)) {
      for (const G2& y : observed(l)) {
        double px = 0.0, py = 0.0, pair = 0.0;
        probsinglegtype(0.0, 2, l, x, px);
        probsinglegtype(0.0, 2, l, y, py);
        compute_dyad_locus_logl(2, l, x, y, unrelated, pair, 0);
        EXPECT_NEAR(pair, px * py, 1e-15) << "locus " << l;
      }
    }
  }
}

TEST(PairObservedProb, SecondMemberOfPloidyOneIsHaploid) {
  setupdata(testloci());
  const IdentityCoef po = coef(relationships()[7].d);
  for (int l = 1; l <= variables.numloci; ++l) {
    const int n = variables.obsnumallele(l);
    for (const G2& x : observed(l)) {
      for (int y = 1; y <= n; ++y) {
        double got = 0.0;
        compute_dyad_locus_logl(1, l, x, G2{y, y}, po, got, 0);
        EXPECT_EQ(got, prbpdyad(x[0], x[1], y, 0, po, l, 0));
      }
    }
  }
}

// A heterozygous parent cannot have a haploid offspring with a third allele
// when the locus is free of errors.
TEST(PairObservedProb, ParentAndHaploidOffspringWithoutErrors) {
  setupdata({{4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}}});
  const IdentityCoef po = coef(relationships()[7].d);
  EXPECT_EQ(prbpdyad(1, 2, 3, 0, po, 1, 0), 0.0);
  // A shared allele: the parent 1/2 (2 x 0.4 x 0.3) passes allele 1 half the time.
  EXPECT_NEAR(prbpdyad(1, 2, 1, 0, po, 1, 0), 0.5 * 2 * 0.4 * 0.3, 1e-15);
}

// Reusing the set-up for another relationship of the same pair gives what a
// fresh set-up gives; a pair showing every allele of the locus pools nothing.
TEST(PairObservedProb, ReuseAndPooling) {
  setupdata(testloci());
  const int l = 3;
  for (const G2& x : observed(l)) {
    for (const G2& y : observed(l)) {
      std::vector<double> fresh;
      for (const auto& r : relationships()) fresh.push_back(prbpdyad(x[0], x[1], y[0], y[1], coef(r.d), l, 0));
      prbpdyad(x[0], x[1], y[0], y[1], coef(relationships()[0].d), l, 0);
      for (std::size_t i = 0; i < relationships().size(); ++i)
        EXPECT_EQ(prbpdyad(x[0], x[1], y[0], y[1], coef(relationships()[i].d), l, 1), fresh[i]);
    }
  }
  setupdata({{4, 0, 0.01, 0.01, {0.4, 0.3, 0.2, 0.1}}});
  prbpdyad(1, 2, 3, 4, coef(relationships()[0].d), 1, 0);
  EXPECT_EQ(dyadprbvariables.numpooled, 4);
  prbpdyad(1, 2, 2, 4, coef(relationships()[0].d), 1, 0);
  EXPECT_EQ(dyadprbvariables.numpooled, 4);
  EXPECT_NEAR(dyadprbvariables.afr(4), 0.2, 1e-15);
  prbpdyad(4, 4, 4, 4, coef(relationships()[0].d), 1, 0);
  EXPECT_EQ(dyadprbvariables.numpooled, 2);
  EXPECT_NEAR(dyadprbvariables.afr(2), 0.9, 1e-15);
}

}  // namespace
}  // namespace vorpel
