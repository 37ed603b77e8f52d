// Candidate reconciliation of sibship moves: scripted draws on hand-made work
// tables give the entries the rule gives and draw counts; seeded moves of every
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
    // Index list 1 rows belong to the kept table indivloc1, the others to indivloc2.
    const int w = list == 1 ? 1 : 2;
    auto& t = *a.indivloc12(w);
    const int r = ++a.numindiv(w);
    t(r, 1) = g;
    t(r, 2) = h;
    t(r, 3) = 0;
    t(r, 4) = x;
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
  groupsize(4) = hostkind == 2 ? v.smplsize : 0;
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

// Two clusters for moves to another cluster: offspring 1, 2 (father 1,
// mother 1) and 3, 4 (father 2, mother 2), with the given ploidies and
// candidates for fathers and mothers.
void twoclusters(DataKind kind, std::vector<int> ploidy, int nc1, int nc2) {
  setuprun(kind, static_cast<int>(ploidy.size()));
  ParentLabels p;
  const int f[] = {1, 1, 2, 2, 1}, m[] = {1, 1, 2, 2, 1};
  for (std::size_t i = 0; i < ploidy.size(); ++i) {
    p.father.push_back(f[i]);
    p.mother.push_back(m[i]);
    p.ploidy.push_back(ploidy[i]);
  }
  loadconfiguration(p);
  setupcandidates(nc1, nc2);
}

// The diploid offspring 1 joins the host father 2, whose offspring 3 and 4
// in the host cluster are haploid; offspring 2 (haploid) and, in the third
// case, the diploid offspring 5 stay with father 1.
struct CarryCase {
  std::string name;
  bool diploidleft;  // offspring 5 stays behind with candidate X
  std::vector<double> draws;
  std::vector<Entry> fathers;
};

