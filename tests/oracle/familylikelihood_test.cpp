// The brute-force family likelihood: it must be a probability distribution over
// what can be observed, reduce to hand-derived closed forms, agree with the
// pair probabilities of the identity-coefficient model, and stay exact on the
// largest structures it is meant for.
#include "oracle/familylikelihood.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypefixture.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {
namespace {

using oracle::Family;
using oracle::Obs;
using oracle::Offspring;
using oracle::Parent;
using oracle::Structure;
using testing::LocusSetup;
using testing::setupdata;

Offspring kid(int a, int b = 0) {
  return Offspring{Obs{a, b}, 2};
}
Offspring son(int a) {
  return Offspring{Obs{a, 0}, 1};
}
Parent cand(int a, int b = 0, int ploidy = 2) {
  return Parent{ploidy, {}, Obs{a, b}};
}
Parent unsampled(int ploidy = 2) {
  return Parent{ploidy, {}, {}};
}
Parent inbred(double F) {
  return Parent{2, F, {}};
}

struct SelfCheckCase {
  std::string name;
  LocusSetup locus;
  int haplodiploid;
  Structure s;
};

// Over every combination of observations of the typed offspring and
// candidates, the likelihoods add up to one: the structure's probability model
// is complete and every term is counted once.
TEST(FamilyOracle, LikelihoodsOfAllObservationsSumToOne) {
  const LocusSetup k3{3, 0, 0.1, 0.05, {0.5, 0.3, 0.2}};
  const LocusSetup k2{2, 0, 0.08, 0.0, {0.65, 0.35}};
  const LocusSetup dom{2, 1, 0.1, 0.02, {0.3, 0.7}};
  const std::vector<SelfCheckCase> cases{
      {"full sibs, unsampled parents", k3, 0, {{unsampled(), unsampled()}, {{0, 1, {kid(1, 1), kid(1, 2)}}}}},
      {"half sibs behind a candidate father",
       k3,
       0,
       {{cand(1, 2), unsampled(), unsampled()}, {{0, 1, {kid(1, 1)}}, {0, 2, {kid(2, 3)}}}}},
      {"selfed family of an inbred parent", k3, 0, {{inbred(0.3)}, {{0, 0, {kid(1, 1), kid(2, 3)}}}}},
      {"one individual as father and as mother",
       k2,
       0,
       {{unsampled(), inbred(0.1), unsampled()}, {{0, 1, {kid(1, 1), kid(1, 2)}}, {2, 0, {kid(2, 2)}}}}},
      {"haploid father, daughter and son", k3, 1, {{cand(2, 0, 1), unsampled()}, {{0, 1, {kid(1, 2), son(3)}}}}},
      {"haploid sons of a mother", k3, 1, {{cand(1, 3)}, {{-1, 0, {son(1), son(3), son(2)}}}}},
      {"dominant locus, candidate mother", dom, 0, {{unsampled(), cand(1)}, {{0, 1, {kid(1), kid(2), kid(1)}}}}},
      {"dominant locus, haploid father and son", dom, 1, {{cand(2, 0, 1), unsampled()}, {{0, 1, {kid(1), son(2)}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setupdata({c.locus}, c.haplodiploid);
    EXPECT_NEAR(oracle::sumoverobservations(c.s, 1), 1.0, 1e-12);
  }
}

// One offspring of unsampled parents is one draw from the population, seen
// through dropout only: a/a is shown by a/a and, after a dropout, by a/x;
// a/b only by itself when no allele drops.
TEST(FamilyOracle, OneOffspringOfUnsampledParents) {
  const std::vector<double> p{0.4, 0.3, 0.2, 0.1};
  struct Case {
    double dr;
    Obs obs;
    double expected;
  };
  const auto r = [](double dr) { return dr / (1.0 + dr); };
  const std::vector<Case> cases{
      {0.0, {1, 1}, 0.16},
      {0.0, {2, 4}, 2 * 0.3 * 0.1},
      {0.1, {3, 3}, 0.04 + 2 * 0.2 * 0.8 * r(0.1)},
      {0.1, {1, 3}, 2 * 0.4 * 0.2 * (1 - 0.1) / (1 + 0.1)},
      {0.25, {4, 4}, 0.01 + 2 * 0.1 * 0.9 * r(0.25)},
  };
  for (const auto& c : cases) {
    setupdata({{4, 0, c.dr, 0.0, p}});
    const Structure s{{unsampled(), unsampled()}, {{0, 1, {Offspring{c.obs, 2}}}}};
    EXPECT_NEAR(std::exp(oracle::locuslogl(s, 1)), c.expected, 1e-14) << c.dr << " " << c.obs.a1 << c.obs.a2;
  }
  // An error-free dominant locus: phenotype 2 only from 2/2.
  setupdata({{2, 1, 0.0, 0.0, {0.3, 0.7}}});
  EXPECT_NEAR(std::exp(oracle::locuslogl({{unsampled(), unsampled()}, {{0, 1, {kid(2)}}}}, 1)), 0.49, 1e-14);
  EXPECT_NEAR(std::exp(oracle::locuslogl({{unsampled(), unsampled()}, {{0, 1, {kid(1)}}}}, 1)), 0.51, 1e-14);
  // A haploid son of an unsampled mother carries one population allele.
  setupdata({{3, 0, 0.0, 0.0, {0.5, 0.3, 0.2}}}, 1);
  EXPECT_NEAR(std::exp(oracle::locuslogl({{unsampled()}, {{-1, 0, {son(3)}}}}, 1)), 0.2, 1e-14);
}

// n offspring all a/a at an error-free locus. A diploid parent passes a with
// probability t = 1 (a/a), 1/2 (a/x) or 0, so E[t^n] = Q + H 2^-n with
// Q = P(a/a) and H = P(a/x), and the structures factor into such moments.
TEST(FamilyOracle, OffspringAllHomozygousClosedForms) {
  const double p = 0.35;
  const LocusSetup locus{3, 0, 0.0, 0.0, {p, 0.45, 0.2}};
  auto moment = [&](double F, int n, double t) {
    return std::max(F + (1 - F) * p, 1e-6) * p + 2 * (1 - F) * p * (1 - p) * std::pow(t, n);
  };
  struct Case {
    std::string name;
    int haplodiploid;
    std::function<Structure(int)> build;
    std::function<double(int)> expected;
  };
  auto kids = [](int n) { return std::vector<Offspring>(static_cast<std::size_t>(n), kid(1, 1)); };
  const std::vector<Case> cases{
      {"outbred full sibs", 0,
       [&](int n) {
         return Structure{{unsampled(), unsampled()}, {{0, 1, kids(n)}}};
       },
       [&](int n) { return std::pow(moment(0, n, 0.5), 2); }},
      {"inbred parents", 0,
       [&](int n) {
         return Structure{{inbred(0.25), inbred(0.6)}, {{0, 1, kids(n)}}};
       },
       [&](int n) { return moment(0.25, n, 0.5) * moment(0.6, n, 0.5); }},
      {"selfed family", 0,
       [&](int n) {
         return Structure{{inbred(0.4)}, {{0, 0, kids(n)}}};
       },
       [&](int n) { return moment(0.4, n, 0.25); }},
      {"half sibs, one per mother", 0,
       [&](int n) {
         Structure s{{unsampled()}, {}};
         for (int i = 1; i <= n; ++i) {
           s.parents.push_back(unsampled());
           s.families.push_back({0, i, {kid(1, 1)}});
         }
         return s;
       },
       [&](int n) { return moment(0, n, 0.5) * std::pow(p, n); }},
      {"daughters of a haploid father", 1,
       [&](int n) {
         return Structure{{unsampled(1), unsampled()}, {{0, 1, kids(n)}}};
       },
       [&](int n) { return p * moment(0, n, 0.5); }},
      {"haploid sons", 1,
       [&](int n) {
         return Structure{{unsampled()}, {{-1, 0, std::vector<Offspring>(static_cast<std::size_t>(n), son(1))}}};
       },
       [&](int n) { return moment(0, n, 0.5); }},
  };
  for (const auto& c : cases) {
    setupdata({locus}, c.haplodiploid);
    for (int n = 1; n <= 5; ++n) {
      const double expected = c.expected(n);
      EXPECT_NEAR(oracle::locuslogl(c.build(n), 1), std::log(expected), 1e-12) << c.name << ", n = " << n;
    }
  }
}

// With scaled counts, the n identical offspring of a full-sib family enter as
// s(n) offspring: E[t^s(n)] squared.
TEST(FamilyOracle, ScaledCountsReplaceTheFamilySize) {
  const double p = 0.6;
  setupdata({{2, 0, 0.0, 0.0, {p, 1 - p}}});
  oracle::Options opt;
  opt.scaled = [](int n) { return std::pow(n, 0.9); };
  for (int n = 1; n <= 6; ++n) {
    const Structure s{{unsampled(), unsampled()},
                      {{0, 1, std::vector<Offspring>(static_cast<std::size_t>(n), kid(1, 1))}}};
    const double m = p * p + 2 * p * (1 - p) * std::pow(0.5, std::pow(n, 0.9));
    EXPECT_NEAR(oracle::locuslogl(s, 1, opt), 2 * std::log(m), 1e-12) << n;
  }
  // A family showing two genotypes scales each count on its own: two a/a and
  // one a/b from a/b x a/a-or-a/b parents.
  opt.scaled = [](int n) { return n == 2 ? 1.5 : static_cast<double>(n); };
  const Structure s{{cand(1, 2), cand(1, 1)}, {{0, 1, {kid(1, 1), kid(1, 2), kid(1, 1)}}}};
  EXPECT_NEAR(oracle::locuslogl(s, 1, opt), std::log(2 * p * (1 - p) * p * p * std::pow(0.5, 1.5) * 0.5), 1e-12);
}

TEST(FamilyOracle, ImpossibleStructureGivesTheImpossibleValue) {
  setupdata({{3, 0, 0.0, 0.0, {0.5, 0.3, 0.2}}});
  const Structure s{{cand(1, 1), cand(2, 2)}, {{0, 1, {kid(1, 2), kid(3, 3)}}}};
  EXPECT_EQ(oracle::locuslogl(s, 1), -1e300);
}

struct PairCase {
  std::string name;
  int haplodiploid;
  std::array<double, 9> delta;
  bool haploidY;
  // The structure holding X and Y, given their observations.
  std::function<Structure(Obs, Obs)> build;
};

// Every pair of observed genotypes of two related individuals: the oracle's
// two-member structures against the pair probabilities of the identity-state
// model with the relationship's coefficients.
TEST(FamilyOracle, PairsAgreeWithPairProbabilities) {
  auto o2 = [](Obs o) { return Offspring{o, 2}; };
  auto o1 = [](Obs o) { return Offspring{o, 1}; };
  const std::vector<PairCase> cases{
      {"full sibs",
       0,
       {0, 0, 0, 0, 0, 0, 0.25, 0.5, 0.25},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(), unsampled()}, {{0, 1, {o2(x), o2(y)}}}};
       }},
      {"paternal half sibs",
       0,
       {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(), unsampled(), unsampled()}, {{0, 1, {o2(x)}}, {0, 2, {o2(y)}}}};
       }},
      {"maternal half sibs",
       0,
       {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(), unsampled(), unsampled()}, {{0, 2, {o2(x)}}, {1, 2, {o2(y)}}}};
       }},
      {"candidate parent and offspring",
       0,
       {0, 0, 0, 0, 0, 0, 0, 1, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{Parent{2, {}, x}, unsampled()}, {{0, 1, {o2(y)}}}};
       }},
      {"two selfed sibs",
       0,
       {0.125, 0.125, 0.25, 0, 0.25, 0, 0.25, 0, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled()}, {{0, 0, {o2(x), o2(y)}}}};
       }},
      {"selfed and outbred sib",
       0,
       {0, 0, 0.25, 0.25, 0, 0, 0, 0.5, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(), unsampled()}, {{0, 0, {o2(x)}}, {0, 1, {o2(y)}}}};
       }},
      {"selfed offspring and its candidate parent",
       0,
       {0, 0, 0.5, 0, 0, 0, 0.5, 0, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{Parent{2, {}, y}}, {{0, 0, {o2(x)}}}};
       }},
      {"full sisters, haploid father",
       1,
       {0, 0, 0, 0, 0, 0, 0.5, 0.5, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(1), unsampled()}, {{0, 1, {o2(x), o2(y)}}}};
       }},
      {"paternal half sisters, haploid father",
       1,
       {0, 0, 0, 0, 0, 0, 0, 1, 0},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(1), unsampled(), unsampled()}, {{0, 1, {o2(x)}}, {0, 2, {o2(y)}}}};
       }},
      {"maternal half sisters, haploid fathers",
       1,
       {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5},
       false,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(1), unsampled(1), unsampled()}, {{0, 2, {o2(x)}}, {1, 2, {o2(y)}}}};
       }},
      {"candidate mother and haploid son",
       1,
       {0, 0, 0, 0, 0, 0, 0, 1, 0},
       true,
       [&](Obs x, Obs y) {
         return Structure{{Parent{2, {}, x}}, {{-1, 0, {o1(y)}}}};
       }},
      {"sister and haploid brother",
       1,
       {0, 0, 0, 0, 0, 0, 0, 0.5, 0.5},
       true,
       [&](Obs x, Obs y) {
         return Structure{{unsampled(1), unsampled()}, {{0, 1, {o2(x), o1(y)}}}};
       }},
  };
  // Loci: error-free and error-prone codominant loci (with unseen alleles
  // pooled at five alleles), and an error-prone dominant locus. The haploid
  // partner's errors are read differently by the pair model (the raw rate),
  // so haploid pairs use loci without other errors.
  const std::vector<LocusSetup> loci{
      {2, 0, 0.0, 0.0, {0.7, 0.3}},
      {3, 0, 0.05, 0.02, {0.5, 0.3, 0.2}},
      {5, 0, 0.1, 0.05, {0.3, 0.25, 0.2, 0.15, 0.1}},
      {4, 0, 0.08, 0.0, {0.4, 0.3, 0.2, 0.1}},
      {2, 1, 0.02, 0.03, {0.6, 0.4}},
  };
  for (const auto& c : cases) {
    setupdata(loci, c.haplodiploid);
    IdentityCoef delta{c.delta};
    for (int l = 1; l <= variables.numloci; ++l) {
      if (c.haploidY && variables.othererrorrate(l) > 0.0) continue;
      for (const Obs& x : oracle::allobservations(l, 2))
        for (const Obs& y : oracle::allobservations(l, c.haploidY ? 1 : 2)) {
          const double expected = prbpdyad(x.a1, x.a2, y.a1, c.haploidY ? 0 : y.a2, delta, l, 0);
          const double got = std::exp(oracle::locuslogl(c.build(x, y), l));
          EXPECT_NEAR(got, expected, 1e-13 + 1e-11 * expected)
              << c.name << ", locus " << l << ", X " << x.a1 << "/" << x.a2 << ", Y " << y.a1 << "/" << y.a2;
        }
    }
  }
}

