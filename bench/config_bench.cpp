// The configuration routines on the search's innermost path: familybuild of a
// cluster (with and without the likelihood tables), a cold load of the
// mover's cluster into focal slot 1, and the rebuild of a cluster slot, for
// clusters of 20, 200 and 2,000 members in a polygamous two-sex sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/workspace.hpp"

namespace {

using namespace vorpel;

// One cluster of m offspring in full-sib families of three, linked in a
// chain: family f has father (f + 1)/2 and mother f/2 + 1, so that every
// parent but the ends has two mates.
void setupcluster(int m) {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  auto& v = variables;
  auto& a = annealvariables;
  v.smplsize = m;
  v.numsex = 2;
  v.maxmatings(1) = v.maxmatings(2) = m;
  v.crindivloc.allocate(m, 3);
  allocatemovespace();
  allocatescratch();
  int fathers = 0, mothers = 0;
  for (int i = 1; i <= m; ++i) {
    const int f = (i - 1) / 3 + 1;
    v.crindivloc(i, 1) = (f + 1) / 2;
    v.crindivloc(i, 2) = f / 2 + 1;
    v.crindivloc(i, 3) = 1;
    fathers = std::max(fathers, v.crindivloc(i, 1));
    mothers = std::max(mothers, v.crindivloc(i, 2));
    for (int col = 1; col <= 3; ++col) a.indivloc1(i, col) = v.crindivloc(i, col);
    a.indivloc1(i, 4) = i;
  }
  v.crnumfamily(1) = fathers;
  v.crnumfamily(2) = mothers;
  v.crnumfamily(3) = 1;
  v.indivorder = view(v.number1tgt);
  std::int32_t count = 0, largest = 0;
  familybuild(view(a.indivloc1), 1, m, 1, count, largest, 1, 0, 0, 0);
  setclustersize(1, count, largest);
  setinitcluster();
}

void BM_familybuild(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  const int build = static_cast<int>(state.range(1));
  setupcluster(m);
  auto& v = variables;
  v.indivorder = view(v.number1tgt);
  std::int32_t count = 0, largest = 0;
  for (auto _ : state) {
    familybuild(view(annealvariables.indivloc1), 1, m, 1, count, largest, build, 0, 0, 0);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * m);
}
BENCHMARK(BM_familybuild)->ArgsProduct({{20, 200, 2000}, {1, 0}})->ArgNames({"members", "build"});

void BM_familybuild0_cold(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  setupcluster(m);
  for (auto _ : state) {
    annealvariables.lastfamilyid(1) = 0;
    familybuild0(1, 1);
    benchmark::DoNotOptimize(annealvariables.numberfsfamily1);
  }
  state.SetItemsProcessed(state.iterations() * m);
}
BENCHMARK(BM_familybuild0_cold)->Arg(20)->Arg(200)->Arg(2000)->ArgName("members");

void BM_addcluster(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  setupcluster(m);
  auto& v = variables;
  auto& a = annealvariables;
  const auto table = view(a.indivloc1);
  const auto identity = view(std::as_const(v.number1tgt));
  const FView<const std::int32_t> sizes = view(a.clustersize, 1, 1, 6);
  for (auto _ : state) {
    addcluster(table, 1, sizes, m, m, identity, 1);
    benchmark::DoNotOptimize(v.indivclusteridx(1));
  }
  state.SetItemsProcessed(state.iterations() * m);
}
BENCHMARK(BM_addcluster)->Arg(20)->Arg(200)->Arg(2000)->ArgName("members");

}  // namespace
