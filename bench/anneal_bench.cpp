// Iterations and accepted moves per second of an annealing chain (proposal,
// scoring, acceptance and application) on a simulated sample of 40 full-sib
// families (about 200 offspring) at 15 loci of 10 alleles with 1% typing
// errors, under the full-likelihood method (1) and the pairwise-score
// method (0). Only the move stage is timed, not the chain's set-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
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
#include "testutil.hpp"

namespace {

using namespace vorpel;

const std::vector<testing::SimLocus>& loci() {
  static const std::vector<testing::SimLocus> l(15, testing::SimLocus{10, 0, 0.01, 0.01});
  return l;
}

void prepare(int method) {
  std::mt19937 rng(4040);
  const auto rows = testing::randomtree(rng, 41, 9);
  const testing::Data d = testing::simulate(rng, rows, 0, loci());
  testing::preparesample(d, loci(), 0);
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