// The largest structures the oracle serves: 12 parents at two alleles and 6
// at four. Two unlinked clusters multiply; relabelling the parents changes
// nothing; summing one offspring over everything it can show gives the
// structure without it.
TEST(FamilyOracle, LargestStructuresStayExact) {
  // 12 parents, two alleles, dropout: two clusters of 3 fathers and 3 mothers.
  setupdata({{2, 0, 0.05, 0.01, {0.55, 0.45}}});
  auto cluster = [](int base) {
    Structure s;
    s.parents = {cand(1, 2), unsampled(), unsampled(), unsampled(), cand(2, 2), unsampled()};
    s.families = {{0, 3, {kid(1, 1), kid(1, 2), kid(2, 2)}},
                  {0, 4, {kid(1, 2)}},
                  {1, 4, {kid(2, 2), kid(1, 2)}},
                  {1, 5, {kid(1, 1)}},
                  {2, 5, {kid(1, 2), kid(2, 2)}},
                  {2, 3, {kid(1, 1), kid(1, 1)}}};
    for (auto& f : s.families) {
      f.father += base;
      f.mother += base;
    }
    return s;
  };
  Structure a = cluster(0), both = cluster(0);
  Structure b = cluster(6);
  both.parents.insert(both.parents.end(), b.parents.begin(), b.parents.end());
  both.families.insert(both.families.end(), b.families.begin(), b.families.end());
  const double la = oracle::locuslogl(a, 1);
  EXPECT_NEAR(oracle::locuslogl(both, 1), 2 * la, 1e-10 * std::fabs(la));

  // 6 parents at four alleles with errors and candidates.
  setupdata({{4, 0, 0.05, 0.02, {0.4, 0.3, 0.2, 0.1}}});
  Structure s;
  s.parents = {cand(1, 2), unsampled(), Parent{2, 0.1, {}}, unsampled(), cand(3, 3), unsampled()};
  s.families = {{0, 3, {kid(1, 3), kid(2, 3), kid(1, 1)}},
                {0, 4, {kid(1, 4)}},
                {1, 4, {kid(2, 3), kid(4, 4)}},
                {1, 5, {kid(3, 3), kid(1, 3)}},
                {2, 5, {kid(2, 2)}},
                {2, 3, {kid(4, 3), kid(1, 2)}}};
  const double full = oracle::locuslogl(s, 1);
  ASSERT_GT(full, -1e299);

  // Parents listed in reverse order, families too.
  Structure r;
  for (int i = 5; i >= 0; --i) r.parents.push_back(s.parents[static_cast<std::size_t>(i)]);
  for (auto it = s.families.rbegin(); it != s.families.rend(); ++it)
    r.families.push_back({5 - it->father, 5 - it->mother, it->offspring});
  EXPECT_NEAR(oracle::locuslogl(r, 1), full, 1e-10 * std::fabs(full));

  // Offspring (family 3, member 1) summed over its ten possible observations.
  Structure without = s;
  without.families[2].offspring[0].obs = Obs{};
  double total = 0.0;
  for (const Obs& o : oracle::allobservations(1, 2)) {
    Structure t = s;
    t.families[2].offspring[0].obs = o;
    total += std::exp(oracle::locuslogl(t, 1) - oracle::locuslogl(without, 1));
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
}

}  // namespace
}  // namespace vorpel
