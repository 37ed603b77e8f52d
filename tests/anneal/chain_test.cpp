// Whole calls of anneal on a small prepared sample with scripted move stages:
// the length of temperatures, the end of the chain and its final checkpoint,
// the proposal guard, the final initial configuration, the resume paths, the
// random relabelling and the stops of the set-up.
#include "anneal/chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/proposal.hpp"
#include "chainfixture.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::ChainLog;

class Chain : public ::testing::Test {
 protected:
  void SetUp() override { prepare(11); }
  // The sample set-up runs in a folder of the same name, so the test's own
  // folder is made after it.
  void prepare(std::uint32_t seed, int numsex = 2, int fathers = 0, int mothers = 0) {
    dir.reset();
    testing::preparechain(seed, numsex, fathers, mothers);
    dir.emplace();
  }
  void TearDown() override {
    resetsearchhooks();
    archiveconfigremoveall();
  }
  std::optional<testing::TempDir> dir;
};

// Every offspring in one known paternal sibship: one cluster.
void onecluster() {
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) v.knownsibship(i, 1) = 1;
  v.anyknownsibshipq(1) = 1;
}

// The iterations of each temperature.
std::map<int, std::int64_t> temperaturelengths(const ChainLog& log) {
  std::map<int, std::int64_t> len;
  for (const auto& r : log.iterations) len[r.Tmr] = std::max(len[r.Tmr], r.TmrItr);
  return len;
}

TEST_F(Chain, SingleClusterEndsEachTemperatureAfter1001Iterations) {
  onecluster();
  // Long temperatures: rule 6 (enough acceptances) stays far away.
  variables.lengthrun = 4;
  for (const int percent : {100, 40}) {
    SCOPED_TRACE(percent);
    ChainLog log;
    testing::scriptchain(log, [percent](ChainState& st) {
      // Accept `percent` of the moves; one improvement keeps rule 5 off.
      st.NImprove = 1;
      MoveOutcome m;
      m.decision = (st.TmrItr * percent) / 100 > ((st.TmrItr - 1) * percent) / 100 ? 1 : 0;
      st.NSucc += m.decision;
      return m;
    });
    int flag = 1;
    anneal(flag, 5);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(variables.crnumfamily(3), 1);
    const auto len = temperaturelengths(log);
    ASSERT_EQ(len.size(), 200u);
    for (const auto& [tmr, n] : len) EXPECT_EQ(n, 1001) << tmr;
    EXPECT_EQ(log.moves, 200 * 1001);
    // The last temperature ends the chain; its checkpoint marks it finished.
    ASSERT_FALSE(log.checkpoints.empty());
    EXPECT_EQ(log.checkpoints.back(), 201);
    archiveconfigremoveall();
  }
}

TEST_F(Chain, StopRuleEndsChainWithFinishedCheckpoint) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState& st) {
    // Rule 8: a chain whose failures pile up far beyond their limit.
    st.NFail2 += static_cast<std::int64_t>(5 * st.limits.NFail2Lmt);
    return MoveOutcome{};
  });
  int flag = 1;
  anneal(flag, 5);
  EXPECT_EQ(log.moves, 1);
  ASSERT_EQ(log.iterations.size(), 1u);
  EXPECT_EQ(log.iterations[0].Tmr, 1);
  EXPECT_EQ(log.checkpoints, std::vector<std::int32_t>{annealvariables.ntemprature + 1});
  EXPECT_EQ(annealvariables.ntemprature, 200);
}

TEST_F(Chain, AcceptanceStageMayEndTheChain) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState& st) {
    MoveOutcome m;
    m.chainend = st.Itr == 7;
    return m;
  });
  int flag = 0;
  anneal(flag, 5);
  EXPECT_EQ(log.moves, 7);
  EXPECT_EQ(log.iterations.back().Itr, 7);
  EXPECT_EQ(log.checkpoints.size(), 1u);
}

TEST_F(Chain, ProposalGuardEndsQuietlyAndClearsGroupLabels) {
  ChainLog log;
  auto& v = variables;
  auto& a = annealvariables;
  const double spent = a.timespent(1) = 3.5;
  testing::scriptchain(log, [&](ChainState& st) {
    // A group move labelled offspring 2 and 3, then no proposal was valid.
    a.setknownsibindiv(0, 1) = 2;
    a.setknownsibindiv(1, 1) = 2;
    a.setknownsibindiv(2, 1) = 3;
    v.knownsibship(2, 1) = 9;
    v.knownsibship(3, 1) = 9;
    st.groupflag = 1;
    MoveOutcome m;
    m.guardexit = true;
    return m;
  });
  int flag = 0;
  anneal(flag, 5);
  EXPECT_EQ(log.moves, 1);
  EXPECT_TRUE(log.iterations.empty());
  EXPECT_TRUE(log.checkpoints.empty());
  EXPECT_EQ(v.knownsibship(2, 1), 0);
  EXPECT_EQ(v.knownsibship(3, 1), 0);
  EXPECT_EQ(a.timespent(1), spent);
}

