// Sibship counts of the progress records against a recount by definition,
// pair by pair: full sibs share father and mother and have the same ploidy;
// half sibs share a mother, or a father when both are diploid (one sex: share
// part of their parents).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "config/checks.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

struct Counts {
  long long nfs = 0, half = 0, full = 0;
};

Counts recount() {
  const auto& v = variables;
  const int n = v.smplsize;
  auto hap = [&](int i) { return v.smplsizedh(1) > 0 && v.offploid(i) == 1; };
  auto parents = [&](int i) {
    std::set<int> p{v.crindivloc(i, 1), v.crindivloc(i, 2)};
    return p;
  };
  Counts c;
  std::set<std::pair<int, int>> families;
  for (int i = 1; i <= n; ++i) {
    int f = v.crindivloc(i, 1), m = v.crindivloc(i, 2);
    if (v.numsex == 1 && f > m) std::swap(f, m);
    families.insert({f, m});
  }
  c.nfs = static_cast<long long>(families.size());
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      if (v.numsex == 1) {
        const auto pi = parents(i), pj = parents(j);
        std::vector<int> shared;
        std::set_intersection(pi.begin(), pi.end(), pj.begin(), pj.end(), std::back_inserter(shared));
        if (pi == pj)
          ++c.full;
        else if (!shared.empty())
          ++c.half;
        continue;
      }
      const bool f = v.crindivloc(i, 1) == v.crindivloc(j, 1);
      const bool m = v.crindivloc(i, 2) == v.crindivloc(j, 2);
      if (f && m && hap(i) == hap(j))
        ++c.full;
      else if (m || (f && !hap(i) && !hap(j)))
        ++c.half;
    }
  return c;
}

::testing::AssertionResult countsmatch(int which) {
  auto& v = variables;
  std::int32_t nfs = -1;
  std::array<std::int32_t, 2> pairs{-1, -1};
  findnumfsibship(vorpel::currentconfig(), nfs, pairs, v.crnumfamily, which);
  const Counts want = recount();
  if (nfs != want.nfs || pairs[0] != want.half || pairs[1] != want.full)
    return ::testing::AssertionFailure() << "which " << which << ": (" << nfs << ", " << pairs[0] << ", " << pairs[1]
                                         << ") against (" << want.nfs << ", " << want.half << ", " << want.full << ")";
  return scratchclean();
}

class SibshipCounts : public ::testing::TestWithParam<DataKind> {};

TEST_P(SibshipCounts, EqualTheRecount) {
  const DataKind kind = GetParam();
  for (int seed = 1; seed <= 6; ++seed) {
    TestRng rng(static_cast<std::uint64_t>(seed) * 977u + static_cast<std::uint64_t>(kind));
    const int n = seed <= 4 ? 20 + 25 * seed : 400;
    setuprun(kind, n);
    loadconfiguration(randompedigree(kind, n, rng));
    auto& v = variables;
    v.smplsizedh(1) =
        static_cast<std::int32_t>(std::count(v.offploid.storage().begin(), v.offploid.storage().end(), 1));
    v.smplsizedh(2) = n - v.smplsizedh(1);
    if (kind == DataKind::haplodiploid) {
      EXPECT_GT(v.smplsizedh(1), 0);
    }
    EXPECT_TRUE(countsmatch(1)) << kindname(kind) << " seed " << seed;
    EXPECT_TRUE(countsmatch(2)) << kindname(kind) << " seed " << seed;
    if (kind == DataKind::allmonogamous) {
      EXPECT_EQ(recount().half, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SibshipCounts, ::testing::ValuesIn(kAllKinds), kindlabel);

// One sex without the selfing model: every offspring counts under both parents.
TEST(SibshipCounts, OneSexWithoutSelfing) {
  for (int seed = 1; seed <= 4; ++seed) {
    TestRng rng(static_cast<std::uint64_t>(seed) * 31u);
    const int n = 30 + 20 * seed;
    setuprun(DataKind::monoecious, n);
    variables.allowinbreeding = 0;
    ParentLabels p = randompedigree(DataKind::monoecious, n, rng);
    for (std::size_t i = 1; i < p.father.size(); ++i)
      if (p.father[i] == p.mother[i]) p.mother[i] += 1000;
    loadconfiguration(p);
    EXPECT_TRUE(countsmatch(1)) << seed;
    EXPECT_TRUE(countsmatch(2)) << seed;
  }
}

// Every parent monogamous with haploid offspring: each cluster is one family
// whose haploid and diploid members pair as full sibs only among themselves;
// the half-sib count stays 0 here, the haploid-diploid pairs of a mother
// included (the progress records count no half sibs under all-monogamy).
TEST(SibshipCounts, AllMonogamousWithHaploids) {
  for (int seed = 1; seed <= 3; ++seed) {
    TestRng rng(static_cast<std::uint64_t>(seed) * 53u);
    const int n = 40 * seed;
    setuprun(DataKind::allmonogamous, n);
    ParentLabels p = randompedigree(DataKind::allmonogamous, n, rng);
    for (std::size_t i = 1; i < p.ploidy.size(); ++i) p.ploidy[i] = rng.chance(0.3) ? 1 : 2;
    loadconfiguration(p);
    auto& v = variables;
    v.smplsizedh(1) =
        static_cast<std::int32_t>(std::count(v.offploid.storage().begin(), v.offploid.storage().end(), 1));
    v.smplsizedh(2) = n - v.smplsizedh(1);
    const Counts want = recount();
    EXPECT_GT(want.half, 0);
    for (int which = 1; which <= 2; ++which) {
      std::int32_t nfs = 0;
      std::array<std::int32_t, 2> pairs{-1, -1};
      findnumfsibship(vorpel::currentconfig(), nfs, pairs, v.crnumfamily, which);
      EXPECT_EQ(nfs, want.nfs) << seed;
      EXPECT_EQ(pairs[0], 0) << seed;
      EXPECT_EQ(pairs[1], want.full) << seed;
    }
  }
}

// Two diploid full sibs and a maternal half sib; more than twelve fathers over
// several clusters, where families keyed by rounded products could merge.
TEST(SibshipCounts, SmallCasesAndManyFathers) {
  setuprun(DataKind::polygamous, 3);
  ParentLabels p;
  p.father = {0, 1, 1, 2};
  p.mother = {0, 1, 1, 1};
  p.ploidy = {0, 2, 2, 2};
  loadconfiguration(p);
  auto& v = variables;
  std::int32_t nfs = 0;
  std::array<std::int32_t, 2> pairs{};
  for (int which = 1; which <= 2; ++which) {
    findnumfsibship(vorpel::currentconfig(), nfs, pairs, v.crnumfamily, which);
    EXPECT_EQ(nfs, 2);
    EXPECT_EQ(pairs[0], 2);
    EXPECT_EQ(pairs[1], 1);
  }

  // Thirteen fathers, each with a family with every one of three mothers of
  // its own cluster group.
  const int n = 13 * 3 * 2;
  setuprun(DataKind::polygamous, n);
  ParentLabels q;
  for (int f = 1; f <= 13; ++f)
    for (int m = 1; m <= 3; ++m)
      for (int k = 0; k < 2; ++k) {
        q.father.push_back(f);
        q.mother.push_back(100 * ((f - 1) / 4) + m);
        q.ploidy.push_back(2);
      }
  loadconfiguration(q);
  EXPECT_TRUE(countsmatch(1));
  EXPECT_TRUE(countsmatch(2));
}

}  // namespace
}  // namespace vorpel::testing
