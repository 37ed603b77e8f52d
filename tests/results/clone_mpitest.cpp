// The clone inference with the groups of replicates dealt over the
// processes: the clone numbers and the ".BestClone" file agree byte for byte
// with a one-process run of the same data.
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
  // Families of 11 samples (the relatedness screen runs), and more families
  // of 6 than processes (every process partitions groups of its own).
  struct Case {
    int nfam;
    std::vector<int> copies;
  };
  for (const Case& c : {Case{2, {3, 2, 1, 3, 2}}, Case{7, {2, 1, 3}}}) {
    std::vector<int> who;
    auto g = testing::replicatesample(5, c.nfam, c.copies, 12, who);
    std::vector<testing::SimLocus> loci;
    testing::prepare(testing::sampleof(g, 0.01, 0.02, loci), loci);
    const testing::TempDir dir;
    const int n = variables.smplsize;
    int famsize = 0;
    for (const int k : c.copies) famsize += k;
    std::vector<std::int32_t> alone(static_cast<std::size_t>(n));
    {
      const par::SoloScope solo;
      variables.fname = "alone";
      testing::runfindclone(c.nfam, famsize);
      for (int i = 1; i <= n; ++i) alone[static_cast<std::size_t>(i - 1)] = writevar.cloneconfig(i);
    }
    variables.fname = "shared";
    testing::runfindclone(c.nfam, famsize);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(writevar.cloneconfig(i), alone[static_cast<std::size_t>(i - 1)]) << c.nfam;
    if (par::rank() != 0) continue;
    const std::string a = testing::readfile("alone.BestClone");
    EXPECT_EQ(testing::readfile("shared.BestClone"), a) << c.nfam;
    EXPECT_GT(a.size(), 100u);
  }
}

}  // namespace
}  // namespace vorpel