TEST_F(Chain, KnownParentsOfEveryOffspringLeaveTheInitialConfiguration) {
  prepare(12, 2, 1, 1);
  auto& v = variables;
  // Every offspring has known candidates of both sexes (stored as -c).
  for (int i = 1; i <= v.smplsize; ++i) {
    v.knownsibship(i, 1) = -1;
    v.knownsibship(i, 2) = -1;
    v.indivparent(i, 1) = 1;
    v.indivparent(i, 2) = 1;
  }
  v.anyknownsibshipq(1) = v.anyknownsibshipq(2) = 1;
  v.knownprntq(1, 1) = v.knownprntq(1, 2) = 1;
  ChainLog log;
  testing::scriptchain(log, [](ChainState&) { return MoveOutcome{}; });
  int flag = 1;
  anneal(flag, 5);
  EXPECT_EQ(log.moves, 0);
  EXPECT_TRUE(log.checkpoints.empty());
  EXPECT_EQ(archivesize(), 1);
  EXPECT_EQ(v.btnumfamily(1), 1);
  EXPECT_EQ(v.btnumfamily(3), 1);
  EXPECT_EQ(flag, 1);
}

// A resume hook that restores the fresh configuration with the given Tmr.
bool restorewith(ChainState& st, std::int32_t tmr) {
  firstconfig(st.crnumassign);
  setinitconfiglogl(1, st.maxhalfsib);
  variables.btloglikelihood = variables.crloglikelihood = -100.0;
  for (int k = 1; k <= 3; ++k) variables.btnumfamily(k) = variables.crnumfamily(k);
  st.Tmr = tmr;
  st.temperature = 1.0;
  return true;
}

TEST_F(Chain, RestoredFinishedChainGoesStraightToTheEnd) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState&) { return MoveOutcome{}; });
  searchhooks().readmidresult = [](ChainState& st) { return restorewith(st, 201); };
  variables.restart = 1;
  int flag = 1;
  anneal(flag, 5);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(log.moves, 0);
  EXPECT_EQ(log.checkpoints, std::vector<std::int32_t>{201});
}

TEST_F(Chain, RestoredChainWithCutShortReturnsMinusOne) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState&) { return MoveOutcome{}; });
  searchhooks().readmidresult = [](ChainState& st) { return restorewith(st, 3); };
  variables.restart = 1;
  variables.runcutshortq = 1;
  int flag = 1;
  anneal(flag, 5);
  EXPECT_EQ(flag, -1);
  EXPECT_EQ(log.moves, 0);
  EXPECT_TRUE(log.checkpoints.empty());
}

TEST_F(Chain, ResumedTemperatureContinuesAtItsSavedIteration) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState& st) {
    MoveOutcome m;
    m.chainend = true;
    (void)st;
    return m;
  });
  searchhooks().readmidresult = [](ChainState& st) {
    restorewith(st, 4);
    st.TmrItr = 500;
    st.Itr = 9000;
    return true;
  };
  variables.restart = 1;
  int flag = 1;
  anneal(flag, 5);
  ASSERT_EQ(log.iterations.size(), 1u);
  EXPECT_EQ(log.iterations[0].Tmr, 4);
  EXPECT_EQ(log.iterations[0].TmrItr, 500);
  EXPECT_EQ(log.iterations[0].Itr, 9001);
}

TEST_F(Chain, FailedResumeDrawsAsFreshlySeeded) {
  std::vector<double> fresh;
  resetran2(variables.i_seed);
  for (int k = 0; k < 3; ++k) fresh.push_back(ran2());
  for (const int restart : {1, 0}) {
    SCOPED_TRACE(restart);
    for (int k = 0; k < 5; ++k) ran2();  // the stream has moved on
    ChainLog log;
    std::vector<double> drawn;
    testing::scriptchain(log, [&drawn](ChainState&) {
      drawn.push_back(ran2());
      MoveOutcome m;
      m.chainend = drawn.size() == 3;
      return m;
    });
    variables.restart = restart;
    int flag = 1;
    anneal(flag, 5);
    if (restart == 1)
      EXPECT_EQ(drawn, fresh);
    else
      EXPECT_NE(drawn, fresh);
    archiveconfigremoveall();
  }
}

