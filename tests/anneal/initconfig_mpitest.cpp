// The clusters of a configuration scored with the loci split over the
// processes: every process holds the same records bit for bit, and each
// cluster's value equals the one computed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "initfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::expectsameoneveryprocess;

TEST(SetInitConfigLoglSplit, EveryProcessHoldsTheSerialValues) {
  std::mt19937 rng(4242);  // the same stream on every process
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    const int numsex = rep % 3 == 1 ? 1 : 2;
    testing::preparepedigree(rng, numsex, rep % 3 == 2 ? 1 : 0, 1 + rep % 2);
    auto& v = variables;
    v.fulllikelihoodmethodq = 1;
    FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
    v.parallelq = v.numthreads > 1 ? 1 : 0;
    setinitconfiglogl(1, maxhalfsib);
    std::vector<double> split;
    for (int i = 1; i <= v.smplsize; ++i) split.push_back(v.crindivloc(i, 3));
    for (int j = 1; j <= 6; ++j)
      for (int u = 1; u <= v.crnumfamily(3); ++u) split.push_back(annealvariables.clustersize(j, u));
    const auto first = split.size();
    for (int u = 1; u <= v.crnumfamily(3); ++u) split.push_back(v.crfamilylogl(u));
    split.push_back(maxhalfsib(1));
    split.push_back(maxhalfsib(2));
    expectsameoneveryprocess(split);

    v.parallelq = 0;
    setinitconfiglogl(1, maxhalfsib);
    for (int u = 1; u <= v.crnumfamily(3); ++u) {
      const double alone = v.crfamilylogl(u);
      EXPECT_EQ(split[first + static_cast<std::size_t>(u - 1)], alone) << u;
    }
  }
}

}  // namespace
}  // namespace vorpel
