// The full-sib kernels of loci with genotyping errors: the coded table of a
// family with several genotypes (by its number of local alleles) and the
// many-allele table (by its number of offspring classes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/errorfixture.hpp"

namespace {

using vorpel::likelihoodvar;
using vorpel::numgenotypes;
using vorpel::testing::Class;

// Offspring classes over alleles 1..m: a heavy heterozygote, then a chain of
// heterozygotes and one homozygote.
std::vector<Class> family(int m) {
  std::vector<Class> cls{{1, 2, 4, 4.0}, {1, 1, 2, 2.0}};
  for (int a = 2; a < m; ++a) cls.push_back({a, a + 1, 1, 1.0});
  return cls;
}

void BM_fsprobcompute2(benchmark::State& state) {
  const int seen = static_cast<int>(state.range(0));
  vorpel::testing::setlocus(12, 0.02, 0.01, 0);
  const auto list = vorpel::testing::loadfamily(family(seen), 12);
  const int na = static_cast<int>(list.size());
  const int G = numgenotypes(na), npair = G * (G + 1) / 2, offset = (na * na * na - na - 6) / 6;
  const int r = static_cast<int>(family(seen).size());
  for (auto _ : state) {
    likelihoodvar.loglikehoodconst = 0.0;
    likelihoodvar.fsprobdim(1) = static_cast<std::int16_t>(G);
    std::int32_t impossible = 1, X = 0;
    double value = 0.0;
    vorpel::fsprobcompute2(1, 1, G, G, na, r, impossible, offset + 1, na, 12, value, 1, X, (npair + 31) / 32);
    benchmark::DoNotOptimize(likelihoodvar.fsprob.data());
  }
  state.SetLabel("local alleles " + std::to_string(na));
}
BENCHMARK(BM_fsprobcompute2)->Arg(3)->Arg(5)->Arg(7);

void BM_fsprobcompute3(benchmark::State& state) {
  const int seen = static_cast<int>(state.range(0));
  vorpel::testing::setlocus(16, 0.02, 0.02, 0);
  const auto cls = family(seen);
  const auto list = vorpel::testing::loadfamily(cls, 16);
  const int na = static_cast<int>(list.size());
  const int G = numgenotypes(na);
  for (auto _ : state) {
    likelihoodvar.loglikehoodconst = 0.0;
    std::int32_t done = 1;
    likelihoodvar.fsprobdim(1) = static_cast<std::int16_t>(G);
    vorpel::fsprobcompute3(1, 1, 0.04, done);
    benchmark::DoNotOptimize(likelihoodvar.fsprob.data());
  }
  state.SetLabel("local alleles " + std::to_string(na));
}
BENCHMARK(BM_fsprobcompute3)->Arg(9)->Arg(12)->Arg(15);

}  // namespace
