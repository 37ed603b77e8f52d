// Candidate-parent proposal of a parentage move: scripted draws give the
// entries the rule gives and exact draw counts; seeded moves of every data kind,
// applied as the search applies them, keep the candidate tables consistent by
// recount.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

using Entry = ProposalEntry;

// Offspring 1, 2 (father 1, mother 1), 3 (father 2, mother 1), 4 (father 2,
// mother 2), one cluster; nc candidates per sex; father 1 carries candidate 1.
void smallfixture(int nc, DataKind kind = DataKind::polygamous, std::vector<int> ploidy = {2, 2, 2, 2}) {
  setuprun(kind, 4);
  ParentLabels p;
  const int f[] = {1, 1, 2, 2}, m[] = {1, 1, 1, 2};
  for (int i = 0; i < 4; ++i) {
    p.father.push_back(f[i]);
    p.mother.push_back(m[i]);
    p.ploidy.push_back(ploidy[static_cast<std::size_t>(i)]);
  }
  loadconfiguration(p);
  setupcandidates(nc, nc);
  assigncandidate(1, 1, 1);
  derivecandidates();
}

struct Outcome {
  int ok;
  std::int64_t draws;
};

Outcome propose(int mover, int s, FreeLists& f, std::vector<double> draws) {
  FArray<std::int32_t, 1> cndchange;
  ran2script(std::move(draws));
  ran2resetcount();
  const int ok = proposeparentage(mover, s, f, cndchange);
  const Outcome out{ok, ran2drawcount()};
  EXPECT_EQ(ran2scriptleft(), 0) << "scripted draws left over";
  ran2unscript();
  EXPECT_TRUE(scratchclean());
  return out;
}

struct ParentageCase {
  std::string name;
  int nc;
  std::function<void()> setup;
  std::vector<double> draws;
  int ok;
  std::vector<Entry> fathers;
};

TEST(ParentageAssign, ScriptedParentageMoves) {
  const auto nothing = [] {};
  const std::vector<ParentageCase> cases = {
      {"drop at u >= 0.99", 3, nothing, {0.99}, 1, {{1, 1, 0}, {2, 1, 0}}},
      {"keep drawing below 0.99", 3, nothing, {0.98, 0.6}, 1, {{1, 1, 3}, {2, 1, 3}}},
      {"uniform over the free list", 3, nothing, {0.5, 0.4}, 1, {{1, 1, 2}, {2, 1, 2}}},
      {"one free candidate, no draw", 3, [] { assigncandidate(2, 1, 2); }, {0.5}, 1, {{1, 1, 3}, {2, 1, 3}}},
      {"no free candidate", 2, [] { assigncandidate(2, 1, 2); }, {0.5}, 0, {}},
      {"a known parent in the family", 3, [] { setknownparent(2, 1, 1); }, {}, 0, {}},
      {"nine candidates: uniform", 9, nothing, {0.5, 0.0}, 1, {{1, 1, 2}, {2, 1, 2}}},
      {"ten candidates without a list", 10, nothing, {0.5}, 0, {}},
      // Five listed: the gate (weight 0) still opens below 0.0001; the slot draw picks 5.
      {"gate below 0.0001 uses the lists",
       10,
       [] {
         setbestlist(1, 1, {4, 5, 6, 7, 8}, {.2, .4, .6, .8}, 0.0f);
       },
       {0.5, 0.00009, 0.3},
       1,
       {{1, 1, 5}, {2, 1, 5}}},
      {"gate at 0.0001 falls back to uniform",
       10,
       [] {
         setbestlist(1, 1, {4, 5, 6, 7, 8}, {.2, .4, .6, .8}, 0.0f);
       },
       {0.5, 0.0001, 0.0},
       1,
       {{1, 1, 2}, {2, 1, 2}}},
      {"gate under the weight",
       10,
       [] {
         setbestlist(1, 1, {4, 5, 6, 7, 8}, {.2, .4, .6, .8}, 0.5f);
       },
       {0.5, 0.5, 0.9},
       1,
       {{1, 1, 8}, {2, 1, 8}}},
      // A single listed candidate needs no draw; one already assigned is refused.
      {"one listed candidate", 10, [] { setbestlist(1, 1, {6}, {}, 0.5f); }, {0.5}, 1, {{1, 1, 6}, {2, 1, 6}}},
      {"listed candidate not free",
       10,
       [] {
         assigncandidate(2, 1, 6);
         setbestlist(1, 1, {6}, {}, 0.5f);
       },
       {0.5, 0.0},
       1,
       {{1, 1, 2}, {2, 1, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smallfixture(c.nc);
    c.setup();
    derivecandidates();
    FreeLists f;
    startfreelists(f);
    const Outcome out = propose(1, 1, f, c.draws);
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.draws, static_cast<std::int64_t>(c.draws.size()));
    if (c.ok == 1) {
      EXPECT_EQ(entriesof(1), c.fathers);
      EXPECT_TRUE(entriesof(2).empty());
    }
  }
}

TEST(ParentageAssign, NoCandidatesTouchesNothing) {
  smallfixture(0);
  FreeLists f;
  startfreelists(f);
  annealvariables.numindivparentage(1) = 7;
  const Outcome out = propose(1, 1, f, {});
  EXPECT_EQ(out.ok, 1);
  EXPECT_EQ(out.draws, 0);
  EXPECT_EQ(annealvariables.numindivparentage(1), 7);
  EXPECT_FALSE(annealvariables.indivparentage.allocated());
}

TEST(ParentageAssign, FreeListsRebuiltWhenStaleAndReadWhenStored) {
  smallfixture(3);
  FreeLists f;
  startfreelists(f);
  EXPECT_EQ(propose(3, 1, f, {0.1}).ok, 1);  // father 2 without candidate: a free one
  EXPECT_EQ(f.freecnd(0, 1), 2);
  EXPECT_EQ(f.freecnd(1, 1), 2);
  EXPECT_EQ(f.freecnd(2, 1), 3);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{3, 0, 2}, {4, 0, 2}}));
  // A stored list is used as it stands (no rescan): one entry, no draw.
  f.freecnd(0, 1) = 1;
  f.freecnd(1, 1) = 3;
  EXPECT_EQ(propose(3, 1, f, {}).draws, 0);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{3, 0, 3}, {4, 0, 3}}));
}

