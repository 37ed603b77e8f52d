// The archive's insertion test on the search's path (every accepted move
// offers its configuration in mode 2): 1000 records of 500 offspring in 100
// clusters of two half-sib families, each record one offspring moved between
// the families of its cluster, so that cluster counts, signatures and
// cluster rows all agree and every record inside the window is unpacked and
// compared. Two cases: an offered configuration found among the records,
// and one found nowhere (inserted as the worst record and freed at the cap).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/workspace.hpp"

namespace {

using namespace vorpel;

constexpr int kOffspring = 500;
constexpr int kRecords = 1000;

// Offspring i in cluster (i - 1)/5 + 1: its first three offspring of one
// mother, the last two of another, one father.
void basefamilies() {
  auto& v = variables;
  for (int i = 1; i <= kOffspring; ++i) {
    const int c = (i - 1) / 5 + 1;
    v.crindivloc(i, 1) = c;
    v.crindivloc(i, 2) = 2 * c - ((i - 1) % 5 < 3 ? 1 : 0);
    v.crindivloc(i, 3) = c;
  }
}

// The base configuration with offspring x moved to the other family of its cluster.
void moved(int x) {
  auto& v = variables;
  basefamilies();
  const int c = (x - 1) / 5 + 1;
  v.crindivloc(x, 2) = v.crindivloc(x, 2) == 2 * c ? 2 * c - 1 : 2 * c;
}

void setup() {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  auto& v = variables;
  auto& a = annealvariables;
  v.smplsize = kOffspring;
  v.numsex = 2;
  v.chkidx1 = 1;
  v.chkidx2 = 2;
  v.fulllikelihoodmethodq = 1;
  v.maxmatings(1) = v.maxmatings(2) = kOffspring;
  v.crindivloc.allocate(kOffspring, 3);
  v.inferparent.allocate(kOffspring, 2);
  v.offploid.allocate(kOffspring);
  v.offploid.fill(2);
  v.smplsizedh(2) = kOffspring;
  allocatemovespace();
  allocatescratch();
  basefamilies();
  v.crnumfamily(1) = kOffspring / 5;
  v.crnumfamily(2) = 2 * kOffspring / 5;
  v.crnumfamily(3) = kOffspring / 5;
  // Cluster tables of the base configuration (moves within a cluster keep them).
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  setinitconfiglogl(0, maxhalfsib);
  setinitcluster();
  // Records: offspring 1..1000 (cyclically) moved, logl -5000 - 0.001 k.
  for (int k = 0; k < kRecords; ++k) {
    moved(1 + k % kOffspring);
    const double logl = -5000.0 - 0.001 * k - (k >= kOffspring ? 0.5 : 0.0);
    archiveconfigadd({view(v.crindivloc), view(v.inferparent), logl}, 3, v.crnumfamily(3));
  }
  a.numindiv(2) = 1;
}

void offer(int x, double logl) {
  auto& v = variables;
  auto& a = annealvariables;
  moved(x);
  a.indivloc2(1, 4) = x;
  a.moveindiv = x;
  archiveconfigadd({view(v.crindivloc), view(v.inferparent), logl}, 2, v.crnumfamily(3));
}

// Found: the window (0.05 wide) holds about 100 records; the equal one is
// about 25 records into it.
void BM_archiveconfigadd_found(benchmark::State& state) {
  setup();
  for (auto _ : state) offer(100, -5000.1);
  state.counters["records"] = archivesize();
  archiveconfigremoveall();
}
BENCHMARK(BM_archiveconfigadd_found);

// Not found: every record of the window is unpacked and compared; the
// configuration is inserted last and freed at the cap.
void BM_archiveconfigadd_new(benchmark::State& state) {
  setup();
  const double tail = annealvariables.configarchive.back().logl;
  for (auto _ : state) offer(10, tail - 0.0001);
  state.counters["records"] = archivesize();
  archiveconfigremoveall();
}
BENCHMARK(BM_archiveconfigadd_new);

}  // namespace
