// Per-locus tables, parent priors and the locus driver's early results, on
// small data sets prepared by the start-up stages: genotype maps against
// their definition, the truncation of many-allele families, the impossibility
// tests against the brute-force likelihood, priors computed by hand, and the
// locus values that need no kernel (haploid sons only, nothing typed).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/configwork.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/errormodel.hpp"
#include "prep/genotypestore.hpp"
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
using Raw = std::vector<std::pair<int, int>>;

Person kid(const std::string& id, Raw raw, int ploidy = 2) {
  return {id, std::move(raw), ploidy};
}

// Loads d, sets the error rates per locus and runs the start-up stages.
void prepare(const Data& d, const std::vector<double>& othererror = {}, int precision = 1) {
  testing::loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = precision;
  for (int l = 1; l <= v.numloci; ++l) v.othererrorrate(l) = othererror.empty() ? 0.0 : othererror[l - 1];
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, v.numloci);
  }
}

// Loads the triples (no candidates assigned unless inferparent was filled) and prepares them.
void load(const std::vector<Triple>& rows, bool candidates = false) {
  if (!candidates) variables.inferparentprt = {};
  ASSERT_EQ(testing::buildandprepare(rows), 0);
}

double engine(int l) {
  return testing::enginelocuslogl(l);
}

double oracleof(int l) {
  return testing::oraclelocuslogl(l);
}

// Sons of one mother: the locus value is her folded weights, equal to the
// brute-force sum, at a four-allele locus with errors and at a two-allele one.
TEST(LocusDriver, HaploidSonsOfOneMotherEqualTheOracle) {
  Data d;
  d.haplodiploid = 1;
  d.ploidy1 = 1;
  d.dominant = {0, 0, 0};
  d.droprate = {0.05, 0.0, 0.0};
  const std::vector<int> a{1, 3, 1, 4, 1, 2};
  const std::vector<int> b{1, 2, 2, 1, 2, 2};
  for (int i = 0; i < 6; ++i)
    d.offspring.push_back(kid("s" + std::to_string(i), {{a[i], a[i]}, {b[i], b[i]}, {a[i], a[i]}}, 1));
  for (int i = 0; i < 3; ++i) d.offspring.push_back(kid("d" + std::to_string(i), {{1, 4}, {1, 2}, {2, 3}}));
  prepare(d, {0.01, 0.0, 0.0});
  std::vector<Triple> rows;
  for (int o = 1; o <= 6; ++o) rows.push_back({1, 1, o});
  load(rows);
  for (int l = 1; l <= 3; ++l) {
    SCOPED_TRACE(l);
    const double x = engine(l);
    EXPECT_NEAR(x, oracleof(l), 1e-10);
    EXPECT_LT(x, -1.0);
  }
}

// Nobody typed at the locus and no candidate: exactly 0, diploid and
// haplodiploid at a multi-allelic locus, diploid at a two-allele locus (with
// haploid sons a two-allele locus is computed through the kernels).
TEST(LocusDriver, NothingTypedGivesExactlyZero) {
  for (int hd = 0; hd <= 1; ++hd) {
    SCOPED_TRACE(hd);
    Data d;
    d.haplodiploid = hd;
    d.ploidy1 = 2 - hd;
    d.dominant = {0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      const int ploidy = hd == 1 && i % 3 == 0 ? 1 : 2;
      const int x = 1 + i % 3;
      d.offspring.push_back(kid("o" + std::to_string(i),
                                {{x, ploidy == 1 ? x : 1 + (i + 1) % 3}, {1, ploidy == 1 ? 1 : 2}, {0, 0}, {0, 0}},
                                ploidy));
    }
    d.offspring.push_back(kid("t", {{1, 2}, {1, 1}, {1, 3}, {1, 2}}));
    d.offspring.push_back(kid("u", {{1, 2}, {1, 1}, {2, 2}, {1, 2}}));
    prepare(d);
    load({{1, 1, 1}, {1, 2, 2}, {2, 2, 3}, {2, 1, 4}, {1, 1, 5}, {2, 2, 6}});
    ASSERT_EQ(variables.obsnumallele(3), 3);
    EXPECT_EQ(engine(3), 0.0);
    EXPECT_NEAR(oracleof(3), 0.0, 1e-12);
    if (hd == 0) {
      EXPECT_EQ(engine(4), 0.0);
      EXPECT_NEAR(oracleof(4), 0.0, 1e-12);
    }
  }
}

