// The pairwise score on the search's path, in a sample of 5,000 offspring:
// the score change of a polygamous sibship move (calculatepairlogl2), of a
// monogamous move between large families on one and two threads
// (calculatepairloglmonogamy), of a move with haploid offspring
// (calculatedhpairlogl), and the score of a whole configuration
// (calculatecrrtpairlogl).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "config/configwork.hpp"
#include "config/pairscore.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/workspace.hpp"

namespace {

using namespace vorpel;

constexpr int kSample = 5000;

std::uint64_t lcg = 12345;
double uniform01() {
  lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(lcg >> 11) * 0x1.0p-53;
}

// A sample of kSample offspring whose parents `parents(i, f, m)` gives, with
// pair matrices of the properties of real ones.
template <typename Parents>
void setupsample(int numsex, int haplodiploid, Parents parents) {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  auto& v = variables;
  const int n = kSample;
  v.smplsize = n;
  v.numsex = numsex;
  v.haplodiploid = haplodiploid;
  v.pairwiseoptionq = 1;
  v.offploid.allocate(n);
  v.offploid.fill(2);
  v.crindivloc.allocate(n, 3);
  allocatemovespace();
  allocatescratch();
  v.indivlogl.allocate(n);
  v.indivloglself.allocate(n);
  for (int i = 1; i <= n; ++i) {
    v.indivlogl(i) = -20.0 - 40.0 * uniform01();
    v.indivloglself(i) = v.indivlogl(i);
  }
  auto fill = [&](FArray<float, 2>& m) {
    m.allocate(n, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i)
        m(i, j) = m(j, i) =
            i == j ? 0.0f : static_cast<float>(std::min(v.indivlogl(i), v.indivlogl(j)) - 45.0 * uniform01());
  };
  fill(v.prbfspair);
  fill(v.prbhspair);
  if (haplodiploid == 1) fill(v.prbmhsibpair);
  int nf = 0, nm = 0, nc = 0;
  for (int i = 1; i <= n; ++i) {
    int f = 0, m = 0, c = 0, ploid = 2;
    parents(i, f, m, c, ploid);
    v.crindivloc(i, 1) = f;
    v.crindivloc(i, 2) = m;
    v.crindivloc(i, 3) = c;
    v.offploid(i) = static_cast<std::int8_t>(ploid);
    nf = std::max(nf, f);
    nm = std::max(nm, m);
    nc = std::max(nc, c);
  }
  v.crnumfamily(1) = nf;
  v.crnumfamily(2) = nm;
  v.crnumfamily(3) = nc;
  for (int i = 1; i <= n; ++i) ++v.smplsizedh(v.offploid(i));
}

// Appends a row of work table w, listed in index list `list` (0 none).
void putrow(int w, int f, int m, int x, int list) {
  auto& a = annealvariables;
  const int r = ++a.numindiv(w);
  auto& t = *a.indivloc12(w);
  t(r, 1) = f;
  t(r, 2) = m;
  t(r, 3) = 0;
  t(r, 4) = x;
  if (list > 0) a.indivlocidx(++a.numindivlocidx(list), list) = r;
}

// Families of 10 offspring; family f has father f and mother (f + 1)/2, so
// each cluster is two families sharing their mother. Three members of
// family 1 move into family 3 (another cluster).
void setuppolygamousmove(int haplodiploid) {
  setupsample(2, haplodiploid, [&](int i, int& f, int& m, int& c, int& ploid) {
    const int fam = (i - 1) / 10 + 1;
    f = fam;
    m = (fam + 1) / 2;
    c = m;
    ploid = haplodiploid == 1 && i % 4 == 0 ? 1 : 2;
  });
  auto& a = annealvariables;
  a.movingtype = 1;
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  for (int x = 1; x <= 3; ++x) putrow(2, 3, 2, x, 3);
  for (int x = 21; x <= 40; ++x) putrow(2, variables.crindivloc(x, 1), 2, x, 2);
  for (int x = 4; x <= 20; ++x) putrow(1, variables.crindivloc(x, 1), 1, x, 1);
}

void BM_calculatepairlogl2(benchmark::State& state) {
  setuppolygamousmove(0);
  const auto& a = annealvariables;
  FArray<double, 1> acc;
  acc.allocate(2);
  for (auto _ : state) {
    acc.fill(0.0);
    calculatepairlogl2(acc, a.numindivlocidx(1) + a.numindivlocidx(2) + a.numindivlocidx(3));
    benchmark::DoNotOptimize(acc(2));
  }
}
BENCHMARK(BM_calculatepairlogl2);

void BM_calculatedhpairlogl(benchmark::State& state) {
  setuppolygamousmove(1);
  const auto& a = annealvariables;
  FArray<double, 1> acc;
  acc.allocate(2);
  for (auto _ : state) {
    acc.fill(0.0);
    calculatedhpairlogl(acc, a.numindiv(1) + a.numindiv(2));
    benchmark::DoNotOptimize(acc(2));
  }
}
BENCHMARK(BM_calculatedhpairlogl);

// Every parent monogamous: a moved family and a host family of s offspring
// each (the rest singletons); half of the moved family moves.
void BM_calculatepairloglmonogamy(benchmark::State& state) {
  const int s = static_cast<int>(state.range(0));
  setupsample(2, 0, [&](int i, int& f, int& m, int& c, int&) { f = m = c = i <= s ? 1 : i <= 2 * s ? 2 : i; });
  auto& v = variables;
  auto& a = annealvariables;
  v.allmonogamy = 1;
  a.pairthreads = static_cast<std::int32_t>(state.range(1));
  a.movingtype = 1;
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  for (int x = 1; x <= s / 2; ++x) putrow(2, 2, 2, x, 3);
  for (int x = s + 1; x <= 2 * s; ++x) putrow(2, 2, 2, x, 2);
  for (int x = s / 2 + 1; x <= s; ++x) putrow(1, 1, 1, x, 1);
  FArray<double, 1> acc;
  acc.allocate(2);
  for (auto _ : state) {
    acc.fill(0.0);
    calculatepairloglmonogamy(acc, kImpossibleLogL);
    benchmark::DoNotOptimize(acc(2));
  }
}
BENCHMARK(BM_calculatepairloglmonogamy)->ArgsProduct({{50, 500, 2500}, {1, 2}})->Unit(benchmark::kMicrosecond);

void BM_calculatecrrtpairlogl(benchmark::State& state) {
  setuppolygamousmove(0);
  double score = 0.0;
  for (auto _ : state) {
    calculatecrrtpairlogl(currentconfig(), score);
    benchmark::DoNotOptimize(score);
  }
}
BENCHMARK(BM_calculatecrrtpairlogl)->Unit(benchmark::kMillisecond);

}  // namespace