TEST(ParentageAssign, MonoeciousSelfedMoverChangesBothRoles) {
  // Individual 1 selfs offspring 1 and 2 and mothers offspring 3 with father 2.
  setuprun(DataKind::monoecious, 3);
  ParentLabels p;
  p.father = {0, 1, 1, 2};
  p.mother = {0, 1, 1, 1};
  p.ploidy = {0, 2, 2, 2};
  loadconfiguration(p);
  setupcandidates(3, 3);
  assigncandidate(1, 1, 1);
  derivecandidates();
  FreeLists f;
  startfreelists(f);
  const Outcome out = propose(1, 1, f, {0.5, 0.9});
  EXPECT_EQ(out.ok, 1);
  EXPECT_EQ(out.draws, 2);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{1, 1, 3}, {2, 1, 3}}));
  EXPECT_EQ(entriesof(2), (std::vector<Entry>{{1, 1, 3}, {2, 1, 3}, {3, 1, 3}}));
  applyproposal(f);
  EXPECT_TRUE(candidatesconsistent(f));
}

TEST(ParentageAssign, HaploidSonsGetNoFatherCandidate) {
  smallfixture(3, DataKind::haplodiploid, {2, 1, 2, 2});
  FreeLists f;
  startfreelists(f);
  const Outcome out = propose(1, 1, f, {0.5, 0.9});
  EXPECT_EQ(out.ok, 1);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{1, 1, 3}}));
}

TEST(ParentageAssign, CandidatesOfOneSexOnly) {
  // Mothers' candidates only: a father's move finds no free candidate and
  // draws nothing; a mother's move draws uniformly over the mothers' list.
  smallfixture(3);
  assigncandidate(1, 1, 0);
  variables.numcandidate(1) = 0;
  derivecandidates();
  FreeLists f;
  startfreelists(f);
  EXPECT_EQ(f.numfreecnd(1), 0);
  Outcome out = propose(1, 1, f, {});
  EXPECT_EQ(out.ok, 0);
  EXPECT_EQ(out.draws, 0);
  out = propose(1, 2, f, {0.9});
  EXPECT_EQ(out.ok, 1);
  EXPECT_EQ(out.draws, 1);
  EXPECT_TRUE(entriesof(1).empty());
  EXPECT_EQ(entriesof(2), (std::vector<Entry>{{1, 0, 3}, {2, 0, 3}, {3, 0, 3}}));
  applyproposal(f);
  EXPECT_TRUE(candidatesconsistent(f));
}

TEST(ParentageAssign, ProposalTablesGrowAndNeverShrink) {
  // Clusters of 2 and 4 offspring.
  setuprun(DataKind::polygamous, 6);
  ParentLabels p;
  p.father = {0, 1, 1, 2, 2, 3, 3};
  p.mother = {0, 1, 1, 2, 2, 2, 2};
  p.ploidy = {0, 2, 2, 2, 2, 2, 2};
  loadconfiguration(p);
  setupcandidates(3, 3);
  FreeLists f;
  startfreelists(f);
  const auto& a = annealvariables;
  propose(1, 1, f, {0.5});
  EXPECT_EQ(a.indivparentage.size(1), 2);
  propose(3, 1, f, {0.5});
  EXPECT_EQ(a.indivparentage.size(1), 4);
  EXPECT_EQ(a.inferparentage.size(1), 4);
  propose(1, 1, f, {0.5});
  EXPECT_EQ(a.indivparentage.size(1), 4);
}

class ParentageSeeded : public ::testing::TestWithParam<DataKind> {};

TEST_P(ParentageSeeded, AppliedMovesKeepTheCandidateTables) {
  // 8 configurations of 40 offspring, 300 parentage moves each (the recount
  // after every accepted move keeps it at this size in the sanitizer build):
  // every accepted proposal is applied as the search applies it and the
  // tables are recounted.
  const DataKind kind = GetParam();
  TestRng rng(17 + static_cast<int>(kind));
  int accepted = 0;
  for (int cfg = 0; cfg < 8; ++cfg) {
    randomcandidateconfiguration(kind, 40, rng);
    seedrandom(500 + cfg, 0);
    FreeLists f;
    startfreelists(f);
    ASSERT_TRUE(candidatesconsistent(f));
    FArray<std::int32_t, 1> cndchange;
    for (int move = 0; move < 300; ++move) {
      const int x = rng.uniform(1, variables.smplsize);
      const int s = rng.uniform(1, 2);
      if (s == 1 && variables.offploid(x) == 1) continue;
      const int ok = proposeparentage(x, s, f, cndchange);
      ASSERT_TRUE(scratchclean());
      if (ok != 1) continue;
      ++accepted;
      applyproposal(f);
      ASSERT_TRUE(candidatesconsistent(f)) << "move " << move << " of configuration " << cfg;
    }
  }
  EXPECT_GT(accepted, 300);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParentageSeeded, ::testing::ValuesIn(kAllKinds), kindlabel);

}  // namespace
}  // namespace vorpel::testing
