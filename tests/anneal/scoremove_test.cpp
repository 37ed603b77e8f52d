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
#include <set>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/ewensprior.hpp"
#include "prep/pairmatrix.hpp"
#include "tests/anneal/chaincheck.hpp"
#include "tests/anneal/chainfixture.hpp"
#include "tests/testutil.hpp"

namespace vorpel {
namespace {

struct ChainCase {
  const char* name;
  int numsex;
  int fathers;
  int mothers;
  int method;  // fulllikelihoodmethodq
  std::uint32_t seed;
  int quick;  // pair tables built: the pairwise screen (method 1) or score (method 0)
  int ewens;  // the sibship-size (Ewens) prior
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
  testing::preparechain(c.seed, c.numsex, c.fathers, c.mothers);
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
  resetsearchhooks();
  double start = 0.0;
  std::int64_t accepted = 0, rejected = 0;
  searchhooks().movestage = [&](ChainState& st) {
    if (st.Itr == 1) start = v.crloglikelihood;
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

const ChainCase kCases[] = {
    {"polygamous", 2, 0, 0, 1, 11, 0, 0},          {"ewens", 2, 2, 0, 1, 19, 0, 1},
    {"candidates", 2, 3, 3, 1, 12, 0, 0},          {"monoecious", 1, 0, 0, 1, 13, 0, 0},
    {"pairscreen", 2, 0, 0, 1, 15, 1, 0},          {"pairscore", 2, 0, 0, 0, 14, 1, 0},
    {"pairscorecandidates", 2, 2, 2, 0, 16, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ScoredChain, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