// Parent genotype maps: for every family side, the slot of parent genotype
// (a_k, a_l) holds the position, among the family's genotypes listed as
// (1,1), (1,2), .., (n,n), of the pair of positions of a_k and a_l in the
// family's list (unlisted alleles are its last entry).
TEST(LocusTables, GenotypeMapsFollowTheirDefinition) {
  std::uint32_t state = 17;
  auto draw = [&](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE(trial);
    Data d;
    d.dominant = {0};
    d.droprate = {0.02};
    const int K = 6 + trial % 3;
    for (int i = 0; i < 14; ++i) {
      const int x = 1 + draw(K), y = 1 + draw(K);
      d.offspring.push_back(kid("o" + std::to_string(i), {draw(100) < 15 ? std::pair{0, 0} : std::pair{x, y}}));
    }
    prepare(d, {0.01});
    std::vector<Triple> rows;
    for (int o = 1; o <= 12; ++o) rows.push_back({1 + draw(3), 1 + draw(3), o});
    load(rows);
    double logl = 0.0;
    const int nallele = variables.obsnumallele(1);
    ASSERT_FALSE(locusprepare(1, nallele, logl));
    const auto& lv = likelihoodvar;
    for (int f = 1; f <= lv.numfsibship; ++f) {
      const int nf = lv.numallelefs(f);
      std::vector<int> famlist;
      for (int x = 1; x <= nf; ++x) famlist.push_back(lv.allelefs(lv.locallelefs(f) + x));
      auto position = [&](int allele) {
        for (int x = 0; x < nf; ++x)
          if (allele > 0 && famlist[static_cast<std::size_t>(x)] == allele) return x + 1;
        return nf;
      };
      auto genotypeorder = [&](int x, int y) {
        if (x > y) std::swap(x, y);
        int at = 0;
        for (int u = 1; u <= nf; ++u)
          for (int w = u; w <= nf; ++w) {
            ++at;
            if (u == x && w == y) return at;
          }
        return -1;
      };
      for (int side = 1; side <= 2; ++side) {
        const int p = side == 1 ? lv.clusterfamily(1, f) : variables.nparent(1) + lv.clusterfamily(2, f);
        const int n = lv.allelehsnum(p);
        int at = lv.idxloc(2 * f + side - 3);
        ASSERT_EQ(lv.idxloc(2 * f + side - 2) - at, numgenotypes(n));
        for (int k = 1; k <= n; ++k)
          for (int l = k; l <= n; ++l)
            EXPECT_EQ(lv.idxtgt(++at), genotypeorder(position(lv.allelehs(lv.allelehsloc(p) + k)),
                                                     position(lv.allelehs(lv.allelehsloc(p) + l))))
                << "family " << f << " side " << side;
      }
    }
  }
}

// A family of 20 showing 9 of 12 alleles at a locus with errors: the alleles
// carried 12, 11, 11 times and six carried once give a table of the 27
// genotypes that carry one of the three common alleles.
TEST(LocusTables, ManyAlleleFamilyIsTruncatedToItsCommonAlleles) {
  Data d;
  d.dominant = {0};
  d.droprate = {0.01};
  auto add = [&](int x, int y, int times) {
    for (int t = 0; t < times; ++t) d.offspring.push_back(kid("o" + std::to_string(d.offspring.size()), {{x, y}}));
  };
  for (int x = 4; x <= 9; ++x) add(1, x, 1);
  add(1, 2, 6);
  add(2, 3, 5);
  add(3, 3, 3);
  add(10, 11, 1);
  add(12, 12, 1);
  prepare(d, {0.01}, 1);
  ASSERT_EQ(variables.obsnumallele(1), 12);
  std::vector<Triple> rows;
  for (int o = 1; o <= 20; ++o) rows.push_back({1, 1, o});
  load(rows);
  double logl = 0.0;
  ASSERT_FALSE(locusprepare(1, 12, logl));
  EXPECT_EQ(likelihoodvar.numallelefs(1), 10);  // nine alleles and the pooled entry
  EXPECT_EQ(likelihoodvar.fsprobdim(1), 27);
}

// At an error-free locus a full-sib family is rejected exactly when it shows
// more alleles than two parents carry (or four alleles in five heterozygous
// genotypes); every rejection is impossible by the brute-force sum.
TEST(LocusTables, ImpossibleFamiliesAreRejected) {
  struct Case {
    Raw kids;
    bool rejected;
  };
  const std::vector<Case> cases{
      {{{1, 2}, {3, 4}, {5, 5}}, true},
      {{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}}, true},
      {{{1, 2}, {3, 4}, {1, 3}, {2, 4}}, false},
      {{{1, 1}, {2, 3}, {1, 4}}, false},
      {{{1, 2}, {2, 3}, {3, 6}, {1, 6}, {5, 5}}, true},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    Data d;
    d.dominant = {0};
    for (const auto& g : cases[c].kids) d.offspring.push_back(kid("o" + std::to_string(d.offspring.size()), {g}));
    d.offspring.push_back(kid("x", {{1, 6}}));
    d.offspring.push_back(kid("y", {{5, 6}}));
    prepare(d);
    std::vector<Triple> rows;
    for (int o = 1; o <= static_cast<int>(cases[c].kids.size()); ++o) rows.push_back({1, 1, o});
    load(rows);
    double logl = 0.0;
    const bool finished = locusprepare(1, variables.obsnumallele(1), logl);
    EXPECT_EQ(finished && logl == kImpossibleLogL, cases[c].rejected);
    if (cases[c].rejected) {
      EXPECT_EQ(oracleof(1), kImpossibleLogL);
    }
  }
}

