// Thousands of random proposals (not applied) on random configurations of
// every data kind, with and without known sibships: after the completion of
// the work arrays, the two arrays hold every offspring of the clusters the
// move touches once, list 3 holds the mover with its proposed parents, and
// the configuration, the known labels (after resetknownsib) and the shared
// scratch arrays are as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "proposalfixture.hpp"
#include "tests/config/driver.hpp"

namespace vorpel {
namespace {

using testing::DataKind;

class RandomProposals : public ::testing::TestWithParam<DataKind> {};

TEST_P(RandomProposals, WorkArraysCoverTheTouchedClusters) {
  const DataKind kind = GetParam();
  testing::TestRng rng(7 + static_cast<int>(kind));
  int proposals = 0;
  for (int rep = 0; rep < 8; ++rep) {
    const int n = 12 + rng.uniform(0, 30);
    testing::setuprun(kind, n);
    testing::loadconfiguration(testing::randompedigree(kind, n, rng));
    testing::proposalrecords(rep % 2 == 1);
    auto& v = variables;
    auto& a = annealvariables;
    const auto config = v.crindivloc.storage();
    const auto labels = v.knownsibship.storage();
    ChainState st = testing::chainfor();
    for (int k = 0; k < 300; ++k, ++proposals) {
      Attempt at;
      ASSERT_TRUE(proposemove(st, at));
      ASSERT_EQ(a.movingtype, 1);
      const int mover = a.moveindiv;
      // Completion, as the scoring stage does it.
      if (at.clusterrest >= 1) {
        v.indivlocprt = view(at.clusterrest == 1 ? a.indivloc1 : a.indivloc2);
        addclustermember2(at.clusterrest, a.numindiv);
      }
      if (at.drivesex == 0 || at.groupmovesex >= 1) {
        FArray<std::int32_t, 1> rec = farray_of<std::int32_t, 1>(4);
        for (int j = 0; j <= 3; ++j) rec(j + 1) = at.moverlocal(j);
        addclustermember(rec, at.newmating, at.nmovers, a.numindiv);
      }
      std::multiset<int> seen;
      for (int w = 1; w <= 2; ++w)
        for (int r = 1; r <= a.numindiv(w); ++r) seen.insert((w == 1 ? a.indivloc1 : a.indivloc2)(r, 4));
      std::multiset<int> expected;
      for (int i = 1; i <= n; ++i)
        if (v.crindivloc(i, 3) == at.movercluster || (at.hostkind == 2 && v.crindivloc(i, 3) == a.hostfamily(3)))
          expected.insert(i);
      ASSERT_EQ(seen, expected) << "proposal " << k << " rep " << rep << " hostkind " << at.hostkind;
      // List 3: the mover with the proposed parents (a new parent above the count).
      bool moverlisted = false;
      for (int j = 1; j <= a.numindivlocidx(3); ++j) {
        const int r = a.indivlocidx(j, 3);
        if (a.indivloc2(r, 4) != mover) continue;
        moverlisted = true;
        if (!(v.numsex == 2 && v.smplsizedh(1) > 0)) {
          EXPECT_EQ(a.indivloc2(r, 1), a.hostfamily(1));
        }
      }
      EXPECT_TRUE(moverlisted) << k;
      EXPECT_TRUE(a.hostfamily(1) >= 1 && a.hostfamily(2) >= 1);
      if (st.groupflag >= 1) resetknownsib(st.groupflag);
      ASSERT_EQ(v.crindivloc.storage(), config);
      ASSERT_EQ(v.knownsibship.storage(), labels);
      for (const auto* q : {&a.selectedprntidxq1, &a.selectedprntidxq3})
        ASSERT_TRUE(std::all_of(q->storage().begin(), q->storage().end(), [](auto x) { return x == 0; }));
    }
  }
  EXPECT_EQ(proposals, 2400);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RandomProposals, ::testing::ValuesIn(testing::kAllKinds),
                         [](const auto& p) { return std::string(testing::kindname(p.param)); });

}  // namespace
}  // namespace vorpel
