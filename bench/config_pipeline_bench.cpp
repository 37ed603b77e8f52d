// One proposed move through the proposal routines in the search's order (host
// family, candidate-parent proposal, validity check, sibship-size counts) on a
// configuration of 2,000 offspring with candidates, known parents and
// sibships, excluded parents and sibships and conflict lists; and the check
// with the counts alone on one accepted sibship proposal.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/checkdriver.hpp"

namespace {

using namespace vorpel;
using namespace vorpel::testing;

constexpr int kOffspring = 2000;

void BM_proposal(benchmark::State& state) {
  PipelineRun run{PipelineKind::knownrelations, {}};
  TestRng rng(7);
  pipelineconfiguration(run, kOffspring, rng);
  seedrandom(11, 0);
  std::int64_t stages[5] = {0, 0, 0, 0, 0};
  for (auto _ : state) {
    // Proposals are evaluated and undone: the configuration stays the same.
    const PipelineStep step = pipelineproposal(run, rng, 0.0, false);
    ++stages[step.stage];
  }
  state.counters["checked"] = static_cast<double>(stages[3] + stages[4]);
  state.counters["accepted"] = static_cast<double>(stages[4]);
}
BENCHMARK(BM_proposal)->Unit(benchmark::kMicrosecond);

// The chain of proposals of BM_proposal replayed up to proposal `upto`
// (all when upto < 0); returns the accepted sibship proposal with the most
// table rows among them.
int replay(PipelineRun& run, int upto) {
  TestRng rng(7);
  pipelineconfiguration(run, kOffspring, rng);
  seedrandom(11, 0);
  int best = 0, rows = -1;
  for (int k = 0; k < (upto < 0 ? 2000 : upto + 1); ++k) {
    const PipelineStep step = pipelineproposal(run, rng, 0.0, false);
    const auto& a = annealvariables;
    if (step.stage == 4 && a.movingtype == 1 && a.numindiv(1) + a.numindiv(2) > rows) {
      rows = a.numindiv(1) + a.numindiv(2);
      best = k;
    }
  }
  return best;
}

void BM_checkandcounts(benchmark::State& state) {
  PipelineRun run{PipelineKind::knownrelations, {}};
  // The largest accepted sibship proposal of the first 2,000, left in the move tables.
  replay(run, replay(run, -1));
  auto& a = annealvariables;
  FArray<std::int16_t, 1> lengths, bounds;
  lengths.allocate(2);
  bounds.allocate(4);
  bounds(1) = bounds(2) = 1;
  FArray<std::int32_t, 1> sizes;
  sizes.allocate(2);
  const std::int32_t hostkind = a.hostfamily(3) == variables.crindivloc(a.moveindiv, 3) ? 1 : 2;
  std::int32_t flag = 0;
  for (auto _ : state) {
    checkconfiguration(flag, 0, hostkind, run.wholesex);
    newsibdist(lengths, bounds, hostkind, sizes);
    undosibdist(lengths);
    benchmark::DoNotOptimize(flag);
  }
  state.counters["valid"] = flag;
  state.counters["moved rows"] = static_cast<double>(a.numindiv(2));
  state.counters["kept rows"] = static_cast<double>(a.numindiv(1));
}
BENCHMARK(BM_checkandcounts)->Unit(benchmark::kMicrosecond);

}  // namespace
