// A chain on the small prepared sample whose move stage accepts by a ran2
// draw, or makes real moves, with the real checkpoint and progress files, a
// checkpoint at a chosen iteration and, optionally, a stop of the program
// right after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/progress.hpp"
#include "chainfixture.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

// Thrown by the checkpoint hook to stand for a program killed after a save.
struct Killed {};

struct ScriptedRun {
  std::int64_t saveat = 3000;  // the iteration after which a checkpoint is due
  std::int64_t end = 20000;    // the iteration at which the chain ends
  bool kill = false;           // stop right after the checkpoint of saveat
  std::vector<std::pair<std::int64_t, double>> draws;
};

// Names of the checkpoint files of the prepared sample.
inline void checkpointnames() {
  auto& v = variables;
  v.midfilename(1) = "chain.MidResult2";
  v.midfilename(2) = "chain.MidResult3";
  v.midfilename(4) = "chain.MidResult5";
}

// One call of anneal with the display on (so that the CPU stamp moves only
// when the move stage moves it) and no monitor block, restart as given, the
// given move stage. Returns false when the stage killed the run.
inline bool runchain(int restart, const std::function<MoveOutcome(ChainState&)>& stage) {
  auto& v = variables;
  checkpointnames();
  v.displayq = 1;
  v.monitormethod = 0;
  v.monitorinterval = 2000000000;
  v.restart = restart;
  v.bestlogl = -1e300;
  resetsearchhooks();
  searchhooks().movestage = stage;
  int flag = 1;
  try {
    anneal(flag, 5);
  } catch (const Killed&) {
    resetsearchhooks();
    return false;
  }
  resetsearchhooks();
  return true;
}

// A chain whose move stage accepts by a ran2 draw; restart as given.
inline bool runscripted(ScriptedRun& run, int restart) {
  return runchain(restart, [&run](ChainState& st) {
    if (run.kill && st.Itr == run.saveat + 1) throw Killed{};
    const double u = ran2();
    run.draws.emplace_back(st.Itr, u);
    MoveOutcome m;
    m.decision = u < 0.45 ? 1 : 0;
    st.NSucc += m.decision;
    st.NImprove = 1;
    if (m.decision == 0) ++st.NFail1, ++st.NFail2;
    // The checkpoint timer runs out: a save at the top of the next iteration.
    if (st.Itr == run.saveat) st.cpustamp = st.lastsave + 1000.0f;
    m.chainend = st.Itr == run.end;
    return m;
  });
}

// One iteration of a chain of real moves: where it stood, what it decided,
// the running log likelihood and the cooling rate after it.
struct RealIteration {
  std::int64_t Itr = 0;
  std::int32_t Tmr = 0;
  std::int32_t decision = 0;
  double crloglikelihood = 0.0;
  double rate = 0.0;
  bool operator==(const RealIteration&) const = default;
};

// A chain of real moves (proposal, scoring, acceptance) with a checkpoint
// after iteration saveat, killed right after it when kill is set, else ended
// at iteration end; restart as given. Returns the iterations it ran.
inline std::vector<RealIteration> runreal(std::int64_t saveat, std::int64_t end, bool kill, int restart) {
  resetsearchhooks();
  const auto real = searchhooks().movestage;
  std::vector<RealIteration> out;
  runchain(restart, [&](ChainState& st) {
    if (kill && st.Itr == saveat + 1) throw Killed{};
    MoveOutcome m = real(st);
    out.push_back({st.Itr, st.Tmr, m.decision, variables.crloglikelihood, annealvariables.rate});
    if (st.Itr == saveat) st.cpustamp = st.lastsave + 1000.0f;
    m.chainend = m.chainend || st.Itr == end;
    return m;
  });
  return out;
}

}  // namespace vorpel::testing
