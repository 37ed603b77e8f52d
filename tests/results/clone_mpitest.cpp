// The clone inference with the relatedness of large families shared among
// the processes: the clone numbers and the ".BestClone" file agree byte for
// byte with a one-process run of the same data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clonefixture.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

TEST(FindCloneShared, AgreesWithOneProcess) {
  // Two families of 11 samples (the screen runs) and 10 singletons' worth of
  // small families below it.
  std::vector<int> who;
  auto g = testing::replicatesample(5, 2, {3, 2, 1, 3, 2}, 12, who);
  std::vector<testing::SimLocus> loci;
  testing::prepare(testing::sampleof(g, 0.01, 0.02, loci), loci);
  const testing::TempDir dir;
  const int n = variables.smplsize;
  std::vector<std::int32_t> alone(static_cast<std::size_t>(n));
  {
    const par::SoloScope solo;
    variables.fname = "alone";
    testing::runfindclone(2, 11);
    for (int i = 1; i <= n; ++i) alone[static_cast<std::size_t>(i - 1)] = writevar.cloneconfig(i);
  }
  variables.fname = "shared";
  testing::runfindclone(2, 11);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(writevar.cloneconfig(i), alone[static_cast<std::size_t>(i - 1)]);
  if (par::rank() != 0) return;
  const std::string a = testing::readfile("alone.BestClone");
  EXPECT_EQ(testing::readfile("shared.BestClone"), a);
  EXPECT_GT(a.size(), 100u);
}

}  // namespace
}  // namespace vorpel
