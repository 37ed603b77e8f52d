// The rescoring of every cluster of a configuration and the full-likelihood
// screen of one sibship move, on simulated samples of tree-shaped clusters
// (four fathers and five mothers each) at 20 microsatellite loci with typing
// errors. The screen runs with a margin that lets the move through (both
// configurations summed in full) and with one that rejects it at once.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "config/config.hpp"
#include "config/fullmovefixture.hpp"
#include "config/fullmoves.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/initialize.hpp"

namespace {

using namespace vorpel;

const std::vector<testing::SimLocus>& microsats() {
  static const std::vector<testing::SimLocus> loci(20, testing::SimLocus{8, 0, 0.01, 0.01});
  return loci;
}

// k clusters, scored and in the cluster tables; pruning as a run starts it.
void sample(int k) {
  std::mt19937 rng(2828);
  std::vector<testing::Triple> rows;
  int next = 1;
  for (int c = 0; c < k; ++c) {
    const auto part = testing::clustertriples(rng, 4, 5, 0, 4, 100 * (c + 1), next);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  testing::MoveSample s;
  s.priortype = 1;
  s.loci = &microsats();
  testing::preparemoves(rng, rows, s);
  setprecision(variables.likelihoodprecision);
}

void BM_updatefamilylogl(benchmark::State& state) {
  sample(static_cast<int>(state.range(0)));
  auto& v = variables;
  FArray<double, 1> logl{"logl"};
  logl.allocate(v.crnumfamily(3));
  for (auto _ : state) {
    v.inferparentprt = view(v.inferparent);
    v.indivorder = view(v.number1tgt);
    updatefamilylogl(currentconfig(), view(logl), v.crnumfamily(3));
    benchmark::DoNotOptimize(logl.data());
  }
  state.counters["offspring"] = v.smplsize;
  state.counters["clusters/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * v.crnumfamily(3), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_updatefamilylogl)->Arg(5)->Arg(20)->ArgName("clusters")->Unit(benchmark::kMillisecond);

// The first offspring moves to a new father within its cluster.
void BM_screen(benchmark::State& state) {
  sample(4);
  auto& v = variables;
  auto& a = annealvariables;
  const int mover = 1;
  const int c = v.crindivloc(mover, 3);
  a.movingtype = 1;
  a.moveindiv = mover;
  a.hostfamily(1) = v.crnumfamily(1) + 1;
  a.hostfamily(2) = v.crindivloc(mover, 2);
  a.hostfamily(3) = c;
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  a.numindivparentage.fill(0);
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 3) != c) continue;
    const int row = ++a.numindiv(2);
    a.indivloc2(row, 1) = i == mover ? a.hostfamily(1) : v.crindivloc(i, 1);
    a.indivloc2(row, 2) = v.crindivloc(i, 2);
    a.indivloc2(row, 4) = i;
    const int list = i == mover ? 3 : 2;
    a.indivlocidx(++a.numindivlocidx(list), list) = row;
  }
  const double margin = state.range(0) == 1 ? 1e6 : -1e6;
  double r = 0.0;
  for (auto _ : state) {
    r = margin;
    screen(r, a.numindiv(2), a.clustersize(3, c), 1);
    benchmark::DoNotOptimize(r);
  }
  state.counters["members"] = a.numindiv(2);
  state.counters["r-margin"] = r - margin;
}
BENCHMARK(BM_screen)->Arg(0)->Arg(1)->ArgName("reject")->Unit(benchmark::kMicrosecond);

}  // namespace
