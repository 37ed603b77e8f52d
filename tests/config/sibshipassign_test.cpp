// Candidate reconciliation of sibship moves: scripted draws on hand-made work
// tables give the documented entries and draw counts; seeded moves of every
// data kind from the move filler leave the scratch arrays clean and give at
// most one entry per offspring and sex.
#include <gtest/gtest.h>

#include <array>
#include <set>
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
using Row = std::array<int, 4>;  // father, mother, offspring, index list

// Offspring 1, 2 (father 1, mother 1), 3 (father 2, mother 1), 4 (father 2,
// mother 2), one cluster, three candidates per sex; father 2 carries candidate 2.
void fixture(DataKind kind = DataKind::polygamous, std::vector<int> ploidy = {2, 2, 2, 2}) {
  setuprun(kind, 4);
  ParentLabels p;
  p.father = {0, 1, 1, 2, 2};
  p.mother = {0, 1, 1, 1, 2};
  p.ploidy = {0};
  p.ploidy.insert(p.ploidy.end(), ploidy.begin(), ploidy.end());
  loadconfiguration(p);
  setupcandidates(3, 3);
  assigncandidate(2, 1, 2);
}

// A sibship move of offspring `mover` written as the search leaves the work
// tables: rows of indivloc2 with their index lists (3 moved, 2 further rows).
struct Result {
  int ok;
  std::int64_t draws;
};
Result sibmove(int mover, int hostkind, const std::vector<Row>& rows, std::vector<double> draws, int knownsibsex = 0) {
  auto& v = variables;
  auto& a = annealvariables;
  derivecandidates();
  a.movingtype = 1;
  a.moveindiv = mover;
  a.movefamily(1) = v.crindivloc(mover, 1);
  a.movefamily(2) = v.crindivloc(mover, 2);
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  for (const auto& [g, h, x, list] : rows) {
    const int r = ++a.numindiv(2);
    a.indivloc2(r, 1) = g;
    a.indivloc2(r, 2) = h;
    a.indivloc2(r, 3) = 0;
    a.indivloc2(r, 4) = x;
    a.indivlocidx(++a.numindivlocidx(list), list) = r;
    if (list == 3) {
      a.hostfamily(1) = g;
      a.hostfamily(2) = h;
    }
  }
  familybuild0(v.crindivloc(mover, 3), 1);
  FArray<std::int32_t, 1> groupsize, cndchange, localid;
  groupsize.allocate(4);
  groupsize(3) = v.smplsize;
  cndchange.allocate(3);
  localid.allocate(Bounds(0, 2));
  FreeLists f;
  startfreelists(f);
  ran2script(std::move(draws));
  ran2resetcount();
  std::int32_t ok = -1;
  parentageassign(groupsize, assignmentcounts(), hostkind, localid, cndchange, f.len, f.freecnd, knownsibsex,
                  f.numfreecnd, ok);
  const Result out{ok, ran2drawcount()};
  EXPECT_EQ(ran2scriptleft(), 0) << "scripted draws left over";
  ran2unscript();
  EXPECT_TRUE(scratchclean());
  return out;
}

// Offspring 1 joins father 2 (family of offspring 3) in its own cluster.
const std::vector<Row> kToFather2 = {{2, 1, 1, 3}, {1, 1, 2, 2}, {2, 1, 3, 2}, {2, 2, 4, 2}};
// Offspring 1 gets a new father (number 3).
const std::vector<Row> kToNewFather = {{3, 1, 1, 3}, {1, 1, 2, 2}};

struct SibCase {
  std::string name;
  int fathercandidate;  // candidate of father 1 (0 none)
  std::vector<Row> rows;
  std::vector<double> draws;
  std::vector<Entry> fathers;
};

