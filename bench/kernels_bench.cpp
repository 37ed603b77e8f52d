// Full-sib kernel (write and absorb modes) and the peeling of a tree of
// families at an error-free four-allele locus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "likelihood/kernelfixture.hpp"

namespace {

using namespace vorpel;
using oracle::Family;
using oracle::Obs;
using oracle::Offspring;
using oracle::Parent;
using oracle::Structure;

// Replacing likelihoodvar as a whole keeps tables and flags of an earlier benchmark from leaking
// into the next; the data and kernel set-up then fill the new object.
void setup(int hd) {
  likelihoodvar = LikelihoodVar{};
  testing::setupdata({{4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}}}, hd);
  variables.dominantloci.allocate(Bounds(0, 1));
  variables.dominantloci.fill(0);
  testing::kernelsetup(4);
}

// One family a/b, a/c, b/d (write mode) or an absorbable one (absorb mode).
void BM_fsprobcompute1(benchmark::State& state) {
  const bool absorb = state.range(0) == 1;
  setup(0);
  Structure s{{Parent{}, Parent{}}, {Family{0, 1, {}}}};
  for (auto g : {Obs{1, 2}, Obs{1, 3}, Obs{2, 4}, Obs{1, 2}}) s.families[0].offspring.push_back(Offspring{g, 2});
  testing::loadstructure(s);
  testing::layoutlocus(s, 1);
  auto& lv = likelihoodvar;
  lv.purefsshortcut = 0;
  lv.maxnumparent = 2;
  findabsorbfamily();
  // The absorb search runs in both modes, so the two differ only in this flag, cleared for family
  // 1 in write mode.
  if (!absorb) lv.mabsorb(1) = 0;
  // Copy of the genotype weights, put back before each kernel call so that every iteration starts
  // from the same input; the copying is part of the measured time.
  const std::vector<double> w(lv.crrtgenotypefre.storage());
  for (auto _ : state) {
    std::copy(w.begin(), w.end(), lv.crrtgenotypefre.data());
    lv.loglikehoodconst = 0.0;
    double value = 0.0;
    std::int32_t X = 0, valueq = 0;
    fsprobcompute1(1, lv.numallelefs(1), 3, value, 1, X, valueq);
    benchmark::DoNotOptimize(lv.loglikehoodconst);
  }
}
BENCHMARK(BM_fsprobcompute1)->Arg(0)->Arg(1)->ArgName("absorb");

// Kernels and peeling of a random tree of families (n parents), per locus.
void BM_peeltree(benchmark::State& state) {
  setup(0);
  std::mt19937 rng(11);
  Structure s;
  s.parents = {Parent{}, Parent{}};
  std::vector<int> sex{1, 2};
  s.families.push_back(Family{0, 1, {}});
  // Each pass adds one parent and one family joining it to an earlier parent, so n parents give n
  // - 1 families and no cycle: 24 parents make 23 families.
  while (static_cast<int>(s.parents.size()) < state.range(0)) {
    const int x = static_cast<int>(rng() % s.parents.size());
    s.parents.push_back(Parent{});
    const int y = static_cast<int>(s.parents.size()) - 1;
    // The new parent takes the opposite sex of its mate (3 - 1 = 2, 3 - 2 = 1), and the family
    // lists the parent of sex 1 first.
    sex.push_back(3 - sex[static_cast<std::size_t>(x)]);
    s.families.push_back(sex[static_cast<std::size_t>(x)] == 1 ? Family{x, y, {}} : Family{y, x, {}});
  }
  for (auto& f : s.families)
    for (int i = 0; i < 3; ++i) f.offspring.push_back(Offspring{Obs{1, 1 + static_cast<int>(rng() % 4)}, 2});
  testing::loadstructure(s);
  for (auto _ : state) {
    testing::layoutlocus(s, 1);
    // The layout is redone and timed on every iteration, the absorb search only when nabsorb(1) is
    // -1.
    if (likelihoodvar.nabsorb(1) == -1) findabsorbfamily();
    benchmark::DoNotOptimize(testing::kernelsandpeel(1, 4));
  }
}
BENCHMARK(BM_peeltree)->Arg(6)->Arg(24);

}  // namespace
