// The configuration likelihood driver on simulated clusters: a mother with
// several fathers (families of five offspring, every family absorbable), at
// 20 microsatellite loci (ten alleles) or 200 SNP loci, error-free or with
// genotyping errors. Each evaluation prepares the structure's tables, runs
// the screens and sums every locus.
#include <benchmark/benchmark.h>

#include <random>
#include <utility>
#include <vector>

#include "control/testhooks.hpp"
#include "evaluateloop.hpp"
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
  bench::evaluateloop(state);
}
BENCHMARK(BM_familylikelihood)
    ->ArgsProduct({{10, 50, 200}, {0, 1}, {0, 1}})
    ->ArgNames({"offspring", "snp", "errors"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

using namespace vorpel;

// Cyclic half-sib clusters: 20 fathers and 20 mothers, 200 offspring dealt
// round the families. Shape 0: father i mates with mothers i and i + 1 (one
// cycle through all 40 parents); shape 1: also with mother i + 5 (chords
// across the cycle, 60 families). No parent has a single mate, so every locus
// goes through the genotype reduction and the layered peeling. Counters: the
// evaluation rate, and the conditioned sex's parent count of the structure
// (the locus is scored impossible only when it exceeds 100, so "over100" is
// the share of loci that hit the limit). Argument prune: 1 with the pruning
// by pair tables, 0 without.
void BM_cycliccluster(benchmark::State& state) {
  const bool chords = state.range(0) == 1;
  const bool snp = state.range(1) == 1;
  const bool errors = state.range(2) == 1;
  testhooks::noprune = state.range(3) == 1 ? 0 : 1;
  const double drop = errors ? 0.01 : 0.0, other = errors ? 0.01 : 0.0;
  std::vector<testing::SimLocus> loci(snp ? 100 : 10, testing::SimLocus{snp ? 2 : 10, 0, drop, other});
  std::vector<std::pair<int, int>> pairs;
  for (int i = 1; i <= 20; ++i) {
    pairs.push_back({i, i});
    pairs.push_back({i, i % 20 + 1});
    if (chords) pairs.push_back({i, (i + 4) % 20 + 1});
  }
  std::vector<testing::Triple> rows;
  for (int o = 1; o <= 200; ++o) {
    const auto& [f, m] = pairs[static_cast<std::size_t>(o - 1) % pairs.size()];
    rows.push_back({f, m, o});
  }
  std::mt19937 rng(2020);
  testing::SimOptions opt;
  opt.missing = 0.02;
  testing::preparesample(testing::simulate(rng, rows, 20, loci, opt), loci, 1);
  variables.inferparentprt = {};
  testing::loadstructure(rows);
  bench::evaluateloop(state);
  state.counters["conditioned"] = variables.numparent(1);
  state.counters["over100"] = variables.numparent(1) > 100 ? 1.0 : 0.0;
  testhooks::noprune = 0;
}
BENCHMARK(BM_cycliccluster)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"chords", "snp", "errors", "prune"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
