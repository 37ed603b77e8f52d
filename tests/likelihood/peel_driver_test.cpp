// The locus driver with the error-free kernels and the peeling of single-mate
// parents, on structures loaded from triples, against the brute-force oracle.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;
using testing::Triple;

// A random tree of n parents (every parent absorbable), up to three offspring
// per family, Mendelian genotypes at a four-allele and a two-allele locus from
// random parent genotypes, a few offspring untyped or given a random genotype.
std::vector<Triple> randomtree(std::mt19937& rng, int n, bool hd, Data& d) {
  auto uni = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  std::vector<int> sex{1, 2}, label{1, 1};
  std::vector<std::array<int, 2>> fam{{0, 1}};
  int nf = 1, nm = 1;
  while (static_cast<int>(sex.size()) < n) {
    const int x = uni(static_cast<int>(sex.size()));
    const int s = 3 - sex[static_cast<std::size_t>(x)];
    sex.push_back(s);
    label.push_back(s == 1 ? ++nf : ++nm);
    const int y = static_cast<int>(sex.size()) - 1;
    fam.push_back(s == 1 ? std::array<int, 2>{y, x} : std::array<int, 2>{x, y});
  }
  const int K[2] = {4, 2};
  std::vector<std::array<std::array<int, 2>, 2>> g(sex.size());
  for (auto& p : g)
    for (int l = 0; l < 2; ++l) p[static_cast<std::size_t>(l)] = {1 + uni(K[l]), 1 + uni(K[l])};
  std::vector<Triple> rows;
  for (const auto& [fa, mo] : fam) {
    const int kids = 1 + uni(3);
    for (int i = 0; i < kids; ++i) {
      std::vector<std::pair<int, int>> raw;
      for (int l = 0; l < 2; ++l) {
        const auto& gf = g[static_cast<std::size_t>(fa)][static_cast<std::size_t>(l)];
        const auto& gm = g[static_cast<std::size_t>(mo)][static_cast<std::size_t>(l)];
        int a = hd ? gf[0] : gf[static_cast<std::size_t>(uni(2))], b = gm[static_cast<std::size_t>(uni(2))];
        const int r = uni(12);
        if (r == 0) a = 1 + uni(K[l]), b = 1 + uni(K[l]);
        if (r == 1) a = b = 0;
        raw.push_back({a, b});
      }
      d.offspring.push_back(Person{"o" + std::to_string(d.offspring.size() + 1), raw, 2});
      rows.push_back({label[static_cast<std::size_t>(fa)], label[static_cast<std::size_t>(mo)],
                      static_cast<int>(d.offspring.size())});
    }
  }
  return rows;
}

// Trees of up to 6 parents at an error-free four-allele locus and a two-allele
// locus, diploid and haplodiploid, equal the oracle through familylocuslogl.
TEST(PeelDriver, TreeStructuresEqualTheOracle) {
  std::mt19937 rng(424242);
  for (int hd = 0; hd < 2; ++hd)
    for (int rep = 0; rep < 25; ++rep) {
      SCOPED_TRACE(hd * 100 + rep);
      Data d;
      d.haplodiploid = hd;
      d.ploidy1 = hd ? 1 : 2;
      d.dominant = {0, 0};
      const auto rows = randomtree(rng, 2 + static_cast<int>(rng() % 5), hd != 0, d);
      // Two offspring outside the structure give the loci all their alleles.
      d.offspring.push_back(Person{"x1", {{1, 2}, {1, 2}}, 2});
      d.offspring.push_back(Person{"x2", {{3, 4}, {2, 2}}, 2});
      testing::loaddata(d);
      auto& v = variables;
      v.likelihoodprecision = 1;
      initialize();
      dataprocess();
      initialfsprob(1, 1, v.numloci);
      v.inferparentprt = {};
      testing::loadstructure(rows);
      std::int32_t flag = -1;
      preparevariable(flag, v.numberfsfamily, 0, 0);
      ASSERT_EQ(flag, 0);
      for (int l = 1; l <= v.numloci; ++l) {
        if (v.obsnumallele(l) < 2) continue;  // not an informative locus
        SCOPED_TRACE(l);
        double logl = 1.0;
        familylocuslogl(l, v.obsnumallele(l), numgenotypes(v.obsnumallele(l)), logl);
        const double want = oracle::locuslogl(testing::tooracle(l, [](int, int) { return 0; }), l);
        if (want <= kImpossibleLogL)
          EXPECT_LE(logl, kImpossibleLogL);
        else
          EXPECT_NEAR(logl, want, 1e-10);
      }
    }
}

}  // namespace
}  // namespace vorpel