// Parent priors: an untyped parent gets Hardy-Weinberg over its list (the
// pooled entry taking the rest of the frequency), a typed candidate the inbred
// form times P(observed | true) at a locus with errors, or its own genotype's
// weight at an error-free locus; an imposed genotype outside a parent's list
// makes the locus impossible.
TEST(ParentPriors, EqualTheirFormsComputedByHand) {
  Data d;
  d.dominant = {0, 0};
  d.droprate = {0.03, 0.0};
  d.offspring = {kid("o1", {{1, 2}, {1, 2}}), kid("o2", {{2, 3}, {2, 3}}), kid("o3", {{1, 1}, {1, 1}}),
                 kid("o4", {{4, 5}, {4, 5}}), kid("o5", {{5, 5}, {3, 5}})};
  d.fathers = {kid("f1", {{2, 4}, {2, 4}})};
  prepare(d, {0.02, 0.0});
  auto& v = variables;
  v.inbreeding = 0.1;
  v.inferparent.reallocate(v.smplsize, 2);
  v.inferparent(1, 1) = v.inferparent(2, 1) = v.inferparent(3, 1) = 1;
  v.inferparentprt = view(v.inferparent);
  load({{1, 1, 1}, {1, 1, 2}, {1, 1, 3}}, true);
  const auto& lv = likelihoodvar;
  ASSERT_EQ(lv.knownprt(1), 1);
  for (int l = 1; l <= 2; ++l) {
    SCOPED_TRACE(l);
    double logl = 0.0;
    ASSERT_FALSE(locusprepare(l, v.obsnumallele(l), logl));
    const double F = v.inbreeding;
    const int c1 = lv.prntgtype(1, 1), c2 = lv.prntgtype(2, 1);
    ASSERT_GT(c1, 0);
    ASSERT_NE(c1, c2);
    const auto& fre = v.obsallelefre(l);
    for (int p = 1; p <= 2; ++p) {
      const int n = lv.allelehsnum(p);
      std::vector<int> a;
      for (int k = 1; k <= n; ++k) a.push_back(lv.allelehs(lv.allelehsloc(p) + k));
      // An allele outside the list stands for the pooled entry.
      int outside = 1;
      while (std::find(a.begin(), a.end(), outside) != a.end()) ++outside;
      double listed = 0.0;
      for (int x : a)
        if (x > 0) listed += fre(x);
      auto freq = [&](int x) { return x > 0 ? fre(x) : 1.0 - listed; };
      auto rep = [&](int x) { return x > 0 ? x : outside; };
      int at = lv.hsprobloc(p);
      for (int k = 0; k < n; ++k)
        for (int m = k; m < n; ++m) {
          const double pk = freq(a[k]), pm = freq(a[m]);
          double w;
          if (p == 2) {
            w = k == m ? pk * pk : 2 * pk * pm;  // untyped mother, no inbreeding allowed
          } else if (l == 1) {
            w = (k == m ? std::max(F + (1 - F) * pk, 1e-6) * pk : 2 * (1 - F) * pk * pm) *
                prbgtop(rep(a[k]), rep(a[m]), c1, c2, l);
          } else {
            // Error-free: the candidate's own two alleles only.
            EXPECT_EQ(n, 2);
            w = k == m ? 0.0 : 2 * (1 - F) * fre(c1) * fre(c2);
          }
          EXPECT_NEAR(lv.crrtgenotypefre(++at), w, 1e-15) << "parent " << p << " slot " << k << "," << m;
        }
    }
  }
  // Imposing a genotype outside the father's error-free list (his own two alleles).
  const int c1 = lv.prntgtype(1, 1), c2 = lv.prntgtype(2, 1);
  int other = 1;
  while (other == c1 || other == c2) ++other;
  likelihoodvar.infergtypesex = 1;
  likelihoodvar.infergtypeprnt = 1;
  likelihoodvar.infergtype(1) = likelihoodvar.infergtype(2) = other;
  double logl = 0.0;
  EXPECT_TRUE(locusprepare(2, v.obsnumallele(2), logl));
  EXPECT_EQ(logl, kImpossibleLogL);
  // Imposing his genotype with the alleles in reversed order is possible.
  likelihoodvar.infergtype(1) = std::max(c1, c2);
  likelihoodvar.infergtype(2) = std::min(c1, c2);
  logl = 0.0;
  EXPECT_FALSE(locusprepare(2, v.obsnumallele(2), logl));
  EXPECT_EQ(logl, 0.0);
}

}  // namespace
}  // namespace vorpel
