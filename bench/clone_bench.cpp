// The clone inference on 1,000 simulated offspring in full-sib families of 10
// to 40 samples (individuals sampled one to three times, 2% typing errors,
// 15 loci of six alleles). In the MPI build run it also under mpiexec: the
// groups of replicates are dealt to the processes (one gather of their
// partitions), the relatedness screens are repeated by every process and the
// probabilities of the single samples are worked out by process 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "results/clone.hpp"
#include "results/clonefixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

void BM_FindClone(benchmark::State& state) {
  std::vector<std::vector<std::pair<int, int>>> g;
  std::vector<std::int32_t> sizes;
  unsigned seed = 1;
  const std::vector<int> pattern{1, 2, 1, 3, 1, 1, 2};
  for (int size = 10; static_cast<int>(g.size()) < 1000; size = size >= 40 ? 10 : size + 5) {
    const int want = std::min(size, 1000 - static_cast<int>(g.size()));
    std::vector<int> copies;
    for (int total = 0, k = 0; total < want; ++k) {
      const int c = std::min(pattern[static_cast<std::size_t>(k) % pattern.size()], want - total);
      copies.push_back(c);
      total += c;
    }
    std::vector<int> who;
    const auto fam = testing::replicatesample(seed++, 1, copies, 15, who);
    g.insert(g.end(), fam.begin(), fam.end());
    sizes.push_back(want);
  }
  std::vector<testing::SimLocus> loci;
  testing::prepare(testing::sampleof(g, 0.01, 0.02, loci), loci);
  const testing::TempDir dir;
  const auto nfam = static_cast<std::int32_t>(sizes.size());
  FArray<double, 1> famprob;
  FArray<std::int32_t, 1> start, size, members;
  famprob.allocate(nfam);
  start.allocate(nfam);
  size.allocate(nfam);
  members.allocate(1000);
  famprob.fill(1.0);
  for (std::int32_t f = 1, first = 1; f <= nfam; first += sizes[static_cast<std::size_t>(f - 1)], ++f) {
    start(f) = first;
    size(f) = sizes[static_cast<std::size_t>(f - 1)];
  }
  for (int k = 1; k <= 1000; ++k) members(k) = k;
  writevar.cloneconfig.reallocate(1000);
  for (auto _ : state) findclonescaled(nfam, famprob, start, size, members);
}
BENCHMARK(BM_FindClone)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vorpel
