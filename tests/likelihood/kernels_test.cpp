// Full-sib kernels and peeling of single-mate parents against the brute-force
// locus likelihood and against the definition of a family table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernelfixture.hpp"

namespace vorpel {
namespace {

using oracle::Family;
using oracle::Obs;
using oracle::Offspring;
using oracle::Parent;
using oracle::Structure;
using testing::kernellocuslogl;
using testing::kernelsetup;
using testing::loadstructure;
using testing::setupdata;
using testing::TestLocus;

// Declares one locus and the class records the kernel loop reads.
void onelocus(const TestLocus& t, int hd, int maxn, const std::function<double(int)>& scaled = {}) {
  setupdata({t}, hd);
  auto& v = variables;
  v.dominantloci.allocate(Bounds(0, 1));
  v.dominantloci(0) = t.setup.dominant;
  v.dominantloci(1) = t.setup.dominant;
  kernelsetup(maxn, scaled);
}

// A random tree of families (every parent absorbable) with Mendelian offspring
// drawn from random parent genotypes; some offspring are missing or replaced
// by a random genotype, which may make the structure impossible.
Structure randomtree(std::mt19937& rng, int nparents, int K, bool dominant, bool hd) {
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Structure s;
  std::vector<int> sex;  // 1 father, 2 mother
  auto addparent = [&](int sx) {
    s.parents.push_back(Parent{hd && sx == 1 ? 1 : 2, {}, {}});
    sex.push_back(sx);
    return static_cast<int>(s.parents.size()) - 1;
  };
  s.families.push_back(Family{addparent(1), addparent(2), {}});
  while (static_cast<int>(s.parents.size()) < nparents) {
    const int x = uni(static_cast<int>(s.parents.size()));
    const int y = addparent(3 - sex[static_cast<std::size_t>(x)]);
    s.families.push_back(sex[static_cast<std::size_t>(x)] == 1 ? Family{x, y, {}} : Family{y, x, {}});
  }
  std::vector<std::array<int, 2>> g(s.parents.size());
  for (auto& a : g) a = {1 + uni(K), 1 + uni(K)};
  for (auto& fam : s.families) {
    const int n = 1 + uni(3);
    for (int i = 0; i < n; ++i) {
      const auto& gf = g[static_cast<std::size_t>(fam.father)];
      const auto& gm = g[static_cast<std::size_t>(fam.mother)];
      int a = hd ? gf[0] : gf[static_cast<std::size_t>(uni(2))], b = gm[static_cast<std::size_t>(uni(2))];
      const int r = uni(10);
      if (r == 0) a = 1 + uni(K), b = 1 + uni(K);
      Obs o{a, b};
      if (dominant) o = Obs{a == 1 || b == 1 ? 1 : 2, 0};
      if (r == 1) o = Obs{};
      fam.offspring.push_back(Offspring{o, 2});
    }
  }
  return s;
}

struct TreeCase {
  std::string name;
  TestLocus locus;
  int hd;
  int maxparents;
};

// Random tree structures at error-free multi-allelic, two-allele and dominant
// loci equal the brute-force likelihood.
TEST(Peel, TreeStructuresEqualTheOracle) {
  const std::vector<TreeCase> cases{
      {"four alleles", {{4, 0, 0.0, 0.0}, {0.4, 0.3, 0.2, 0.1}}, 0, 6},
      {"four alleles, haplodiploid", {{4, 0, 0.0, 0.0}, {0.4, 0.3, 0.2, 0.1}}, 1, 6},
      {"five alleles", {{5, 0, 0.0, 0.0}, {0.3, 0.25, 0.2, 0.15, 0.1}}, 0, 5},
      {"two alleles", {{2, 0, 0.0, 0.0}, {0.6, 0.4}}, 0, 12},
      {"two alleles, haplodiploid", {{2, 0, 0.0, 0.0}, {0.6, 0.4}}, 1, 12},
      {"dominant", {{2, 1, 0.0, 0.0}, {0.3, 0.7}}, 0, 12},
      {"dominant, haplodiploid", {{2, 1, 0.0, 0.0}, {0.3, 0.7}}, 1, 12},
  };
  std::mt19937 rng(20240611);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int impossible = 0;
    for (int rep = 0; rep < 60; ++rep) {
      const int n = 2 + static_cast<int>(rng() % static_cast<unsigned>(c.maxparents - 1));
      const Structure s = randomtree(rng, n, c.locus.setup.n, c.locus.setup.dominant != 0, c.hd != 0);
      likelihoodvar = LikelihoodVar{};
      onelocus(c.locus, c.hd, 3);
      const auto ld = loadstructure(s);
      const double got = kernellocuslogl(s, ld, 1);
      const double want = oracle::locuslogl(s, 1);
      SCOPED_TRACE(rep);
      if (want <= kImpossibleLogL) {
        ++impossible;
        EXPECT_LE(got, kImpossibleLogL);
      } else {
        EXPECT_NEAR(got, want, 1e-10);
      }
    }
    EXPECT_LT(impossible, 50);
  }
}

}  // namespace
}  // namespace vorpel
