// The initial configuration of haplodiploid samples at two-allele loci, where
// clusters of two offspring take the pair shortcut: the true configuration is
// never rejected, and the value of each small cluster is the defined prior
// term plus the brute-force locus sum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "initfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Triple;

std::vector<Triple> clusterrows(int u) {
  const auto& v = variables;
  std::vector<Triple> rows;
  for (int i = 1; i <= v.smplsize; ++i)
    if (v.crindivloc(i, 3) == u) rows.push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
  return rows;
}

TEST(HaplodiploidStart, TrueConfigurationIsAcceptedAndPairClustersEqualTheOracle) {
  const std::vector<testing::SimLocus> snps(10, testing::SimLocus{2, 0, 0.0, 0.0});
  std::mt19937 rng(2401);
  int pairs = 0;
  for (int rep = 0; rep < 80; ++rep) {
    SCOPED_TRACE(rep);
    testing::TempDir dir;
    testing::preparepedigree(rng, 2, 1, 2, snps);
    auto& v = variables;
    ASSERT_EQ(v.maxobsnumallele, 2);
    ASSERT_TRUE(v.prbmhsibpair.allocated());
    v.fulllikelihoodmethodq = 1;
    FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
    try {
      setinitconfiglogl(1, maxhalfsib);
    } catch (const FatalStop&) {
      FAIL() << testing::readfile("Vorpel2.ErrorMessage");
    }
    for (int u = 1; u <= v.crnumfamily(3); ++u) {
      const auto rows = clusterrows(u);
      if (rows.size() != 2) continue;
      SCOPED_TRACE(u);
      const double got = v.crfamilylogl(u);
      testing::loadstructure(rows);
      std::int32_t flag = -1;
      preparevariable(flag, v.numberfsfamily, 0, 0);
      std::vector<int> sizes;
      for (int f = 1; f <= likelihoodvar.numfsibship; ++f) sizes.push_back(likelihoodvar.clusterfamilysize(f));
      double want = testing::definedprior(2, sizes);
      for (int l = 1; l <= v.numloci; ++l)
        if (v.obsnumallele(l) >= 2) want += testing::oraclelocuslogl(l);
      EXPECT_NEAR(got, want, 1e-5 * std::fabs(want));
      ++pairs;
    }
  }
  EXPECT_GE(pairs, 8);
}

}  // namespace
}  // namespace vorpel
