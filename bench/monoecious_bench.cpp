// The configuration likelihood driver on monoecious clusters: a ring of
// individuals each mated with the next one (every individual father of one
// family and mother of another, so that the layered peeling conditions both
// roles together), with selfed families under the selfing model, at 20
// microsatellite loci (eight alleles) or 100 SNP loci, error-free or with
// genotyping errors. Each evaluation prepares the structure's tables, runs
// the screens, estimates the selfing generations and sums every locus.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "evaluateloop.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/selfingfixture.hpp"

namespace {

using namespace vorpel;

// A fresh working folder for the set-up's files, removed afterwards.
class BenchFolder {
 public:
  BenchFolder() : old_(std::filesystem::current_path()) {
    std::string name = (std::filesystem::temp_directory_path() / "vorpelbenchXXXXXX").string();
    if (mkdtemp(name.data()) != nullptr) {
      dir_ = name;
      std::filesystem::current_path(dir_);
    }
  }
  ~BenchFolder() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

 private:
  std::filesystem::path old_, dir_;
};

void BM_monoecious(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool snp = state.range(1) == 1;
  const bool errors = state.range(2) == 1;
  const int selfing = static_cast<int>(state.range(3));
  const double drop = errors ? 0.01 : 0.0, other = errors ? 0.01 : 0.0;
  const std::vector<testing::MonoLocus> loci(snp ? 100 : 20, testing::MonoLocus{snp ? 2 : 8, 0, drop, other});
  std::vector<std::pair<int, int>> pairs;
  for (int i = 1; i <= n; ++i) pairs.push_back({i, i % n + 1});
  if (selfing == 1)
    for (int i = 1; i <= n; i += 3) pairs.push_back({i, i});
  const std::vector<int> sizes(pairs.size(), 4);
  std::mt19937 rng(4242);
  testing::Data d;
  const auto rows = testing::simulatemono(rng, pairs, sizes, loci, d, errors ? 0.02 : 0.0, 0.02);
  testing::preparemono<BenchFolder>(d, loci, 0.2, 1, selfing);
  testing::loadstructure(rows);
  bench::evaluateloop(state);
}
BENCHMARK(BM_monoecious)
    ->ArgsProduct({{4, 8}, {0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"ring", "snp", "errors", "selfing"})
    ->Unit(benchmark::kMicrosecond);

// Dense monoecious clusters: every pair of n individuals mated once (the
// lower number as father), so that the layered peeling conditions several
// individuals in turn and absorbs the last ones in cascade; or a grid of
// rows of four (each individual mated with its right and lower neighbours),
// where each layer leaves most individuals alone. 20 loci of six alleles or
// 100 SNP loci, error-free.
void BM_monoecious_dense(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool snp = state.range(1) == 1, grid = state.range(2) == 1;
  const std::vector<testing::MonoLocus> loci(snp ? 100 : 20, testing::MonoLocus{snp ? 2 : 6, 0, 0.0, 0.0});
  std::vector<std::pair<int, int>> pairs;
  if (grid) {
    for (int i = 1; i <= n; ++i) {
      if (i % 4 != 0) pairs.push_back({i, i + 1});
      if (i + 4 <= n) pairs.push_back({i, i + 4});
    }
  } else {
    for (int i = 1; i < n; ++i)
      for (int j = i + 1; j <= n; ++j) pairs.push_back({i, j});
  }
  const std::vector<int> sizes(pairs.size(), 3);
  std::mt19937 rng(4243);
  testing::Data d;
  const auto rows = testing::simulatemono(rng, pairs, sizes, loci, d, 0.0, 0.02);
  testing::preparemono<BenchFolder>(d, loci, 0.0, 3, 0);
  testing::loadstructure(rows);
  bench::evaluateloop(state);
}
BENCHMARK(BM_monoecious_dense)
    ->ArgsProduct({{8, 12}, {0, 1}, {0, 1}})
    ->ArgNames({"n", "snp", "grid"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
