// A small simulated sample prepared by the start-up stages, ready for a
// whole call of anneal, and scripted move stages and checkpoint hooks that
// record what the temperature loop did.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"

namespace vorpel::testing {

inline const std::vector<SimLocus>& chainloci() {
  static const std::vector<SimLocus> loci{{4, 0, 0.01, 0.01}, {3, 0, 0.0, 0.0}, {2, 0, 0.01, 0.0}, {5, 0, 0.0, 0.01}};
  return loci;
}

// A random tree of families (by default two families of three parents) and
// two unrelated offspring, full-likelihood method, one run
// of length 0, no restart; the working folder is the caller's.
inline void preparechain(std::uint32_t seed, int numsex = 2, int fathers = 0, int mothers = 0, int nparents = 3,
                         int maxkids = 3) {
  std::mt19937 rng(seed);
  auto rows = randomtree(rng, nparents, maxkids);
  Data d = simulate(rng, rows, 2, chainloci(), {}, numsex);
  // Candidates: unrelated individuals typed at every locus.
  std::uniform_int_distribution<int> allele(11, 12);
  for (int k = 0; k < fathers + mothers; ++k) {
    Person p{(k < fathers ? "f" : "m") + std::to_string(k + 1), {}, 2};
    for (std::size_t l = 0; l < chainloci().size(); ++l) p.raw.push_back({allele(rng), allele(rng)});
    (k < fathers ? d.fathers : d.mothers).push_back(p);
  }
  preparesample(d, chainloci(), 0);
  auto& v = variables;
  // No mating limit, as the settings reader writes it (0 read as the sample size).
  for (int s = 1; s <= 2; ++s)
    if (v.maxmatings(s) == 0) v.maxmatings(s) = v.smplsize;
  v.fname = "chain";
  v.midfilename(5) = "chain.MidResult6";
  v.fulllikelihoodmethodq = 1;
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
}

// What the hooks saw.
struct ChainLog {
  std::vector<IterationRecord> iterations;
  std::vector<std::int32_t> checkpoints;  // Tmr of every checkpoint written
  std::int64_t moves = 0;
};

// Installs a move stage made of `decide` (called with the state, returns the
// decision; it updates the counters as the acceptance stage would) and hooks
// that log checkpoints and iterations into log.
inline void scriptchain(ChainLog& log, std::function<MoveOutcome(ChainState&)> decide) {
  resetsearchhooks();
  auto& h = searchhooks();
  h.movestage = [&log, decide](ChainState& st) {
    ++log.moves;
    return decide(st);
  };
  h.savemidresult = [&log](const ChainState& st) { log.checkpoints.push_back(st.Tmr); };
  setiterationobserver([&log](const IterationRecord& r) {
    IterationRecord copy = r;
    copy.crindivloc = nullptr;
    copy.inferparent = nullptr;
    log.iterations.push_back(copy);
  });
}

}  // namespace vorpel::testing
