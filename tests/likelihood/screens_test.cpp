// Exclusion screens: every rejection must be sound (the brute-force
// likelihood of the structure is zero at some error-free locus), checked over
// many random small structures of diploid, haplodiploid and monoecious
// samples with and without assigned candidates; and the screens' own edge
// cases on hand-made families.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/configwork.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;
using testing::Triple;

// Whether the loaded, prepared structure is impossible at some error-free locus.
bool oracleexcludes() {
  const auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l)
    if (v.locuserror(l) == 0 && v.obsnumallele(l) >= 2 && testing::oraclelocus(l) <= kImpossibleLogL) return true;
  return false;
}

struct Kind {
  std::string name;
  int numsex;
  int haplodiploid;
};

// Random structures over the offspring of one simulated sample (1 or 2
// fathers, 1 or 2 mothers; in monoecious samples parents may self), with
// candidates assigned to some parents; every screen's rejection is checked
// against the oracle.
TEST(Screens, EveryRejectionIsSound) {
  const std::vector<SimLocus> loci{
      {4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {4, 0, 0.02, 0.0}};
  const std::vector<Kind> kinds{{"diploid", 2, 0}, {"haplodiploid", 2, 1}, {"monoecious", 1, 0}};
  std::mt19937 rng(31337);
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    // A sample from a small true pedigree, a few genotypes replaced.
    const auto truth = testing::randomtree(rng, 6, 4);
    testing::SimOptions o;
    o.haplodiploid = k.haplodiploid;
    o.replaced = 0.05;
    testing::Data d = testing::simulate(rng, truth, 6, loci, o, k.numsex);
    auto draw = [&](bool haploid) {
      std::vector<std::pair<int, int>> g;
      for (const auto& s : loci) {
        const int a = 1 + uni(s.K), b = haploid ? a : 1 + uni(s.K);
        const int ph = a == 1 || b == 1 ? 1 : 2;
        g.push_back(s.dominant != 0 ? std::pair{ph, ph} : std::pair{10 + a, 10 + b});
      }
      return g;
    };
    for (int c = 1; c <= 3; ++c) {
      d.fathers.push_back({"f" + std::to_string(c), draw(k.haplodiploid == 1)});
      // A monoecious candidate is one individual in both lists.
      if (k.numsex == 1)
        d.mothers.push_back({"f" + std::to_string(c), d.fathers.back().raw});
      else
        d.mothers.push_back({"m" + std::to_string(c), draw(false)});
    }
    testing::preparesample(d, loci, 1);
    auto& v = variables;
    FArray<std::int32_t, 2> inferred;
    inferred.allocate(v.smplsize, 2);
    std::vector<int> rejections(6, 0);
    for (int trial = 0; trial < 3400; ++trial) {
      // 2 to 7 offspring in 1 to 4 families of up to 2 fathers and 2 mothers.
      const int n = 2 + uni(6);
      std::vector<Triple> rows;
      std::vector<int> taken;
      for (int x = 0; x < n; ++x) {
        int off = 1 + uni(v.smplsize);
        while (std::find(taken.begin(), taken.end(), off) != taken.end()) off = 1 + uni(v.smplsize);
        taken.push_back(off);
        rows.push_back({1 + uni(2), 1 + uni(2), off});
      }
      inferred.fill(0);
      if (trial % 2 == 1)
        for (const Triple& t : rows) {
          // A candidate per parent label, when assigned (the same for all its offspring).
          inferred(t.offspring, 1) = t.father == 1 ? 1 + trial % 3 : 0;
          inferred(t.offspring, 2) = t.mother == 2 ? 1 + (trial / 3) % 3 : 0;
        }
      testing::loadstructure(rows);
      v.inferparentprt = view(inferred);
      std::int32_t flag = 0;
      preparevariable(flag, v.numberfsfamily, 0, 0);
      ASSERT_EQ(flag, 0);
      std::int32_t ok[6] = {1, 1, 1, 1, 1, 1};
      selfingcheck(ok[0]);
      locussort(ok[1], 0);
      genotypecheck(ok[2], std::min(v.numchild, 2 * v.maxobsnumallele - 3));
      genotypecheckp(ok[3], 0);
      genotypecheckpdom(ok[4]);
      bool rejected = false;
      for (int s = 0; s < 5; ++s)
        if (ok[s] == 0) {
          ++rejections[static_cast<std::size_t>(s)];
          rejected = true;
        }
      if (rejected) {
        SCOPED_TRACE(trial);
        EXPECT_TRUE(oracleexcludes()) << "selfing " << ok[0] << " locussort " << ok[1] << " genotypecheck " << ok[2]
                                      << " candidates " << ok[3] << " dominant " << ok[4];
      }
    }
    v.inferparentprt = {};
    // Each screen that applies to the kind rejects something.
    EXPECT_GT(rejections[1], 0);
    EXPECT_GT(rejections[2], 0);
    EXPECT_GT(rejections[3], 0);
    if (k.numsex == 1) {
      EXPECT_GT(rejections[0], 0);
    }
    if (k.haplodiploid == 0) {
      EXPECT_GT(rejections[4], 0);
    }
  }
}

