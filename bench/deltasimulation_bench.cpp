// The DELTA simulation of the parentage thresholds (diploid offspring, both
// parent sexes simulated), on two simulated projects of 200 offspring:
// - "full": 15 loci of 8 alleles and 1% typing errors; true parents and
//   unrelated candidates overlap, so every replicate is simulated;
// - "early_stop": 100 loci of 20 alleles and rare errors; each process stops
//   after 20 replicates of its block and copies the rest.
// Reports the replicates a process simulated. Runs under mpiexec as well:
// each process takes its block of replicates.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "control/parallel.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "pairwise/stagefixture.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace {

using namespace vorpel;

void BM_determinedeltavalue(benchmark::State& state) {
  const bool informative = state.range(0) == 1;
  std::vector<std::string> settings{"families=50",     "famsize=4",       "famdist=fixed",
                                    "candfathers=0.5", "candmothers=0.5", "seed=21"};
  if (informative) {
    for (const char* s : {"loci=100", "alleles=20", "freq=equal", "error=0.0001", "dropout=0.0001"})
      settings.emplace_back(s);
  } else {
    for (const char* s : {"loci=15", "alleles=8", "error=0.01", "decoyfathers=15", "decoymothers=14"})
      settings.emplace_back(s);
  }
  // Every process prepares the project in a folder of its own: the
  // preparation's files are read back by process 0 only after a serial start.
  testing::TempDir local;
  variables.threadid = 0;
  variables.numthreads = 1;
  {
    const par::SoloScope solo;
    testing::preparestage(settings);
  }
  auto& v = variables;
  v.threadid = par::rank();
  v.numthreads = par::size();
  v.displayq = 0;
  v.parallelq = 0;
  v.numberfsfamily = 0;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  setfamilystruc(v.smplsize, 2);
  for (auto _ : state) determinedeltavalue(2);
  state.counters["replicates_sex1"] = simuvariables.nsimulated(1);
  state.counters["replicates_sex2"] = simuvariables.nsimulated(2);
  state.counters["processes"] = par::size();
}
BENCHMARK(BM_determinedeltavalue)->ArgName("early_stop")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
