// The shared stream is the same on every process; the per-process stream
// differs by process as its seed offset says.
#include <gtest/gtest.h>

#include <vector>

#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

TEST(RandomProcesses, SharedStreamAgreesOwnStreamDiffers) {
  seedrandom(0, par::rank());
  const int p = par::size();
  std::vector<double> mine;
  for (int i = 0; i < 3; ++i) mine.push_back(ran2());
  for (int i = 0; i < 3; ++i) mine.push_back(ran1());
  std::vector<double> all(mine.size() * static_cast<std::size_t>(p));
  par::allgather(mine.data(), mine.size(), all.data());
  // First ran1 value of processes 0, 1 and 2 with seed 0 (derived separately).
  const double first[3] = {0.7637786865234375, 0.7645599842071533, 0.7514156699180603};
  for (int r = 0; r < p; ++r) {
    const double* row = all.data() + 6 * r;
    EXPECT_EQ(row[0], 0.027199323900017204);
    EXPECT_EQ(row[1], 0.05895277625461388);
    EXPECT_EQ(row[2], 0.2391678683130391);
    if (r < 3) {
      EXPECT_EQ(row[3], first[r]) << "process " << r;
    }
    for (int q = 0; q < r; ++q) EXPECT_NE(row[3], all[6 * q + 3]) << "processes " << q << " and " << r;
  }
}

}  // namespace
}  // namespace vorpel
