// The kind, mover and host cluster of a move proposal and the group move,
// with ran2 scripted: each case gives the expected proposal and the number of
// draws it takes. The locus choice and the paternal numbers of moved haploid
// offspring on small hand-made work tables.
#include "anneal/proposal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anneal/chain.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"

namespace vorpel {
namespace {

using testing::DataKind;
using testing::ParentLabels;

// Offspring i has the given labelled parents (entry 0 unused).
ParentLabels pedigree(const std::vector<std::pair<int, int>>& parents) {
  ParentLabels p;
  for (std::size_t k = 1; k < parents.size(); ++k) {
    const auto [f, m] = parents[k];
    p.father.push_back(f);
    p.mother.push_back(m);
    p.ploidy.push_back(2);
  }
  return p;
}

// A chain state for proposals: every offspring's mover ratio 1, no parentage
// moves, no stay in the own cluster unless a test sets staylimit.
ChainState proposalstate() {
  ChainState st;
  auto& v = variables;
  const int n = v.smplsize;
  // No known relations unless a test sets them.
  if (!v.knownsibship.allocated()) v.knownsibship.allocate(n, 2);
  if (!v.knownsibshipsize.allocated()) v.knownsibshipsize.allocate(2, n);
  if (!v.indivparent.allocated()) {
    v.indivparent.allocate(n, 2);
    v.indivparent.fill(-1);
  }
  if (!v.inferparent.allocated()) v.inferparent.allocate(n, 2);
  if (!v.inferparent2.allocated()) v.inferparent2.allocate(n, 2);
  st.numfreecnd.allocate(Bounds(0, 2));
  st.freecnd.allocate(Bounds(0, 1), 2);
  st.freecnd(0, 1) = st.freecnd(0, 2) = -1;
  if (!annealvariables.unassignedcnd.allocated()) annealvariables.unassignedcnd.allocate(1, 2);
  st.moverstats.allocate(2, n);
  st.moverstats.fill(1000);
  st.psibmove = 1.0 + 1e-6;
  st.staylimit = 0.0;
  st.coolprev = 1.0;
  annealvariables.rate = 1.0;
  // One label value beyond the data's: the group label.
  annealvariables.knownsibshipq.reallocate(Bounds(0, 1));
  annealvariables.knownsibshipq.fill(&annealvariables.falsetgt);
  return st;
}

// The ran2 value that picks offspring i of n as the mover.
double mover(int i) {
  return (i - 0.5) / variables.smplsize;
}

struct Outcome {
  Step step;
  std::int64_t draws;
};

Outcome propose(ChainState& st, Attempt& at, std::vector<double> script) {
  ran2resetcount();
  ran2script(std::move(script));
  const Step s = kindmoverhost(st, at);
  const std::int64_t left = ran2scriptleft();
  ran2unscript();
  EXPECT_EQ(left, 0) << "unused scripted draws";
  return {s, ran2drawcount()};
}

// Cluster 1: families (A,X) = {1}, (A,Y) = {2,3}, (B,X) = {4,5}, (B,Y) = {6};
// cluster 2: offspring 7 alone.
void fourfamilies() {
  testing::setuprun(DataKind::polygamous, 7);
  testing::loadconfiguration(pedigree({{0, 0}, {1, 1}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {2, 2}, {3, 3}}));
}

TEST(Proposal, SibshipOnlyDrawsNoKind) {
  fourfamilies();
  ChainState st = proposalstate();
  Attempt at;
  // Mover 2, accepted; step 9; host draw to a new cluster (M = 2 + 2 + 1 = 5).
  const Outcome r = propose(st, at, {mover(2), 0.5, 0.9, 0.99});
  EXPECT_EQ(r.step, Step::go);
  EXPECT_EQ(r.draws, 4);
  EXPECT_EQ(annealvariables.movingtype, 1);
  EXPECT_EQ(annealvariables.moveindiv, 2);
  EXPECT_EQ(at.hostkind, 3);
  EXPECT_EQ(annealvariables.hostfamily(3), 3);
  EXPECT_EQ(at.fssize, 2);
  EXPECT_EQ(at.sizes(1), 3);
  EXPECT_EQ(at.sizes(2), 3);
  EXPECT_EQ(at.sizes(3), 6);
  // With parentage moves possible the kind is drawn first.
  st.psibmove = 0.9;
  const Outcome k = propose(st, at, {0.1, mover(2), 0.5, 0.9, 0.99});
  EXPECT_EQ(k.draws, 5);
  EXPECT_EQ(annealvariables.movingtype, 1);
}

// The kind of move drawn at each attempt of a seeded stretch of proposals:
// an offspring move with probability psibmove + 0.5 rate (1 - psibmove), else
// a parentage move. The share of offspring moves in 4000 attempts lies within
// five standard deviations of that probability, for base probabilities and
// cooling rates (the last one that of the twentieth temperature) far enough
// apart that a formula without the half, without the rate, without the factor
// (1 - psibmove) or with the kinds exchanged misses it in some case by more
// than ten.
TEST(Proposal, KindOfMoveSharesFollowTheCoolingRate) {
  fourfamilies();
  ChainState st = proposalstate();
  st.pfathermove = 0.5;
  resetran2(-4321);
  constexpr int draws = 4000;
  const double cases[][2] = {{0.3, 1.0}, {0.3, 0.2}, {0.6, 0.5}, {0.05, std::pow(0.92, 20)}};
  for (const auto& [psibmove, rate] : cases) {
    SCOPED_TRACE(::testing::Message() << "psibmove " << psibmove << ", rate " << rate);
    st.psibmove = psibmove;
    annealvariables.rate = rate;
    Attempt at;
    int offspringmoves = 0;
    for (int k = 0; k < draws; ++k) {
      kindmoverhost(st, at);
      offspringmoves += annealvariables.movingtype == 1 ? 1 : 0;
    }
    const double p = psibmove + 0.5 * rate * (1.0 - psibmove);
    EXPECT_NEAR(static_cast<double>(offspringmoves) / draws, p, 5.0 * std::sqrt(p * (1.0 - p) / draws));
  }
  resetknownsib(st.groupflag);
}

TEST(Proposal, MoverChoiceRedrawsUnsuccessfulOffspring) {
  fourfamilies();
  ChainState st = proposalstate();
  // Offspring 3 succeeded in 1 of 4 tries: ratio 0.5, refused at u2 = 0.6.
  st.moverstats(1, 3) = 1;
  st.moverstats(2, 3) = 4;
  Attempt at;
  const Outcome r = propose(st, at, {mover(3), 0.6, mover(3), 0.4, 0.9, 0.99});
  EXPECT_EQ(r.draws, 6);
  EXPECT_EQ(annealvariables.moveindiv, 3);
}

TEST(Proposal, ParentageMoveOfAKnownParentIsRefused) {
  fourfamilies();
  ChainState st = proposalstate();
  st.psibmove = 0.5;
  st.pfathermove = 2.0;  // fathers only: no sex draw
  variables.indivparent(2, 1) = 4;
  Attempt at;
  // u = 0.9 >= 0.5 + 0.25: a parentage move of the father of offspring 2.
  EXPECT_EQ(propose(st, at, {0.9, mover(2), 0.5}).step, Step::refuse);
  EXPECT_EQ(propose(st, at, {0.9, mover(3), 0.5}).step, Step::go);
  EXPECT_EQ(at.parentsex, 1);
  EXPECT_EQ(at.hostkind, 0);
}

// A big cluster (one father, one mother... of `big` offspring) and a host of `small`.
void bigandsmall(int big, int small) {
  std::vector<std::pair<int, int>> parents{{0, 0}};
  for (int k = 0; k < big; ++k) parents.push_back({1 + k % 2, 1});  // two families, one mother
  for (int k = 0; k < small; ++k) parents.push_back({10, 10});
  testing::setuprun(DataKind::polygamous, big + small);
  testing::loadconfiguration(pedigree(parents));
}

TEST(Proposal, HostMoreThanHundredTimesSmallerIsRefused) {
  struct Case {
    int big, small;
    Step step;
  };
  for (const Case c : {Case{101, 1, Step::refuse}, Case{200, 2, Step::go}, Case{100, 1, Step::go}}) {
    SCOPED_TRACE(c.big);
    bigandsmall(c.big, c.small);
    ChainState st = proposalstate();
    Attempt at;
    // K = 2: M = 2 + round(max(0.2, 2) / fssize) + 1 with fssize >= 50: M = 3;
    // u' = 0.5 gives h = 2, the small cluster.
    const Outcome r = propose(st, at, {mover(1), 0.5, 0.9, 0.5});
    EXPECT_EQ(annealvariables.hostfamily(3), 2);
    EXPECT_EQ(r.step, c.step);
    if (c.step == Step::go) {
      EXPECT_EQ(at.sizes(4), c.small);
    }
  }
}

TEST(Proposal, BothLabelsDrawTheBindingSex) {
  fourfamilies();
  for (const double u : {0.49, 0.5}) {
    ChainState st = proposalstate();
    auto& v = variables;
    v.knownsibship(2, 1) = v.knownsibship(3, 1) = -2;
    v.knownsibship(2, 2) = v.knownsibship(3, 2) = 1;
    Attempt at;
    const Outcome r = propose(st, at, {mover(2), 0.5, 0.9, 0.99, u});
    EXPECT_EQ(r.step, Step::go);
    EXPECT_EQ(r.draws, 5);
    EXPECT_EQ(at.drivesex, u < 0.5 ? 1 : 2);
  }
}

TEST(Proposal, GroupMoveThresholdAndLabels) {
  // (0.05 + 0.5 rate)(1.1 - knownsibfrac) in single-precision constants.
  const double threshold = 0.55000000074505806 * 1.100000023841858;
  for (const double u : {std::nextafter(threshold, 0.0), threshold}) {
    fourfamilies();
    ChainState st = proposalstate();
    st.staylimit = 1.0;      // stay when u < 1 - 0.95 / 2
    st.lociperallele = 1.0;  // no genotype filter
    Attempt at;
    const bool made = u < threshold;
    std::vector<double> script{mover(1), 0.5, 0.1, u};
    if (made) script.insert(script.end(), {0.3, 0.99});
    const Outcome r = propose(st, at, script);
    EXPECT_EQ(r.step, Step::go);
    EXPECT_EQ(at.hostkind, 1);
    EXPECT_EQ(r.draws, made ? 6 : 4);
    const auto& a = annealvariables;
    if (made) {
      // Every offspring of the mover's father (A): 1, 2, 3 under label 1.
      EXPECT_EQ(at.groupmovesex, 1);
      EXPECT_EQ(st.groupflag, 1);
      EXPECT_EQ(a.setknownsibindiv(0, 1), 3);
      EXPECT_EQ(a.setknownsibindiv(0, 2), 0);
      for (int i = 1; i <= 7; ++i) EXPECT_EQ(variables.knownsibship(i, 1), i <= 3 ? 1 : 0) << i;
      EXPECT_EQ(at.drivesex, 1);
      // The next attempt clears the temporary labels first.
      propose(st, at, {mover(7), 0.5, 0.9, 0.99});
      for (int i = 1; i <= 7; ++i) EXPECT_EQ(variables.knownsibship(i, 1), 0) << i;
      EXPECT_EQ(st.groupflag, 0);
    } else {
      EXPECT_EQ(at.groupmovesex, 0);
      EXPECT_EQ(variables.knownsibship(1, 1), 0);
    }
  }
}

TEST(Proposal, AllMonogamousOwnClusterIsRefused) {
  testing::setuprun(DataKind::allmonogamous, 4);
  testing::loadconfiguration(pedigree({{0, 0}, {1, 1}, {1, 1}, {2, 2}, {3, 3}}));
  ChainState st = proposalstate();
  Attempt at;
  // K = 3, full likelihood: h = min(4, floor(u (3 (1 + 1) + 1) + 1)); u = 0.1 gives 1.
  variables.fulllikelihoodmethodq = 1;
  EXPECT_EQ(propose(st, at, {mover(1), 0.5, 0.1}).step, Step::refuse);
  EXPECT_EQ(propose(st, at, {mover(1), 0.5, 0.2}).step, Step::go);
  EXPECT_EQ(annealvariables.hostfamily(3), 2);
  EXPECT_EQ(at.hostkind, 2);
}

}  // namespace
}  // namespace vorpel

