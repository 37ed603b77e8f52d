// Chains of real moves (proposal, scoring, acceptance, application) on small
// simulated samples: after every accepted move the numbering is dense, the
// clusters are the connected families of the configuration with matching
// tables, every kept cluster log likelihood equals a rescoring and the
// running log likelihood equals the recount; a rejection leaves the
// configuration and the candidates as they were; the chain improves on its
// start.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "anneal/scorework.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/ewensprior.hpp"
#include "prep/knownrelations.hpp"
#include "prep/pairmatrix.hpp"
#include "tests/anneal/chaincheck.hpp"
#include "tests/anneal/chainfixture.hpp"
#include "tests/config/driver.hpp"
#include "tests/testutil.hpp"

namespace vorpel {
namespace {

using testing::DataKind;

struct ChainCase {
  const char* name;
  int numsex;
  int fathers;
  int mothers;
  int method;  // fulllikelihoodmethodq
  std::uint32_t seed;
  int quick;  // pair tables built: the pairwise screen (method 1) or score (method 0)
  int ewens;  // the sibship-size (Ewens) prior
  // Size of the simulated family tree: parents and most offspring per family.
  int nparents = 3;
  int maxkids = 3;
  // The chain starts from the simulated families (known sibships of both
  // sexes, cleared before the first move): one large cluster.
  int truthstart = 0;
};

class ScoredChain : public ::testing::TestWithParam<ChainCase> {
 protected:
  void TearDown() override {
    resetsearchhooks();
    archiveconfigremoveall();
  }
};

TEST_P(ScoredChain, BookkeepingMatchesRecountsAndTheChainImproves) {
  const ChainCase& c = GetParam();
  std::optional<testing::TempDir> dir;
  testing::preparechain(c.seed, c.numsex, c.fathers, c.mothers, c.nparents, c.maxkids);
  dir.emplace();
  auto& v = variables;
  v.fulllikelihoodmethodq = c.method;
  v.checkmode = 2;
  if (c.ewens == 1) {
    v.priortype = 2;
    setewenprior();
    v.priortype = 1;
  }
  if (c.quick == 1) {
    v.quicksearchq = v.pairwiseoptionq = 1;
    calculatepairprob(2);
    setsumsibprb();
  }
  if (c.truthstart == 1) {
    std::mt19937 rng(c.seed);
    for (const auto& t : testing::randomtree(rng, c.nparents, c.maxkids)) {
      v.knownsibship(t.offspring, 1) = t.father;
      v.knownsibship(t.offspring, 2) = t.mother;
    }
    setknownrelations();
  }
  resetsearchhooks();
  double start = 0.0;
  std::int64_t accepted = 0, rejected = 0;
  searchhooks().movestage = [&](ChainState& st) {
    if (st.Itr == 1) start = v.crloglikelihood;
    if (st.Itr == 1 && c.truthstart == 1) {
      v.knownsibship.fill(0);
      setknownrelations();
    }
    const auto config = v.crindivloc.storage();
    const auto cands = v.inferparent.storage();
    const auto free = annealvariables.unassignedcnd.storage();
    MoveOutcome m = movestage(st);
    if (m.decision == 1) {
      ++accepted;
      testing::checkbookkeeping(st);
    } else {
      ++rejected;
      EXPECT_EQ(v.crindivloc.storage(), config);
      EXPECT_EQ(v.inferparent.storage(), cands);
      EXPECT_EQ(annealvariables.unassignedcnd.storage(), free);
    }
    if (::testing::Test::HasFatalFailure() || st.Itr == 1500) m.chainend = true;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  EXPECT_GT(accepted, 20);
  EXPECT_GT(rejected, 20);
  EXPECT_GT(v.btloglikelihood, start);
  // The best copy follows gains above 1e-8 only.
  EXPECT_GE(v.btloglikelihood, v.crloglikelihood - 1e-8);
}

// Scripted deviates: an accepted move never falls below T ln u (no known
// sibships, so kn = 0); a deviate at or below ulow is drawn again; with u
// next to 1 the chain is greedy; an equal total is settled by one more draw.
TEST(ScoredAcceptance, MetropolisBoundWithScriptedDeviates) {
  std::optional<testing::TempDir> dir;
  testing::preparechain(17, 2, 0, 0);
  dir.emplace();
  auto& v = variables;
  resetsearchhooks();
  const double us[] = {0.999999, 0.5, 0.05, 1e-3, 1e-6};
  std::int64_t accepted = 0, downhill = 0, redrawn = 0, k = 0;
  searchhooks().movestage = [&](ChainState& st) {
    Attempt at;
    MoveOutcome m;
    if (!proposemove(st, at)) {
      m.guardexit = true;
      return m;
    }
    const double before = v.crloglikelihood;
    const double u = us[k++ % 5];
    ran2script({u, 0.5, 0.5, 0.5});
    ran2resetcount();
    m = scoremove(st, at);
    const std::int64_t draws = ran2drawcount();
    ran2unscript();
    const double used = u <= st.ulow ? 0.5 : u;
    if (u <= st.ulow && annealvariables.equalconfig == 0) {
      ++redrawn;
      EXPECT_GE(draws, 2);
    }
    if (m.decision == 1 && annealvariables.equalconfig == 0) {
      ++accepted;
      const double change = v.crloglikelihood - before;
      EXPECT_GT(change, st.temperature * std::log(used) - 1e-6) << "u " << u;
      if (change < -1e-6) ++downhill;
      if (u == us[0]) {
        EXPECT_GT(change, -1e-6);
      }
      // One draw, and a second only for an equal total.
      if (std::fabs(change) >= 1e-5) {
        EXPECT_EQ(draws, u <= st.ulow ? 2 : 1);
      }
    }
    m.chainend = st.Itr == 800;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  resetsearchhooks();
  archiveconfigremoveall();
  EXPECT_GT(accepted, 20);
  EXPECT_GT(downhill, 0);
  EXPECT_GT(redrawn, 0);
}

// Known sibships of both sexes on every touched offspring (kn = 2m) at rate
// 1 make the acceptance greedy whatever the deviate: no accepted move lowers
// the log likelihood. Without labels the same deviates let moves go downhill.
class KnownSibTemperature : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    resetsearchhooks();
    archiveconfigremoveall();
  }
};

TEST_P(KnownSibTemperature, BothLabelsOnEveryOffspringMakeTheChainGreedy) {
  const bool labelled = GetParam();
  constexpr std::uint32_t kSeed = 23;
  std::optional<testing::TempDir> dir;
  testing::preparechain(kSeed, 2, 2, 2, 6, 3);
  dir.emplace();
  auto& v = variables;
  if (labelled) {
    std::mt19937 rng(kSeed);
    for (const auto& t : testing::randomtree(rng, 6, 3)) {
      v.knownsibship(t.offspring, 1) = t.father;
      v.knownsibship(t.offspring, 2) = t.mother;
    }
    // The unrelated offspring: a label of their own in each sex.
    for (int i = 1; i <= v.smplsize; ++i)
      for (int s = 1; s <= 2; ++s)
        if (v.knownsibship(i, s) == 0) v.knownsibship(i, s) = 100 * s + i;
    setknownrelations();
  }
  resetsearchhooks();
  std::int64_t accepted = 0, downhill = 0;
  searchhooks().movestage = [&](ChainState& st) {
    Attempt at;
    MoveOutcome m;
    if (!proposemove(st, at)) {
      m.guardexit = true;
      return m;
    }
    annealvariables.rate = 1.0;
    const double before = v.crloglikelihood;
    ran2script({0.01, 0.5, 0.5});
    m = scoremove(st, at);
    ran2unscript();
    if (m.decision == 1 && annealvariables.equalconfig == 0) {
      ++accepted;
      if (v.crloglikelihood - before < -1e-6) ++downhill;
    }
    m.chainend = m.chainend || st.Itr == 600;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  EXPECT_GT(accepted, 5);
  if (labelled) {
    EXPECT_EQ(downhill, 0);
  } else {
    EXPECT_GT(downhill, 0);
  }
}

// The log likelihood of all rows of work array 2 as one structure (its
// clusters together): impossible exactly when one of its clusters is.
double wholearray2() {
  auto& v = variables;
  const auto& a = annealvariables;
  const int n = a.numindiv(2);
  FArray<std::int32_t, 2> rows{"array2rows"};
  rows.allocate(n, 4);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= 4; ++c) rows(r, c) = a.indivloc2(r, c);
  const FView2<std::int32_t> loc = v.indivlocprt;
  const FView<std::int32_t> order = v.indivorder;
  v.indivlocprt = view(rows);
  v.indivorder = view(v.number1tgt, 1, n);
  v.inferparentprt = view(v.inferparent);
  std::int32_t count = 0, largest = 0;
  familybuild(view(rows), 0, n, 1, count, largest, 1, 0, 0, 0);
  double logl = 0.0;
  familylikelihood(logl, kImpossibleLogL, 1, 1, count);
  v.indivlocprt = loc;
  v.indivorder = order;
  return logl;
}

// An offspring move whose moved group (work array 2, scored first) holds an
// impossible cluster is rejected without building the offspring that stay
// behind (work array 1): the last structure built holds none of them.
TEST(ScoredAcceptance, AnImpossibleFirstArrayStopsTheBuilds) {
  std::optional<testing::TempDir> dir;
  testing::preparechain(37, 2, 0, 0, 8, 3);
  dir.emplace();
  auto& v = variables;
  resetsearchhooks();
  // Rejected moves of this kind that were judged on their kept offspring:
  // the observation tells the two builds apart.
  std::int64_t impossible = 0, stayed = 0;
  searchhooks().movestage = [&](ChainState& st) {
    Attempt at;
    MoveOutcome m;
    if (!proposemove(st, at)) {
      m.guardexit = true;
      return m;
    }
    m = scoremove(st, at);
    const auto& a = annealvariables;
    const bool bothscored = at.hostkind != 1 && at.nmovers != at.sizes(3);
    if (m.decision == 0 && a.movingtype == 1 && a.equalconfig == 0 && a.numindiv(1) >= 2 && a.numindiv(2) >= 1 &&
        bothscored) {
      std::set<int> stay;
      for (int r = 1; r <= a.numindiv(1); ++r) stay.insert(a.indivloc1(r, 4));
      bool builtstay = false;
      for (int f = 1; f <= v.numberfsfamily; ++f) {
        const auto& fm = a.familymember(f);
        for (std::int64_t k = 1; k <= fm.size(); ++k) builtstay = builtstay || stay.count(fm(k)) != 0;
      }
      stayed += builtstay ? 1 : 0;
      if (wholearray2() <= kImpossibleLogL) {
        ++impossible;
        EXPECT_FALSE(builtstay) << "iteration " << st.Itr;
      }
    }
    m.chainend = m.chainend || st.Itr == 1500;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  resetsearchhooks();
  archiveconfigremoveall();
  EXPECT_GE(impossible, 2);
  EXPECT_GT(stayed, 10);
}

// The builder of a new cluster from rows sorted by offspring: fathers 1, 2,
// 2, 3, 3 and mothers 1, 1, 4, 2, 3 of offspring 1..5. Father 1's cluster
// holds offspring 1..3, father 3's offspring 4 and 5, mother 1's half-sib
// family offspring 1 and 2, father 1's offspring 1.
TEST(BuildCluster, TheRunsBuilderSexAndMonogamyChooseTheCluster) {
  struct Case {
    const char* name;
    int monogamousfathers;
    int buildsex, wholesibsex;
    std::vector<std::int32_t> members;
    std::int32_t largest;  // largest full-sib family of the structure
  };
  const Case cases[] = {
      {"lastrowsfather", 0, 0, 0, {4, 5}, 1},
      {"firstrowsfatherwhenfathersaremonogamous", 1, 0, 0, {1, 2, 3}, 1},
      {"firstrowsmothershalfsibs", 1, 2, 0, {1, 2}, 1},
      {"firstrowsfathershalfsibs", 0, 1, 0, {1}, 1},
      // Every row taken as a child of the one mother: fathers 2 and 3 have two.
      {"wholesample", 0, 2, 2, {1, 2, 3, 4, 5}, 2},
  };
  const std::vector<std::array<std::int32_t, 3>> rows{{1, 1, 1}, {2, 1, 2}, {2, 4, 3}, {3, 2, 4}, {3, 3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::setuprun(DataKind::polygamous, 5);
    variables.monogamy(1) = c.monogamousfathers;
    BuildFlags flags;
    flags.buildsex = c.buildsex;
    flags.wholesibsex = c.wholesibsex;
    std::vector<std::int32_t> members;
    std::int32_t largest = 0;
    EXPECT_EQ(buildcluster(rows, members, &largest, flags), static_cast<std::int32_t>(c.members.size()));
    EXPECT_EQ(members, c.members);
    EXPECT_EQ(largest, c.largest);
  }
}

INSTANTIATE_TEST_SUITE_P(Labels, KnownSibTemperature, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "both" : "none"); });

const ChainCase kCases[] = {
    {"polygamous", 2, 0, 0, 1, 11, 0, 0},
    {"ewens", 2, 2, 0, 1, 19, 0, 1},
    {"candidates", 2, 3, 3, 1, 12, 0, 0},
    {"monoecious", 1, 0, 0, 1, 13, 0, 0},
    {"pairscreen", 2, 0, 0, 1, 15, 1, 0},
    {"pairscore", 2, 0, 0, 0, 14, 1, 0},
    {"pairscorecandidates", 2, 2, 2, 0, 16, 1, 0},
    {"monoeciousewens", 1, 0, 0, 1, 1, 0, 1, 6, 4},
    {"largecluster", 2, 0, 0, 1, 21, 0, 0, 16, 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ScoredChain, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
