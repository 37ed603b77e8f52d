// Monoecious structures with selfing and cycles through both roles of an
// individual, scored with the loci split over the processes: every process
// returns the same value bit for bit, equal to the value computed alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "selfingfixture.hpp"

namespace vorpel {
namespace {

using testing::MonoLocus;

TEST(MonoeciousSplit, EveryProcessHoldsTheSameValue) {
  const std::vector<MonoLocus> loci{{4, 0, 0.0, 0.0},   {2, 0, 0.0, 0.0},   {2, 1, 0.0, 0.0},
                                    {5, 0, 0.02, 0.01}, {2, 0, 0.02, 0.01}, {2, 1, 0.02, 0.01}};
  const std::vector<std::vector<std::pair<int, int>>> structures{
      {{1, 1}, {1, 2}, {3, 1}},                                  // a selfer with outcrossed families
      {{1, 2}, {2, 3}, {3, 1}, {3, 3}},                          // a cycle through both roles, with a selfer
      {{1, 2}, {3, 2}, {3, 4}, {1, 4}, {2, 5}, {5, 5}, {4, 1}},  // two cycles and a selfer
  };
  auto& v = variables;
  for (std::size_t k = 0; k < structures.size(); ++k)
    for (int selfing = 0; selfing <= 1; ++selfing) {
      SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(selfing));
      std::mt19937 rng(77 + static_cast<unsigned>(k));  // the same stream on every process
      testing::Data d;
      std::vector<int> sizes(structures[k].size(), 3);
      // Without the selfing model the selfed families are ordinary families of other pairs.
      auto pairs = structures[k];
      if (selfing == 0)
        for (auto& [a, b] : pairs)
          if (a == b) b = a + 10;
      const auto rows = testing::simulatemono(rng, pairs, sizes, loci, d);
      testing::preparemono(d, loci, 0.25, 3, selfing);
      testing::loadstructure(rows);
      double split = 0.0, alone = 0.0;
      v.parallelq = v.numthreads > 1 ? 1 : 0;
      familylikelihood(split, kImpossibleLogL, 1, 0, 0);
      v.parallelq = 0;
      familylikelihood(alone, kImpossibleLogL, 1, 0, 0);
      std::vector<double> all(static_cast<std::size_t>(v.numthreads));
      par::allgather(&split, 1, all.data());
      for (int r = 0; r < v.numthreads; ++r)
        EXPECT_EQ(std::memcmp(&all[static_cast<std::size_t>(r)], &split, sizeof split), 0) << r;
      EXPECT_GT(alone, kImpossibleLogL);
      EXPECT_EQ(std::memcmp(&split, &alone, sizeof split), 0) << split << " " << alone;
    }
}

}  // namespace
}  // namespace vorpel
