// Cluster tables against a fresh rebuild from the configuration by
// definition, over random configurations of every data kind and long random
// sequences of the search's bookkeeping after accepted moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"

namespace vorpel::testing {
namespace {

class ClusterSequence : public ::testing::TestWithParam<std::tuple<DataKind, Method>> {};

TEST_P(ClusterSequence, EveryUpdateMatchesAFreshRebuild) {
  const auto [kind, method] = GetParam();
  for (int seed = 1; seed <= 3; ++seed) {
    TestRng rng(static_cast<std::uint64_t>(seed) * 7919u + static_cast<std::uint64_t>(kind));
    const int n = 40 + 30 * seed;
    setuprun(kind, n);
    loadconfiguration(randompedigree(kind, n, rng));
    ASSERT_TRUE(clustertablesmatch()) << kindname(kind) << " seed " << seed << " after loading";
    for (int step = 1; step <= 250; ++step) {
      applychanges(randomchanges(rng), method, rng);
      ASSERT_TRUE(clustertablesmatch()) << kindname(kind) << " seed " << seed << " step " << step;
    }
  }
  // The sequences met two deletions whose second slot was the highest used one.
  EXPECT_GT(secondslothighest(), 0);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ClusterSequence,
                         ::testing::Combine(::testing::ValuesIn(kAllKinds),
                                            ::testing::Values(Method::fulllikelihood, Method::pairwise)),
                         [](const auto& param) {
                           return std::string(kindname(std::get<0>(param.param))) +
                                  (std::get<1>(param.param) == Method::fulllikelihood ? "_full" : "_pair");
                         });

TEST(ClusterTables, SimulatedPedigreesOfEveryKind) {
  for (const DataKind kind : kAllKinds) {
    const ParentLabels p = simulatedpedigree(kind, 25, 3.0, 11);
    setuprun(kind, static_cast<int>(p.father.size()) - 1);
    loadconfiguration(p);
    EXPECT_TRUE(clustertablesmatch()) << kindname(kind);
  }
}

// Labels of a small configuration, offspring 1..n in order.
ParentLabels labels(std::vector<std::pair<int, int>> parents) {
  ParentLabels p;
  for (const auto& [g, h] : parents) {
    p.father.push_back(g);
    p.mother.push_back(h);
    p.ploidy.push_back(2);
  }
  return p;
}

std::vector<int> list(const FArray<std::int32_t, 1>& a) {
  std::vector<int> out;
  for (std::int64_t i = 1; i <= a.size(1); ++i) out.push_back(a(i));
  return out;
}
std::vector<int> list(const FArray<std::int16_t, 1>& a) {
  std::vector<int> out;
  for (std::int64_t i = 1; i <= a.size(1); ++i) out.push_back(a(i));
  return out;
}

// Small configurations whose slot tables are known by hand.
TEST(ClusterTables, HandCheckedSlots) {
  auto& v = variables;
  // Offspring 1: alone; 2, 3, 4: one father, three mothers, one offspring each.
  setuprun(DataKind::polygamous, 4);
  loadconfiguration(labels({{1, 1}, {2, 2}, {2, 3}, {2, 4}}));
  const int k1 = v.indivclusterindex(1), k2 = v.indivclusterindex(2);
  EXPECT_EQ(v.indivcluster2(k1).size(1), 0);
  EXPECT_EQ(list(v.indivclustern(k1)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list(v.indivclusterm(k1)), (std::vector<int>{1, 1}));
  EXPECT_EQ(v.indivclusterf(k1)(1, 1), 1);
  EXPECT_EQ(v.indivclusterf(k1)(1, 2), 1);
  EXPECT_EQ(list(v.indivclustern(k2)), (std::vector<int>{0, 3, 4, 5, 6}));
  EXPECT_EQ(list(v.indivclusterm(k2)), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  for (int x = 2; x <= 4; ++x) {
    EXPECT_EQ(annealvariables.indivclusterid(x, 1), 1);
    EXPECT_EQ(annealvariables.indivclusterid(x, 2), x - 1);
    EXPECT_EQ(annealvariables.indivclusterid(x, 3), x - 1);
  }

  // One sex: parent 1 selfs offspring 1 and is the mother of offspring 2 by father 2.
  setuprun(DataKind::monoecious, 2);
  loadconfiguration(labels({{1, 1}, {2, 1}}));
  const int k = v.indivclusterindex(1);
  // Local fathers: 1 (parent 1), 2 (parent 2); local mother 1 (parent 1).
  EXPECT_EQ(list(v.indivclusterj(k)), (std::vector<int>{1, 0, 1}));

  // All parents monogamous: a slot holds its member list only.
  setuprun(DataKind::allmonogamous, 3);
  loadconfiguration(labels({{1, 1}, {2, 2}, {1, 1}}));
  EXPECT_FALSE(v.indivcluster1.allocated());
  EXPECT_EQ(list(v.indivcluster(v.indivclusterindex(1))), (std::vector<int>{1, 3}));
  EXPECT_TRUE(clustertablesmatch());
}

// Deleting the highest used slot only frees it; deleting slot 2 of four moves
// slot 4 into slot 2; a slot is found by the cluster of its first member.
TEST(ClusterTables, DeletionMovesTheHighestSlot) {
  auto& v = variables;
  setuprun(DataKind::polygamous, 4);
  loadconfiguration(labels({{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  replacecluster(4, 4);
  EXPECT_EQ(v.indivclusteridx(4), -1);
  EXPECT_FALSE(v.indivcluster(4).allocated());
  EXPECT_EQ(v.indivclusteridx(3), 3);

  loadconfiguration(labels({{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  replacecluster(2, 0);
  EXPECT_EQ(v.indivclusteridx(2), 4);
  EXPECT_EQ(list(v.indivcluster(2)), (std::vector<int>{4}));
  EXPECT_EQ(v.indivclusteridx(4), -1);
  EXPECT_FALSE(v.indivcluster(4).allocated());
  EXPECT_FALSE(v.indivclustern(4).allocated());
  // The second deletion in the same update finds cluster 4 in slot 2.
  replacecluster(4, 0);
  EXPECT_EQ(v.indivclusteridx(2), 3);
  EXPECT_EQ(v.indivclusteridx(3), -1);
}

// A new run's setinitcluster frees the slots an earlier run used above its clusters.
TEST(ClusterTables, InitialSlotsFreeWhatAnEarlierRunUsed) {
  setuprun(DataKind::polygamous, 6);
  loadconfiguration(labels({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}));
  loadconfiguration(labels({{1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {2, 6}}));
  EXPECT_TRUE(clustertablesmatch());
}

// The size entries addcluster receives may be wrong (a standing identical
// proposal exchanges rows 1/2 and 5/6 of the host cluster): the slot is the
// same as with the true entries and nothing is written past a table.
TEST(ClusterTables, WrongSizeEntriesNeverOverrunTheTables) {
  auto& v = variables;
  auto& a = annealvariables;
  setuprun(DataKind::polygamous, 8);
  // Father 1 with mothers 1, 2, 3, 4; father 2 with mother 1.
  loadconfiguration(labels({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 2}, {2, 1}, {2, 1}, {1, 4}}));
  ASSERT_EQ(v.crnumfamily(3), 1);
  struct Tables {
    std::vector<int> n, m, reps;
  };
  const Tables before{list(v.indivclustern(1)), list(v.indivclusterm(1)), list(v.indivcluster1(1))};
  for (const auto& sizes :
       std::vector<std::array<std::int32_t, 6>>{{4, 2, 2, 5, 1, 4}, {2, 4, 2, 5, 1, 1}, {1, 1, 1, 1, 1, 1}}) {
    replacecluster(1, 1);
    for (int i = 1; i <= 8; ++i) {
      for (int col = 1; col <= 3; ++col) a.indivloc2(i, col) = v.crindivloc(i, col);
      a.indivloc2(i, 4) = i;
    }
    v.indivlocprt = view(a.indivloc2);
    FArray<std::int32_t, 1> entries = farray_of<std::int32_t, 1>(6);
    for (int e = 1; e <= 6; ++e) entries(e) = sizes[static_cast<std::size_t>(e - 1)];
    addcluster(view(a.indivloc2), 1, view(std::as_const(entries)), 8, 8, view(std::as_const(v.number1tgt)), 1);
    EXPECT_EQ(list(v.indivclustern(1)), before.n);
    EXPECT_EQ(list(v.indivclusterm(1)), before.m);
    EXPECT_EQ(list(v.indivcluster1(1)), before.reps);
  }
  EXPECT_TRUE(clustertablesmatch());
}

// A slot is built from the rows it is handed, whatever the record's row view
// shows: the view is pointed at a decoy whose rows give each offspring the
// parents of another, so a builder that read it would number the slot's
// parents and families differently.
TEST(ClusterTables, SlotsReadTheRowsTheyAreGiven) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::vector<std::pair<DataKind, ParentLabels>> cases = {
      {DataKind::polygamous, labels({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 2}, {2, 1}, {2, 1}, {1, 4}})},
      {DataKind::monoecious, labels({{1, 2}, {1, 2}, {2, 3}, {3, 3}, {1, 3}, {2, 4}, {4, 1}, {1, 2}})},
  };
  for (const auto& [kind, parents] : cases) {
    SCOPED_TRACE(kindname(kind));
    setuprun(kind, 8);
    loadconfiguration(parents);
    ASSERT_EQ(v.crnumfamily(3), 1);
    FArray<std::int32_t, 2> rows{"given rows"};
    rows.allocate(8, 4);
    for (int i = 1; i <= 8; ++i) {
      for (int col = 1; col <= 3; ++col) {
        rows(i, col) = v.crindivloc(i, col);
        a.indivloc2(i, col) = v.crindivloc(9 - i, col);
      }
      rows(i, 4) = i;
      a.indivloc2(i, 4) = i;
    }
    v.indivlocprt = view(a.indivloc2);
    replacecluster(1, 1);
    addcluster(view(rows), 1, column(std::as_const(a.clustersize), 1, 6), 8, 8, view(std::as_const(v.number1tgt)), 1);
    setindivclusterindex();
    a.lastfamilyid.fill(0);
    EXPECT_TRUE(clustertablesmatch());
  }
}

}  // namespace
}  // namespace vorpel::testing
