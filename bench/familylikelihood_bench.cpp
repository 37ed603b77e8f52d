// The configuration likelihood driver on simulated clusters: a mother with
// several fathers (families of five offspring, every family absorbable), at
// 20 microsatellite loci (ten alleles) or 200 SNP loci, error-free or with
// genotyping errors. Each evaluation prepares the structure's tables, runs
// the screens and sums every locus.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "likelihood/driverfixture.hpp"
#include "likelihood/likelihood.hpp"

namespace {

using namespace vorpel;

void BM_familylikelihood(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool snp = state.range(1) == 1;
  const bool errors = state.range(2) == 1;
  const double drop = errors ? 0.01 : 0.0, other = errors ? 0.01 : 0.0;
  std::vector<testing::SimLocus> loci(snp ? 200 : 20, testing::SimLocus{snp ? 2 : 10, 0, drop, other});
  std::vector<testing::Triple> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({1 + (i - 1) / 5, 1, i});
  std::mt19937 rng(4242);
  testing::SimOptions o;
  o.missing = 0.02;
  testing::preparesample(testing::simulate(rng, rows, 20, loci, o), loci, 1);
  variables.inferparentprt = {};
  testing::loadstructure(rows);
  double logl = 0.0;
  for (auto _ : state) {
    familylikelihood(logl, kImpossibleLogL, 1, 0, 0);
    benchmark::DoNotOptimize(logl);
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["logL"] = logl;
}
BENCHMARK(BM_familylikelihood)
    ->ArgsProduct({{10, 50, 200}, {0, 1}, {0, 1}})
    ->ArgNames({"offspring", "snp", "errors"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