TEST(SibshipAssign, ScriptedDecisionsOfAMovedIndividual) {
  const std::vector<SibCase> cases = {
      // Existing father with candidate 2; the mover has none: threshold 0.01.
      {"u = 0.01 keeps the parent's candidate", 0, kToFather2, {0.01}, {{1, 0, 2}}},
      {"u < 0.01 drops the parent's candidate", 0, kToFather2, {0.005}, {{3, 2, 0}, {4, 2, 0}}},
      // The mover carries candidate 1: threshold 0.11.
      {"u = 0.11 keeps the parent's candidate", 1, kToFather2, {0.11}, {{1, 1, 2}}},
      {"u < 0.11 drops it for all", 1, kToFather2, {0.1}, {{1, 1, 0}, {3, 2, 0}, {4, 2, 0}}},
      // A new father: a candidate only below u = 0.1.
      {"u = 0.1 gives no candidate", 0, kToNewFather, {0.1}, {}},
      {"a drawn free candidate", 0, kToNewFather, {0.05, 0.9}, {{1, 0, 3}}},
      {"an assigned candidate is refused", 0, kToNewFather, {0.05, 0.5}, {}},
      {"the mover loses its candidate", 1, kToNewFather, {0.1}, {{1, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture();
    if (c.fathercandidate > 0) assigncandidate(1, 1, c.fathercandidate);
    const Result r = sibmove(1, 1, c.rows, c.draws);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.draws, static_cast<std::int64_t>(c.draws.size()));
    EXPECT_EQ(entriesof(1), c.fathers);
    EXPECT_TRUE(entriesof(2).empty());
  }
}

TEST(SibshipAssign, NoAssignmentNoDraw) {
  fixture();
  assigncandidate(2, 1, 0);
  const Result r = sibmove(1, 1, kToNewFather, {});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.draws, 0);
  EXPECT_TRUE(entriesof(1).empty());
}

TEST(SibshipAssign, MonogamousOtherSexTakesOneDecisionForAll) {
  // Offspring 1 and 2 move to a new father; with monogamous mothers one
  // decision (one draw and one candidate draw) covers both.
  fixture();
  variables.monogamy(2) = 1;
  const Result r = sibmove(1, 1, {{3, 1, 1, 3}, {3, 1, 2, 3}}, {0.05, 0.9});
  EXPECT_EQ(r.draws, 2);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{1, 0, 3}, {2, 0, 3}}));
  // Without the limit each moved individual decides: the second takes the
  // candidate proposed for the first (the same new father), no more draws.
  fixture();
  const Result r2 = sibmove(1, 1, {{3, 1, 1, 3}, {3, 1, 2, 3}}, {0.05, 0.9});
  EXPECT_EQ(r2.draws, 2);
  EXPECT_EQ(entriesof(1), (std::vector<Entry>{{1, 0, 3}, {2, 0, 3}}));
}

TEST(SibshipAssign, HaploidMoversMakeNoFatherEntries) {
  fixture(DataKind::haplodiploid, {1, 1, 2, 2});
  const Result r = sibmove(1, 1, {{3, 1, 1, 3}, {3, 1, 2, 3}}, {});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.draws, 0);
  EXPECT_TRUE(entriesof(1).empty());
}

class SibshipSeeded : public ::testing::TestWithParam<DataKind> {};

TEST_P(SibshipSeeded, FilledMovesLeaveCleanScratchAndOneEntryPerOffspring) {
  const DataKind kind = GetParam();
  TestRng rng(29 + static_cast<int>(kind));
  int proposals = 0;
  for (int cfg = 0; cfg < 10; ++cfg) {
    randomcandidateconfiguration(kind, 40, rng);
    seedrandom(700 + cfg, 0);
    FreeLists f;
    startfreelists(f);
    for (int move = 0; move < 200; ++move) {
      MoveSpec proposal;
      if (!randommove(rng.uniform(1, 3), rng, proposal)) continue;
      const int ok = proposesibship(proposal, rng.uniform(0, 2), f);
      ASSERT_TRUE(scratchclean());
      if (ok != 1) continue;
      ++proposals;
      for (int s = 1; s <= 2; ++s) {
        std::set<int> seen;
        for (const auto& [x, oldc, newc] : entriesof(s)) {
          ASSERT_TRUE(seen.insert(x).second) << "offspring " << x << " has two entries of sex " << s;
          ASSERT_NE(oldc, newc);
          ASSERT_FALSE(s == 1 && variables.offploid(x) == 1) << "haploid " << x << " gets a father entry";
        }
      }
    }
  }
  EXPECT_GT(proposals, 100);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SibshipSeeded, ::testing::ValuesIn(kAllKinds), kindlabel);

}  // namespace
}  // namespace vorpel::testing