// Hand-made families at one error-free four-allele locus (and a two-allele
// locus for the candidate cases): the verdicts the screens' rules give.
struct HandCase {
  std::string name;
  std::vector<std::pair<int, int>> kids;  // genotypes of the offspring, in order
  std::vector<Triple> rows;
  int screen;  // 1 locussort, 2 genotypecheck
  int ok;
};

TEST(Screens, HandMadeFamilies) {
  auto fam = [](int n) {
    std::vector<Triple> r;
    for (int i = 1; i <= n; ++i) r.push_back({1, 1, i});
    return r;
  };
  const std::vector<HandCase> cases{
      {"1/2 3/4 1/1 rejected", {{1, 2}, {3, 4}, {1, 1}}, fam(3), 1, 0},
      {"1/3 1/4 2/3 2/4 passes", {{1, 3}, {1, 4}, {2, 3}, {2, 4}}, fam(4), 1, 1},
      {"1/2 1/3 1/4 rejected", {{1, 2}, {1, 3}, {1, 4}}, fam(3), 1, 0},
      {"1/1 2/2 1/3 rejected", {{1, 1}, {2, 2}, {1, 3}}, fam(3), 1, 0},
      {"1/1 2/3 1/2 passes", {{1, 1}, {2, 3}, {1, 2}}, fam(3), 1, 1},
      {"two offspring never screened", {{1, 2}, {3, 4}}, fam(2), 1, 1},
      {"father of 1/1 2/2 3/3 rejected",
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {3, 3, 4}},
       2,
       0},
      {"father of alleles 1 2 3 passes",
       {{1, 2}, {2, 3}, {1, 3}, {4, 4}},
       {{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {3, 3, 4}},
       2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Data d;
    d.dominant = {0};
    for (std::size_t i = 0; i < c.kids.size(); ++i)
      d.offspring.push_back({"o" + std::to_string(i), {{c.kids[i].first, c.kids[i].second}}});
    // Extra offspring so that the locus has its four alleles.
    for (int a = 1; a <= 4; ++a) d.offspring.push_back({"x" + std::to_string(a), {{a, a == 4 ? 1 : a + 1}}});
    testing::preparesample(d, {{4, 0, 0.0, 0.0}}, 1);
    testing::loadstructure(c.rows);
    variables.inferparentprt = {};
    std::int32_t flag = 0;
    preparevariable(flag, variables.numberfsfamily, 0, 0);
    std::int32_t ok = -1;
    if (c.screen == 1) {
      locussort(ok, 0);
    } else {
      locussort(ok, 1);
      genotypecheck(ok, 5);
    }
    EXPECT_EQ(ok, c.ok);
    if (c.screen == 1) {
      locussort(ok, 1);
      EXPECT_EQ(ok, 1);
    }
  }
}

}  // namespace
}  // namespace vorpel
