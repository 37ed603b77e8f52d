// The timing loop of the engine benchmarks: the loaded family structure is
// scored once per benchmark iteration.
#pragma once

#include <benchmark/benchmark.h>

#include "control/kernels.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel::bench {

// Scores the loaded structure on every iteration and reports the evaluation
// rate and the last log likelihood (a check that every variant scores the
// same data); returns that log likelihood.
inline double evaluateloop(benchmark::State& state) {
  double logl = 0.0;
  for (auto _ : state) {
    familylikelihood(logl, kImpossibleLogL, 1, 0, 0);
    benchmark::DoNotOptimize(logl);
  }
  state.counters["evaluations/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["logL"] = logl;
  return logl;
}

}  // namespace vorpel::bench