TEST_F(Chain, FreshStartSeedsTheArchiveAndTheBestCopy) {
  ChainLog log;
  testing::scriptchain(log, [](ChainState&) {
    MoveOutcome m;
    m.chainend = true;
    return m;
  });
  int flag = 1;
  anneal(flag, 5);
  const auto& v = variables;
  EXPECT_EQ(archivesize(), 1);
  EXPECT_EQ(v.btloglikelihood, v.crloglikelihood);
  EXPECT_EQ(v.bestlogl, v.btloglikelihood);
  EXPECT_EQ(v.minloglikelihood, v.bestlogl - 10.0);
  for (int i = 1; i <= v.smplsize; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(v.btindivloc(i, j), v.crindivloc(i, j));
}

TEST_F(Chain, OffspringUntypedEverywhereMovesWithoutAHang) {
  auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l) setgtype({0, 0}, v.indivgtype2(l), 1, v.obsnumallele(l), v.genotypeid2);
  ASSERT_FALSE(typedatofferedlocus(1));
  resetsearchhooks();
  std::int64_t picked = 0, moves = 0;
  searchhooks().movestage = [&](ChainState& st) {
    MoveOutcome m = movestage(st);
    ++moves;
    if (annealvariables.moveindiv == 1 && annealvariables.movingtype == 1) ++picked;
    m.chainend = st.Itr == 3000;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  EXPECT_EQ(moves, 3000);
  EXPECT_GT(picked, 50);
}

// ---- Random relabelling ----

TEST(Relabel, ShuffleEqualsTheWorkedDrawAndKeepsThePedigree) {
  for (const int numsex : {2, 1}) {
    SCOPED_TRACE(numsex);
    variables = Variables{};
    annealvariables = AnnealVariables{};
    auto& v = variables;
    v.numsex = numsex;
    v.smplsize = 5;
    v.crindivloc.allocate(5, 3);
    // Families 1..3 (fathers), 1..2 mothers (monoecious: one numbering).
    const int f[5] = {1, 2, 3, 1, 2}, m[5] = {1, 1, 2, 2, 3};
    for (int i = 1; i <= 5; ++i) {
      v.crindivloc(i, 1) = f[i - 1];
      v.crindivloc(i, 2) = numsex == 1 ? m[i - 1] : std::min(m[i - 1], 2);
      v.crindivloc(i, 3) = 1;
    }
    v.crnumfamily(1) = 3;
    v.crnumfamily(2) = numsex == 1 ? 3 : 2;
    annealvariables.lastfamilyid(1) = 4;
    // Sex 1 (u < 0.5); c = 3: j = 2, label(1) = 2, list = (1, 3); c = 2:
    // j = 1, label(2) = 1, list = (3); c = 1: j = 1, label(3) = 3.
    ran2resetcount();
    ran2script({0.3, 0.5, 0.1, 0.9});
    relabelfamilies();
    ran2unscript();
    EXPECT_EQ(ran2drawcount(), 4);
    const int map[4] = {0, 2, 1, 3};
    for (int i = 1; i <= 5; ++i) {
      EXPECT_EQ(v.crindivloc(i, 1), map[f[i - 1]]);
      const int mother = numsex == 1 ? map[m[i - 1]] : std::min(m[i - 1], 2);
      EXPECT_EQ(v.crindivloc(i, 2), mother);
    }
    EXPECT_EQ(annealvariables.lastfamilyid(1), 0);
  }
}

// ---- Allele-frequency phases ----

class Phases : public Chain {
 protected:
  void SetUp() override {
    Chain::SetUp();
    auto& v = variables;
    v.fulllikelihoodmethodq = 0;
    v.quicksearchq = 1;
    v.updateallelefre = 2;
    v.midfilename(3) = "chain.MidResult4";
  }
  static std::vector<double> frequencies() {
    const auto& v = variables;
    std::vector<double> f;
    for (int l = 1; l <= v.numloci; ++l)
      for (int a = 1; a <= v.obsnumallele(l); ++a) f.push_back(v.obsallelefre(l)(a));
    return f;
  }
};

// The end of a phase under the pair-score method re-estimates the
// frequencies whenever the chain improved its best configuration; either way
// process 0 leaves the frequencies in force with the next phase in the
// between-phase file: one record per locus (26 characters a value, 17 digits
// after the point), then the phase.
TEST_F(Phases, EndOfPhaseUpdatesWhenTheChainImprovedAndRecordsTheNextPhase) {
  const auto& v = variables;
  const std::vector<double> initial = frequencies();
  struct Case {
    std::int64_t improvements;
    int phase;
    bool updated;
  };
  for (const Case c : {Case{0, 2, false}, Case{2, 3, true}}) {
    SCOPED_TRACE(c.improvements);
    std::filesystem::remove("chain.MidResult4");
    ChainLog log;
    testing::scriptchain(log, [&c](ChainState& st) {
      st.NImprove = c.improvements;
      MoveOutcome m;
      m.chainend = true;
      return m;
    });
    int flag = 1;
    anneal(flag, c.phase);
    archiveconfigremoveall();
    EXPECT_EQ(flag, 1);
    const std::vector<double> now = frequencies();
    EXPECT_EQ(now != initial, c.updated);
    std::size_t k = 0;
    for (int l = 1; l <= v.numloci; ++l) {
      double sum = 0.0;
      for (int a = 1; a <= v.obsnumallele(l); ++a) sum += now[k++];
      EXPECT_NEAR(sum, 1.0, 1e-9) << l;
    }
    ASSERT_TRUE(std::filesystem::exists("chain.MidResult4"));
    std::istringstream in(testing::readfile("chain.MidResult4"));
    std::string line;
    k = 0;
    for (int l = 1; l <= v.numloci; ++l) {
      ASSERT_TRUE(std::getline(in, line));
      ASSERT_EQ(line.size(), 26u * static_cast<std::size_t>(v.obsnumallele(l))) << line;
      for (int a = 1; a <= v.obsnumallele(l); ++a) {
        const std::string field = line.substr(26u * static_cast<std::size_t>(a - 1), 26);
        EXPECT_EQ(field.find('.') + 18, field.find('E')) << field;
        EXPECT_DOUBLE_EQ(std::stod(field), now[k++]);
      }
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, fio::edit("I9", c.phase + 1));
    EXPECT_FALSE(std::getline(in, line));
  }
}

// A finished chain in the checkpoint is the phase before the one the
// frequency file names: a restart anneals the named phase afresh in the run
// restored (outside the phases the finished chain goes straight to its end).
TEST_F(Phases, RestartAfterAFinishedPhaseAnnealsTheNextPhase) {
  auto& v = variables;
  struct Case {
    int updating;
    bool annealed;
  };
  for (const Case c : {Case{2, true}, Case{0, false}}) {
    SCOPED_TRACE(c.updating);
    v.updateallelefre = c.updating;
    ChainLog log;
    testing::scriptchain(log, [](ChainState&) {
      MoveOutcome m;
      m.chainend = true;
      return m;
    });
    searchhooks().readmidresult = [](ChainState& st) {
      restorewith(st, 601);
      variables.krun = 3;
      return true;
    };
    v.restart = 1;
    int flag = 1;
    anneal(flag, 4);
    archiveconfigremoveall();
    EXPECT_EQ(log.moves, c.annealed ? 1 : 0);
    EXPECT_EQ(v.krun, 3);
    ASSERT_EQ(log.checkpoints.size(), 1u);
  }
}

// ---- Stops of the set-up ----

TEST_F(Chain, SelfedOffspringWithoutInbreedingStops) {
  prepare(13, 1, 1, 0);
  auto& v = variables;
  // Offspring 2 has candidate 1 as its known parent in both roles.
  v.knownsibship(2, 1) = v.knownsibship(2, 2) = -1;
  v.indivparent(2, 1) = v.indivparent(2, 2) = 1;
  v.anyknownsibshipq(1) = v.anyknownsibshipq(2) = 1;
  v.numknownprnt(1) = v.numknownprnt(2) = 1;
  v.knownprntq(1, 1) = v.knownprntq(1, 2) = 1;
  ChainLog log;
  testing::scriptchain(log, [](ChainState&) { return MoveOutcome{}; });
  int flag = 1;
  try {
    anneal(flag, 5);
    FAIL() << "no stop";
  } catch (const FatalStop& s) {
    EXPECT_EQ(s.code, 1);
  }
  EXPECT_EQ(testing::readfile("Vorpel2.ErrorMessage"),
            "Aborting due to error in initial configuration!\nOffspring 2 is from selfing defined by known "
            "parentage/sibship data. This is NOT allowed as inbreeding is set as absent!\nProgram stopped in "
            "subroutine ANNEAL, dataset = chain.\n");
}

}  // namespace
}  // namespace vorpel
