// The pair loop of the pairwise stage on 1,000 offspring (499,500 pairs) at
// 20 informative loci: with the per-row dyad tables (pairwise option 0) and
// with the pair matrices (option 1). Reports pairs per second of the whole
// stage (pair files, partner lists, merge). Runs under mpiexec as well:
// each process takes its block of pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/pairfixture.hpp"

namespace {

using namespace vorpel;

void BM_pairrelation(benchmark::State& state) {
  testing::PairSample p;
  p.offspring = 1000;
  p.loci = 25;  // 20 informative loci; every fifth has a single allele
  p.fathers = 0;
  p.mothers = 0;
  variables.threadid = par::rank();
  variables.numthreads = par::size();
  const bool matrices = state.range(0) == 1;
  testing::preparepairs(p, [&] { variables.quicksearchq = matrices ? 1 : 0; });
  variables.fname = "bench_pairwise";
  for (auto _ : state) {
    pairrelation();
  }
  const double pairs = 1000.0 * 999.0 / 2.0;
  state.counters["pairs_per_s"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["processes"] = par::size();
  if (par::rank() == 0) {
    for (const char* s : {".PairwiseFullSibDyad", ".PairwiseHalfSibDyad", ".PairCluster"})
      std::remove((variables.fname + s).c_str());
    std::remove(trim(variables.midfilename(5)).c_str());
  }
}
BENCHMARK(BM_pairrelation)->ArgName("matrices")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond);

// The whole stage with 100 candidates of each sex: the DELTA simulation of
// the thresholds (10000 replicates of 200 simulated candidates per sex) and
// the parentage of 1,000 offspring.
void BM_pairrelation_candidates(benchmark::State& state) {
  testing::PairSample p;
  p.offspring = 1000;
  p.loci = 25;
  p.fathers = 100;
  p.mothers = 100;
  variables.threadid = par::rank();
  variables.numthreads = par::size();
  testing::preparepairs(p, [] { variables.quicksearchq = 0; });
  variables.fname = "bench_pairwise";
  for (auto _ : state) pairrelation();
  state.counters["processes"] = par::size();
  if (par::rank() == 0) {
    for (const char* s :
         {".PairwiseFullSibDyad", ".PairwiseHalfSibDyad", ".PairCluster", ".PairwisePaternity", ".PairwiseMaternity"})
      std::remove((variables.fname + s).c_str());
    std::remove(trim(variables.midfilename(5)).c_str());
  }
}
BENCHMARK(BM_pairrelation_candidates)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
