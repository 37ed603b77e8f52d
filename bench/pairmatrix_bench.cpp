// The pair log-likelihood matrices of a pairwise-score run: every matrix of a
// two-sex sample with candidates of both sexes (full and half sibs, fathers
// and mothers) recomputed by calculatepairprob without files, for 1,000 and
// 5,000 offspring at 20 informative loci (two to five alleles, some missing,
// genotyping errors at part of the loci). Reports the peak resident memory
// of the process (run one size per process for a clean figure). Runs under
// mpiexec as well: every process runs the same fixed number of iterations.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/pairfixture.hpp"
#include "prep/pairmatrix.hpp"

namespace {

using namespace vorpel;

void BM_calculatepairprob(benchmark::State& state) {
  testing::PairSample p;
  p.offspring = static_cast<int>(state.range(0));
  p.loci = 25;  // 20 informative loci; every fifth has a single allele
  p.fathers = 100;
  p.mothers = 100;
  variables.threadid = par::rank();
  variables.numthreads = par::size();
  // Prepared without the pairwise option (no dyad files), which is then switched on.
  testing::preparepairs(p, [] { variables.quicksearchq = 0; });
  variables.pairwiseoptionq = 1;
  for (auto _ : state) {
    calculatepairprob(2);
    benchmark::DoNotOptimize(variables.prbfspair.data());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["processes"] = par::size();
}
BENCHMARK(BM_calculatepairprob)->Arg(1000)->Arg(5000)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
