// The main of the benchmarks that run under mpiexec: the process group is
// started before the benchmarks and ended after them, so that the processes
// share the work of the routine measured.
#include <benchmark/benchmark.h>

#include "control/parallel.hpp"

int main(int argc, char** argv) {
  vorpel::par::init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vorpel::par::finalize();
  return 0;
}