namespace vorpel {
namespace {

// Runs kindmoverhost and hostparents with one script; leftover values are allowed.
Step proposeparents(ChainState& st, Attempt& at, std::vector<double> script) {
  ran2script(std::move(script));
  Step s = kindmoverhost(st, at);
  if (s == Step::go && annealvariables.movingtype == 1) s = hostparents(st, at);
  ran2unscript();
  return s;
}

// Two clusters of `size` offspring each: two fathers and one mother per cluster.
void twoclusters(int size) {
  std::vector<std::pair<int, int>> parents{{0, 0}};
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < size; ++k) parents.push_back({10 * c + 1 + k % 2, 10 * c + 1});
  testing::setuprun(DataKind::polygamous, 2 * size);
  testing::loadconfiguration(pedigree(parents));
}

TEST(Proposal, NewMatingBetweenLargeClustersBelowThreshold) {
  // coolprev = 1: q = max(0.1, 0.5/21 + 0.5/21) = 0.1; newmating when 0.75 q > u.
  struct Case {
    double u;
    bool label;
    int newmating;
  };
  for (const Case c : {Case{0.0749, false, 1}, Case{0.0751, false, 0}, Case{0.0374, true, 1}, Case{0.0376, true, 0}}) {
    SCOPED_TRACE(c.u);
    twoclusters(20);
    ChainState st = proposalstate();
    if (c.label) {
      variables.knownsibship(1, 1) = variables.knownsibship(3, 1) = 5;
      annealvariables.knownsibshipq.reallocate(Bounds(0, 6));
      annealvariables.knownsibshipq.fill(&annealvariables.falsetgt);
    }
    Attempt at;
    // Mover 1 to cluster 2 (K = 2, M = 3: u' = 0.5), then the newmating draw.
    std::vector<double> script{mover(1), 0.5, 0.9, 0.5, c.u};
    script.insert(script.end(), 200, 0.3);
    ASSERT_EQ(proposeparents(st, at, script), Step::go);
    EXPECT_EQ(at.hostkind, 2);
    EXPECT_EQ(at.drivesex, c.label ? 1 : 0);
    EXPECT_EQ(at.newmating, c.newmating);
  }
}

TEST(Proposal, PartnerListsFromFiftyOneClusters) {
  // Offspring 1 and 2 share a family; every other offspring is a cluster of
  // its own; offspring 1's partner list (as the pairwise stage leaves it)
  // names offspring 40 (cluster 39).
  struct Case {
    int clusters;
    double coolprev;
    int lists;  // 0 no partner file, 1 offspring 1 has no list, 2 offspring 1's list
    int draws, host;
  };
  // K = 51: M = 51 + round(5.1 / 2) + 1 = 55, u' = 0.03 gives cluster 2, then
  // q = 0.99 - 1/51 > u = 0.5 sends the mover to its partner's cluster.
  const Case cases[] = {
      {51, 1.0, 2, 6, 39}, {50, 1.0, 2, 4, 2}, {51, 0.02, 2, 4, 2}, {51, 1.0, 1, 4, 2}, {51, 1.0, 0, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.clusters << " clusters, lists " << c.lists);
    std::vector<std::pair<int, int>> parents{{0, 0}, {1, 1}, {1, 1}};
    for (int k = 2; k <= c.clusters; ++k) parents.push_back({k, k});
    testing::setuprun(DataKind::polygamous, c.clusters + 1);
    testing::loadconfiguration(pedigree(parents));
    auto& lists = variables.paircluster;
    lists.deallocate();
    if (c.lists >= 1) {
      lists.allocate(c.clusters + 1);
      lists(2).allocate(1);
      lists(2)(1) = 1;
      if (c.lists == 2) {
        lists(1).allocate(1);
        lists(1)(1) = 40;
      }
    }
    ChainState st = proposalstate();
    st.coolprev = c.coolprev;
    Attempt at;
    std::vector<double> script{mover(1), 0.5, 0.9, 0.03};
    if (c.draws == 6) script.insert(script.end(), {0.5, 0.5});
    const Outcome r = propose(st, at, script);
    EXPECT_EQ(r.draws, c.draws);
    EXPECT_EQ(annealvariables.hostfamily(3), c.host);
  }
  variables.paircluster.deallocate();
}

TEST(Proposal, TwoSingletonsNeverMakeANewMating) {
  testing::setuprun(DataKind::polygamous, 2);
  testing::loadconfiguration(pedigree({{0, 0}, {1, 1}, {2, 2}}));
  ChainState st = proposalstate();
  for (int k = 0; k < 300; ++k) {
    Attempt at;
    ran2();
    if (kindmoverhost(st, at) != Step::go || at.hostkind != 2) continue;
    hostparents(st, at);
    EXPECT_EQ(at.newmating, 0);
  }
}

TEST(Proposal, KnownFatherConflictAndWholeSibshipChangeAreRefused) {
  // Cluster 1: father A (known candidate 1) of {1, 2} with mother X; father B
  // (known candidate 2) of {3} with X. Moving 1 to father B clashes.
  testing::setuprun(DataKind::monofathers, 4);
  testing::loadconfiguration(pedigree({{0, 0}, {1, 1}, {1, 1}, {2, 1}, {3, 3}}));
  ChainState st = proposalstate();
  auto& v = variables;
  v.indivparent(1, 1) = v.indivparent(2, 1) = 1;
  v.indivparent(3, 1) = 2;
  v.anyknownprntq(1) = 1;
  Attempt at;
  // Own cluster: stay (staylimit 1: u < 1 - 0.95/sqrt(2)); monogamous fathers:
  // the father is drawn, c = floor(u 2 1.5 + 1) = 2 for u = 0.4: father B;
  // no new mate (coolnow 0).
  st.staylimit = 1.0;
  st.coolnow = 0.0;
  EXPECT_EQ(proposeparents(st, at, {mover(1), 0.5, 0.1, 0.4, 0.5}), Step::refuse);
  EXPECT_EQ(annealvariables.hostfamily(1), 2);
  // Without the known fathers the same draws pass rule 14, and a sample that
  // is one paternal sibship refuses a father change (rule 8).
  v.indivparent.fill(-1);
  v.anyknownprntq(1) = 0;
  EXPECT_EQ(proposeparents(st, at, {mover(1), 0.5, 0.1, 0.4, 0.5}), Step::go);
  st.wholesibsex = 1;
  EXPECT_EQ(proposeparents(st, at, {mover(1), 0.5, 0.1, 0.4, 0.5}), Step::refuse);
}

TEST(Proposal, FamilyOfFourWithAssignedFatherMovesWholeForANewMother) {
  // Cluster: father A with mothers X {1..4} and Y {5}; offspring 1 has an
  // assigned father. Within the cluster, a new mother and the father kept:
  // the whole family moves when u < (0.25 + 0.25) / 4.
  for (const double u : {0.1249, 0.1251}) {
    SCOPED_TRACE(u);
    testing::setuprun(DataKind::polygamous, 5);
    testing::loadconfiguration(pedigree({{0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 2}}));
    ChainState st = proposalstate();
    auto& v = variables;
    for (int i = 1; i <= 4; ++i) v.inferparent2(i, 1) = v.inferparent(i, 1) = 1;
    Attempt at;
    st.staylimit = 1.0;
    // Mover 1 stays in its cluster (u = 0.1 < 1 - 0.95 / sqrt(2)); no group
    // move (its family is as large as its maternal half-sib family).
    ASSERT_EQ(propose(st, at, {mover(1), 0.5, 0.1}).step, Step::go);
    ASSERT_EQ(at.hostkind, 1);
    auto& a = annealvariables;
    a.hostfamily(1) = a.movefamily(1);
    a.hostfamily(2) = v.crnumfamily(2) + 1;
    a.hostfamilyid(1) = at.moverlocal(1);
    a.hostfamilyid(2) = a.nparent1(2) + 1;
    std::vector<double> script{u};
    script.insert(script.end(), 50, 0.3);
    ran2script(script);
    // The whole family under a new mother is the same partition with no
    // candidate change: the validity check refuses it as identical.
    EXPECT_EQ(finishproposal(st, at), u < 0.125 ? Step::refuse : Step::go);
    ran2unscript();
    EXPECT_EQ(a.numindivlocidx(3), u < 0.125 ? 4 : 1);
    EXPECT_EQ(st.proposalguard, u < 0.125 ? 0 : -1);
    EXPECT_EQ(st.moverstats(2, 1), u < 0.125 ? 1000 : 1001);
  }
}

}  // namespace
}  // namespace vorpel
