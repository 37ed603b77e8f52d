// Iterations and accepted moves per second of an annealing chain (proposal,
// scoring, acceptance and application) on a project of the tests' pedigree
// simulator: 40 full-sib families of 5 offspring (200 offspring) at 15 loci of
// 10 alleles with 1% dropout and 1% other errors, under the full-likelihood
// method (1) and the pairwise-score method (0). Only the move stage is timed,
// not the chain's set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "config/pairscore.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"
#include "prep/initialize.hpp"
#include "prep/pairmatrix.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace {

using namespace vorpel;

constexpr double kErrorRate = 0.01;

const std::vector<testing::SimLocus>& loci() {
  static const std::vector<testing::SimLocus> l(15, testing::SimLocus{10, 0, kErrorRate, kErrorRate});
  return l;
}

// The simulated project as the tests' data description (allele numbers as
// the allele names).
testing::Data simulated() {
  sim::SimParams par;
  par.seed = 4040;
  par.families = 40;
  par.famsize = 5.0;
  par.famdist = "fixed";
  par.loci = 15;
  par.alleles = 10;
  par.dropout = par.error = kErrorRate;
  const sim::Simulation s = sim::simulate(par);
  testing::Data d;
  d.dominant.assign(15, 0);
  d.droprate.assign(15, kErrorRate);
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    testing::Person p{x.id, {}, x.ploidy};
    for (const auto& g : x.obs) p.raw.push_back({g[0], g[1]});
    d.offspring.push_back(p);
  }
  return d;
}

void prepare(int method) {
  testing::preparesample(simulated(), loci(), 0);
  auto& v = variables;
  for (int s = 1; s <= 2; ++s)
    if (v.maxmatings(s) == 0) v.maxmatings(s) = v.smplsize;
  v.fname = "bench";
  v.midfilename(5) = "bench.MidResult6";
  v.fulllikelihoodmethodq = method;
  v.numrun = 1;
  v.lengthrun = 1;
  v.restart = 0;
  v.iarchive = 1;
  v.bestlogl = -1e300;
  v.krun = 1;
  v.displayq = 0;
  auto& a = annealvariables;
  if (!a.selectedprntq.allocated())
    a.selectedprntq.allocate(Bounds(0, std::max({v.numcandidate(1), v.numcandidate(2), 1})));
  if (method == 0) {
    v.quicksearchq = v.pairwiseoptionq = 1;
    calculatepairprob(2);
    setsumsibprb();
  }
  setprecision(v.likelihoodprecision);
}

void BM_chain(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  std::optional<testing::TempDir> dir;
  prepare(method);
  dir.emplace();
  constexpr std::int64_t kMoves = 3000;
  double moves = 0.0, accepted = 0.0;
  for (auto _ : state) {
    double seconds = 0.0;
    resetsearchhooks();
    searchhooks().movestage = [&](ChainState& st) {
      const auto t0 = std::chrono::steady_clock::now();
      MoveOutcome m = movestage(st);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      moves += 1.0;
      accepted += m.decision;
      m.chainend = m.chainend || st.Itr == kMoves;
      return m;
    };
    int flag = 1;
    anneal(flag, 5);
    archiveconfigremoveall();
    state.SetIterationTime(seconds);
  }
  resetsearchhooks();
  state.counters["offspring"] = variables.smplsize;
  state.counters["iterations/s"] = benchmark::Counter(moves, benchmark::Counter::kIsRate);
  state.counters["accepted/s"] = benchmark::Counter(accepted, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_chain)->Arg(1)->Arg(0)->ArgName("method")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