TEST(SibshipAssign, HaplodiploidCandidateGoesWithTheMoverToAHaploidHostFather) {
  // Candidates only for fathers: the mother pass is skipped without a draw.
  // Draws: the decision against 0.11 (0.5 keeps the host father's none),
  // then the carry draw against 0.5.
  const std::vector<CarryCase> cases = {
      // u <= 0.5: candidate 2 goes with the mover (its row gets no entry; the
      // entries of the haploid host sons are dropped by the haploid screen).
      {"carried at u = 0.5", false, {0.5, 0.5}, {}},
      {"not carried above 0.5", false, {0.5, 0.51}, {{1, 2, 0}}},
      // A diploid offspring of the old father keeps X: no carry, no draw.
      {"a diploid left with the candidate", true, {0.5}, {{1, 2, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> ploidy = {2, 1, 1, 1};
    if (c.diploidleft) ploidy.push_back(2);
    twoclusters(DataKind::haplodiploid, ploidy, 3, 0);
    assigncandidate(1, 1, 2);
    std::vector<Row> rows = {{2, 2, 1, 3}, {2, 2, 3, 2}, {2, 2, 4, 2}, {1, 1, 2, 1}};
    if (c.diploidleft) rows.push_back({1, 1, 5, 1});
    const Result r = sibmove(1, 2, rows, c.draws);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.draws, static_cast<std::int64_t>(c.draws.size()));
    EXPECT_EQ(entriesof(1), c.fathers);
    EXPECT_TRUE(entriesof(2).empty());
  }
}

// Father 2 has the diploid offspring 3 (mother 2) and 5 (mother 3), both with
// candidate 2, and the haploid son 4 (mother 2); father 3 has offspring 6
// (mother 2). The diploid offspring 1 (father 1, mother 1, with its haploid
// brother 2) moves to mother 2 in that cluster.
struct HaploidSonCase {
  std::string name;
  std::vector<Row> rows;
  std::vector<double> draws;
  std::vector<Entry> fathers;
};

// Offspring 1 joins the host father 3 and its brother goes with it to father
// 2, who already groups mother 2's sons; the move's tables hold the host
// families, not father 2's family with mother 3.
const std::vector<Row> kWithBrother = {{2, 2, 2, 3}, {3, 2, 1, 3}, {2, 2, 3, 2}, {2, 2, 4, 2}, {3, 2, 6, 2}};
// Offspring 1 alone joins father 2, whose rows start with the haploid son 4.
const std::vector<Row> kToFatherOfASon = {{2, 2, 1, 3}, {2, 2, 4, 2}, {2, 2, 3, 2},
                                          {2, 3, 5, 2}, {3, 2, 6, 2}, {1, 1, 2, 1}};

TEST(SibshipAssign, HaploidSonsDecideNoFatherCandidate) {
  // A haploid son makes no decision and takes no draw (a drop of father 2's
  // candidate decided by him would reach offspring 3 but not offspring 5),
  // and a father's registered candidate is that of his diploid offspring.
  const std::vector<HaploidSonCase> cases = {
      // u < 0.01, then candidate ⌊1 + 0.9·3⌋ = 3 (free) for father 3's offspring.
      {"a drawn candidate for the host father", kWithBrother, {0.005, 0.9}, {{1, 0, 3}, {6, 0, 3}}},
      {"the host father's none kept", kWithBrother, {0.5}, {}},
      {"the host father's candidate from his diploid offspring", kToFatherOfASon, {0.5}, {{1, 0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setuprun(DataKind::haplodiploid, 6);
    ParentLabels p;
    p.father = {0, 1, 1, 2, 2, 2, 3};
    p.mother = {0, 1, 1, 2, 2, 3, 2};
    p.ploidy = {0, 2, 1, 2, 1, 2, 2};
    loadconfiguration(p);
    setupcandidates(3, 0);
    assigncandidate(2, 1, 2);
    const Result r = sibmove(1, 2, c.rows, c.draws);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.draws, static_cast<std::int64_t>(c.draws.size()));
    EXPECT_EQ(entriesof(1), c.fathers);
    EXPECT_TRUE(entriesof(2).empty());
  }
}

TEST(SibshipAssign, KnownParentsTravelAndSettleTheirParents) {
  // Offspring 1 has the known father 1 (its own assignment is empty, the
  // search hands the known parent to its sib 2); it joins father 2 in the
  // other cluster. Draws: father 2's registered candidate kept (0.5 >= 0.01),
  // the host mother's none kept (0.5).
  for (const bool hostknown : {false, true}) {
    SCOPED_TRACE(hostknown ? "the host father has another known parent" : "host father with a candidate");
    twoclusters(DataKind::polygamous, {2, 2, 2, 2}, 3, 3);
    assigncandidate(1, 1, 1);
    variables.inferparent(1, 1) = 0;
    setknownparent(1, 1, 1);
    assigncandidate(2, 1, hostknown ? 3 : 2);
    if (hostknown) {
      variables.inferparent(3, 1) = 0;
      setknownparent(3, 1, 3);
    }
    const Result r = sibmove(1, 2, {{2, 2, 1, 3}, {2, 2, 3, 2}, {2, 2, 4, 2}, {1, 1, 2, 1}}, {0.5, 0.5});
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.draws, 2);
    // The known parent leaves offspring 2 and settles father 2: his
    // offspring take candidate 1; offspring 1 itself needs no entry. With
    // a second known parent under father 2 the mover's (list 3, met first)
    // decides, and offspring 3's entry makes the validity check refuse.
    if (!hostknown)
      EXPECT_EQ(entriesof(1), (std::vector<Entry>{{2, 1, 0}, {3, 2, 1}, {4, 2, 1}}));
    else
      EXPECT_EQ(entriesof(1), (std::vector<Entry>{{2, 1, 0}, {3, 0, 1}, {4, 3, 1}}));
    EXPECT_TRUE(entriesof(2).empty());
  }
}

// Monoecious cluster of individuals 1 to 4: offspring 1, 2 of (1, 2),
// offspring 3 of (3, 2), offspring 4 of (3, 4); individual 3 carries
// candidate 2 (as father of 3 and 4), individual 2 candidate 3 (as mother of
// 1, 2, 3); nc candidates.
void monofixture(int nc) {
  setuprun(DataKind::monoecious, 4);
  ParentLabels p;
  p.father = {0, 1, 1, 3, 3};
  p.mother = {0, 2, 2, 2, 4};
  p.ploidy = {0, 2, 2, 2, 2};
  loadconfiguration(p);
  setupcandidates(nc, nc);
  assigncandidate(3, 1, 2);
  assigncandidate(2, 1, 3);
}

struct MonoSibCase {
  std::string name;
  int nc;
  std::vector<Row> rows;
  std::vector<double> draws;
  std::vector<Entry> role1, role2;
};

TEST(SibshipAssign, MonoeciousPassWithoutChangeDraws) {
  const std::vector<MonoSibCase> cases = {
      // Father 3 is registered from list 2 with candidate 2: no draw.
      {"registered candidate", 3, {{3, 2, 1, 3}, {1, 2, 2, 2}, {3, 2, 3, 2}, {3, 4, 4, 2}}, {}, {{1, 0, 2}}, {}},
      // Offspring 1 becomes selfed by its mother 2: its father takes its
      // current candidate of the other role, 3.
      {"selfed by its mother", 3, {{2, 2, 1, 3}, {1, 2, 2, 2}, {3, 2, 3, 2}}, {}, {{1, 0, 3}}, {}},
      // Father 3 unregistered: the later mover 3, which keeps father 3, gives
      // its candidate. The new mother 5 keeps none (0.5 >= 0.1), so both
      // movers of mother 2 lose candidate 3.
      {"a later mover's candidate",
       3,
       {{3, 5, 1, 3}, {3, 5, 3, 3}, {1, 2, 2, 2}},
       {0.5},
       {{1, 0, 2}},
       {{1, 3, 0}, {3, 3, 0}}},
      // A new selfer 5 for offspring 1: candidate 1 drawn in role 1 (0.05,
      // 0.1), candidate 4 in role 2 (0.05, 0.9); the rounding draw adopts the
      // role-1 value (0.7) or imposes 4 on the role-1 entry (0.3).
      {"selfer adopts role 1", 4, {{5, 5, 1, 3}, {1, 2, 2, 2}}, {0.05, 0.1, 0.05, 0.9, 0.7}, {{1, 0, 1}}, {{1, 3, 1}}},
      {"selfer imposes role 2", 4, {{5, 5, 1, 3}, {1, 2, 2, 2}}, {0.05, 0.1, 0.05, 0.9, 0.3}, {{1, 0, 4}}, {{1, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monofixture(c.nc);
    const Result r = sibmove(1, 1, c.rows, c.draws);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.draws, static_cast<std::int64_t>(c.draws.size()));
    EXPECT_EQ(entriesof(1), c.role1);
    EXPECT_EQ(entriesof(2), c.role2);
  }
}

TEST(SibshipAssign, MonoeciousKnownParentLeavesBothRoles) {
  // Individual 1 is offspring 1's known father (candidate 1) and offspring
  // 2's mother, who carries candidate 1 for it. Offspring 1 leaves for a new
  // pair (4, 5): the known parent leaves individual 1 in both roles, so the
  // kept offspring 2 loses candidate 1 as a mother's. Draws: the new father
  // and the new mother keep none (0.5, 0.5).
  setuprun(DataKind::monoecious, 2);
  ParentLabels p;
  p.father = {0, 1, 3};
  p.mother = {0, 2, 1};
  p.ploidy = {0, 2, 2};
  loadconfiguration(p);
  setupcandidates(3, 3);
  variables.inferparent(2, 2) = 1;
  setknownparent(1, 1, 1);
  const Result r = sibmove(1, 3, {{4, 5, 1, 3}, {3, 1, 2, 1}}, {0.5, 0.5});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.draws, 2);
  EXPECT_TRUE(entriesof(1).empty());
  EXPECT_EQ(entriesof(2), (std::vector<Entry>{{2, 1, 0}}));
}

TEST(SibshipAssign, CandidatesOfOneSexOnly) {
  // Mothers' candidates only: the father pass is skipped without a draw; a
  // new mother gets a drawn candidate (0.05 < 0.1, then ⌊1 + 0.9·3⌋ = 3).
  fixture();
  variables.numcandidate(1) = 0;
  assigncandidate(2, 1, 0);
  assigncandidate(1, 2, 1);
  const Result r = sibmove(1, 1, {{3, 3, 1, 3}, {1, 1, 2, 2}}, {0.05, 0.9});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.draws, 2);
  EXPECT_TRUE(entriesof(1).empty());
  EXPECT_EQ(entriesof(2), (std::vector<Entry>{{1, 1, 3}}));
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
