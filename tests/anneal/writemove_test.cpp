// The numbering of a configuration after an accepted offspring move, on
// small hand-worked moves: new parents, splits, vacated fathers, mothers and
// clusters, the highest monoecious parent taking a vacated number, the one
// numbering of two monogamous sexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/scorework.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/ewensprior.hpp"
#include "prep/pairmatrix.hpp"
#include "tests/anneal/chaincheck.hpp"
#include "tests/anneal/chainfixture.hpp"
#include "tests/anneal/unsoundmove.hpp"
#include "tests/testutil.hpp"

namespace vorpel {
namespace {

using Triple = std::array<int, 3>;  // father, mother, cluster

struct NumberingCase {
  const char* name;
  int numsex;
  bool onenumbering;
  std::vector<Triple> before;                    // offspring 1..n
  std::array<int, 3> count;                      // fathers, mothers, highest cluster number given to a row
  std::vector<std::array<int, 4>> rows2, rows1;  // father, mother, cluster, offspring
  std::vector<std::int32_t> moved;               // positions in rows2, from 1
  std::vector<Triple> after;
  std::array<int, 3> countafter;
  std::vector<int> clustermap;  // 1..count(3)
};

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

// Rows of a work array from (father, mother, cluster, offspring) quadruples.
void rowsof(FArray<MoveNumbering::Row, 1>& rows, const std::vector<std::array<int, 4>>& from) {
  rows.allocate(static_cast<int>(from.size()));
  for (std::size_t k = 0; k < from.size(); ++k) rows(k + 1) = {from[k][0], from[k][1], from[k][2], from[k][3]};
}

TEST_P(Numbering, MatchesTheHandWorkedMove) {
  const auto& c = GetParam();
  MoveNumbering m;
  m.numsex = c.numsex;
  m.onenumbering = c.onenumbering;
  m.col.allocate(static_cast<int>(c.before.size()), 3);
  for (std::size_t i = 0; i < c.before.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) m.col(i + 1, k + 1) = c.before[i][k];
  for (std::size_t k = 0; k < 3; ++k) m.count(k + 1) = c.count[k];
  rowsof(m.rows2, c.rows2);
  rowsof(m.rows1, c.rows1);
  m.moved = c.moved;
  FArray<std::int32_t, 1> map;
  ASSERT_TRUE(renumbermove(m, map));
  for (std::size_t i = 0; i < c.after.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(m.col(i + 1, k + 1), c.after[i][k]) << "offspring " << i + 1 << " column " << k + 1;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(m.count(k + 1), c.countafter[k]) << "count " << k + 1;
  EXPECT_EQ(std::vector<int>(map.storage().begin(), map.storage().end()), c.clustermap);
}

const NumberingCase kNumbering[] = {
    // The only member of cluster 2 joins the family of cluster 3: father,
    // mother and cluster 2 are vacated and the numbers above move down.
    {"lonemoverjoinsanothercluster",
     2,
     false,
     {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {3, 3, 3}},
     {3, 3, 3},
     {{3, 3, 3, 2}, {3, 3, 3, 3}, {3, 3, 3, 4}},
     {},
     {1},
     {{1, 1, 1}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
     {2, 2, 2},
     {1, 0, 2}},
    // Two offspring of father 1 join cluster 2; the half-sibs they leave
    // behind fall apart: the second part takes the number after the count.
    {"splitbehind",
     2,
     false,
     {{1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {3, 1, 1}, {4, 3, 2}},
     {4, 3, 3},
     {{4, 3, 2, 1}, {4, 3, 2, 2}, {4, 3, 2, 5}},
     {{2, 2, 1, 3}, {3, 1, 3, 4}},
     {1, 2},
     {{3, 3, 2}, {3, 3, 2}, {1, 2, 1}, {2, 1, 3}, {3, 3, 2}},
     {3, 3, 3},
     {1, 2, 3}},
    // A new family in a new cluster: the proposal's parent numbers become the
    // next numbers after the counts.
    {"newfamily",
     2,
     false,
     {{1, 1, 1}, {1, 1, 1}},
     {1, 1, 2},
     {{7, 9, 2, 2}},
     {{1, 1, 1, 1}},
     {1},
     {{1, 1, 1}, {2, 2, 2}},
     {2, 2, 2},
     {1, 2}},
    // Monoecious: the mover leaves parents 1 and 2; the parents of the highest
    // numbers take the vacated ones, the selfed parent 3 keeps its number.
    {"monoecioushighesttakesvacated",
     1,
     false,
     {{1, 2, 1}, {3, 3, 2}, {4, 5, 3}, {4, 5, 3}},
     {5, 5, 3},
     {{4, 5, 3, 1}, {4, 5, 3, 3}, {4, 5, 3, 4}},
     {},
     {1},
     {{2, 1, 2}, {3, 3, 1}, {2, 1, 2}, {2, 1, 2}},
     {3, 3, 2},
     {0, 1, 2}},
    // Monoecious new parents are numbered in the order met, father column
    // first; the vacated mother number then goes to the highest parent.
    {"monoeciousnewparentsinordermet",
     1,
     false,
     {{1, 1, 1}, {1, 2, 1}},
     {2, 2, 2},
     {{4, 3, 2, 2}},
     {{1, 1, 1, 1}},
     {1},
     {{1, 1, 1}, {3, 2, 2}},
     {3, 3, 2},
     {1, 2}},
    // Both sexes monogamous: father, mother and cluster are one numbering.
    {"onenumbering",
     2,
     true,
     {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
     {3, 3, 3},
     {{3, 3, 3, 1}, {3, 3, 3, 3}},
     {},
     {1},
     {{2, 2, 2}, {1, 1, 1}, {2, 2, 2}},
     {2, 2, 2},
     {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Moves, Numbering, ::testing::ValuesIn(kNumbering),
                         [](const auto& p) { return std::string(p.param.name); });

// A monoecious numbering that does not start at 1 (here the parents 2 and 3
// of a move that lists no mover, so nothing closes the gap) is refused.
TEST(NumberingCheck, MonoeciousNumberingWithoutParentOneIsRefused) {
  MoveNumbering m;
  m.numsex = 1;
  m.col.allocate(2, 3);
  for (int i = 1; i <= 2; ++i) m.col(i, 1) = 2, m.col(i, 2) = 3, m.col(i, 3) = 1;
  m.count(1) = m.count(2) = 3;
  m.count(3) = 1;
  rowsof(m.rows2, {{2, 3, 1, 1}, {2, 3, 1, 2}});
  FArray<std::int32_t, 1> map;
  EXPECT_FALSE(renumbermove(m, map));
}

// The same refusal met while an accepted move is written stops the run
// through the error stop: the error file and a non-zero stop code.
TEST(NumberingCheck, UnsoundNumberingOfAWrittenMoveStopsTheRun) {
  const testing::TempDir dir;
  EXPECT_EQ(testing::errorfileof(testing::writeunsoundmove), testing::kUnsoundMoveMessage);
}

// Chains of real moves on mating systems and species the numbering treats
// apart: after every accepted move the bookkeeping equals its recounts; a
// rejection leaves the configuration and the candidates bit-identical.
struct SetupCase {
  const char* name;
  int numsex;
  int haplodiploid;
  std::array<int, 2> maxmatings;  // 0: no limit
  int selfing;                    // allowinbreeding of a monoecious species
  int method;                     // 0 pair score, 1 full likelihood, 2 full likelihood with the pair screen
  std::uint32_t seed;
  // Known sibships: 1 the true paternal and maternal sibships of the first
  // offspring, 2 one maternal sibship of every offspring (the whole sample).
  int known = 0;
  bool candidates = false;  // the true parents are candidates
};

// The chain fixture's sample drawn for the set-up; the mating limits and the
// selfing switch are in place before the start-up stages, as the reader leaves them.
void preparesetup(const SetupCase& c) {
  using namespace testing;
  std::mt19937 rng(c.seed);
  auto rows = randomtree(rng, 3, 3);
  SimOptions o;
  o.haplodiploid = c.haplodiploid;
  o.candidates = c.candidates;
  const Data d = simulate(rng, rows, 2, chainloci(), o, c.numsex);
  loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = 1;
  for (int l = 1; l <= v.numloci; ++l) v.othererrorrate(l) = chainloci()[static_cast<std::size_t>(l - 1)].other;
  for (int s = 1; s <= 2; ++s) {
    v.maxmatings(s) = c.maxmatings[static_cast<std::size_t>(s - 1)];
    v.monogamy(s) = v.maxmatings(s) == 1 ? 1 : 0;
  }
  v.allmonogamy = v.monogamy(1) == 1 && v.monogamy(2) == 1 ? 1 : 0;
  v.anymonogamy = v.monogamy(1) == 1 || v.monogamy(2) == 1 ? 1 : 0;
  v.allowinbreeding = c.selfing;
  if (c.known == 1)
    for (const auto& r : rows) {
      if (r.father == rows.front().father) v.knownsibship(r.offspring, 1) = 1;
      if (r.mother == rows.front().mother) v.knownsibship(r.offspring, 2) = 1;
    }
  if (c.known == 2)
    for (int i = 1; i <= v.smplsize; ++i) v.knownsibship(i, 2) = 1;
  v.fulllikelihoodmethodq = c.method > 0 ? 1 : 0;
  v.quicksearchq = c.method != 1 ? 1 : 0;
  initialize();
  dataprocess();
  {
    const TempDir dir;
    initialfsprob(1, 1, v.numloci);
  }
  singleindivlikelihood(0.0, v.smplsize, 0, v.indivlogl);
  v.priortype = 0;
  for (int s = 1; s <= 2; ++s)
    if (v.maxmatings(s) == 0) v.maxmatings(s) = v.smplsize;
  v.fname = "chain";
  v.midfilename(5) = "chain.MidResult6";
  v.numrun = 1;
  v.lengthrun = 0;
  v.restart = 0;
  v.iarchive = 1;
  v.i_seed = 77;
  v.bestlogl = -1e300;
  v.krun = 1;
  auto& a = annealvariables;
  if (!a.selectedprntq.allocated())
    a.selectedprntq.allocate(Bounds(0, std::max({v.numcandidate(1), v.numcandidate(2), 1})));
  if (v.quicksearchq == 1) {
    v.pairwiseoptionq = 1;
    calculatepairprob(2);
    setsumsibprb();
  }
}

class SetupChain : public ::testing::TestWithParam<SetupCase> {
 protected:
  void TearDown() override {
    resetsearchhooks();
    archiveconfigremoveall();
  }
};

TEST_P(SetupChain, BookkeepingHoldsAfterEveryMove) {
  const SetupCase& c = GetParam();
  std::optional<testing::TempDir> dir;
  preparesetup(c);
  dir.emplace();
  auto& v = variables;
  v.checkmode = 2;
  if (c.known == 1) {
    ASSERT_EQ(v.anyknownsibshipq(1), 1);
    ASSERT_EQ(v.anyknownsibshipq(2), 1);
  }
  resetsearchhooks();
  std::int64_t accepted = 0, rejected = 0, improved = 0;
  // The selfing rate the end of a temperature re-estimates: the checks
  // below then also cover the kept cluster values under a new rate.
  const double rate = v.inbreeding;
  bool ratechanged = false;
  searchhooks().movestage = [&](ChainState& st) -> MoveOutcome {
    ratechanged = ratechanged || v.inbreeding != rate;
    // The builder of new clusters: a half-sib family of the sex known for
    // every offspring, or of the polygamous sex when one sex is monogamous.
    if (st.Itr == 1) {
      const int buildsex = c.known == 2 ? 2 : (v.monogamy(1) != v.monogamy(2) ? (v.monogamy(2) == 0 ? 2 : 1) : 0);
      EXPECT_EQ(st.buildsex, buildsex);
      EXPECT_EQ(st.wholesibsex, c.known == 2 ? 2 : 0);
    }
    const auto config = v.crindivloc.storage();
    const auto cands = v.inferparent.storage();
    const double best = v.btloglikelihood;
    const std::int64_t improvements = st.NImprove;
    MoveOutcome m = movestage(st);
    if (m.decision == 1) {
      ++accepted;
      // A gain of more than 0.1 over the best is a different configuration:
      // an improvement that clears the failure and best-hit counts.
      if (v.crloglikelihood > best + 0.1) {
        ++improved;
        EXPECT_EQ(st.NImprove, improvements + 1);
        EXPECT_EQ(st.NFail1, 0);
        EXPECT_EQ(st.besthits, 0);
      }
      // The archive feed reads the move's rows from work array 2: the
      // moved offspring are still listed there.
      const auto& a = annealvariables;
      if (a.movingtype == 1 && a.equalconfig == 0)
        for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) {
          const std::int32_t r = a.indivlocidx(k, 3);
          EXPECT_EQ(v.crindivloc(a.indivloc2(r, 4), 3), v.crindivloc(a.moveindiv, 3)) << "row " << r;
        }
      testing::checkbookkeeping(st);
      // Known sibs share their parent of that sex.
      for (int s = 1; s <= 2 && c.known >= 1; ++s) {
        int parent = 0;
        for (int i = 1; i <= v.smplsize; ++i) {
          if (v.knownsibship(i, s) != 1) continue;
          if (parent == 0) parent = v.crindivloc(i, s);
          EXPECT_EQ(v.crindivloc(i, s), parent) << "offspring " << i << " sex " << s;
        }
      }
      if (v.allmonogamy == 1 && v.numsex == 2)
        for (int i = 1; i <= v.smplsize; ++i) {
          EXPECT_EQ(v.crindivloc(i, 1), v.crindivloc(i, 2)) << "offspring " << i;
        }
    } else {
      ++rejected;
      EXPECT_EQ(v.crindivloc.storage(), config);
      EXPECT_EQ(v.inferparent.storage(), cands);
    }
    if (::testing::Test::HasFatalFailure() || st.Itr == 1500) m.chainend = true;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  EXPECT_GT(accepted, 20);
  EXPECT_GT(rejected, 20);
  if (c.known == 0) {
    EXPECT_GT(improved, 0);
  }
  // The selfing rate is re-estimated after full-likelihood improvements.
  if (c.selfing == 1 && c.method != 0) {
    EXPECT_TRUE(ratechanged);
  }
}

const SetupCase kSetups[] = {
    {"haplodiploid", 2, 1, {0, 0}, 0, 1, 21},
    {"fathersmonogamous", 2, 0, {1, 0}, 0, 1, 22},
    {"bothmonogamous", 2, 0, {1, 1}, 0, 1, 23},
    {"monoeciouspairscore", 1, 0, {0, 0}, 0, 0, 25},
    {"haplodiploidscreen", 2, 1, {0, 0}, 0, 2, 26},
    {"knownsibships", 2, 0, {0, 0}, 0, 1, 27, 1},
    {"knownsibshipspairscore", 2, 0, {0, 0}, 0, 0, 28, 1},
    {"selfing", 1, 0, {0, 0}, 1, 1, 24},
    {"selfing2", 1, 0, {0, 0}, 1, 1, 31},
    // The selfing change of a mover counted once by the pairwise score and
    // screen: the running score stays the recount (check mode 2).
    {"selfingpairscore", 1, 0, {0, 0}, 1, 0, 41},
    {"selfingpairscore2", 1, 0, {0, 0}, 1, 0, 42},
    {"selfingpairscore3", 1, 0, {0, 0}, 1, 0, 43},
    {"selfingscreen", 1, 0, {0, 0}, 1, 2, 44},
    {"selfingscreen2", 1, 0, {0, 0}, 1, 2, 45},
    {"selfingscreen3", 1, 0, {0, 0}, 1, 2, 46},
    // New clusters built as half-sib families.
    {"mothersmonogamous", 2, 0, {0, 1}, 0, 1, 34},
    {"wholematernalsibship", 2, 0, {0, 0}, 0, 1, 35, 2},
    // Haploid sons among the offspring of candidate fathers and mothers.
    {"haplodiploidcandidates", 2, 1, {0, 0}, 0, 1, 32, 0, true},
    {"haplodiploidcandidatesscreen", 2, 1, {0, 0}, 0, 2, 33, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Setups, SetupChain, ::testing::ValuesIn(kSetups),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
