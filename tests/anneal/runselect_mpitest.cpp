// The run selection on every process: each rebuilds the same archive and
// best configuration from the copies, and only process 0 rewrites the
// archive file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/parallel.hpp"
#include "runfixture.hpp"

namespace vorpel {
namespace {

TEST(SelectRunSplit, EveryProcessRebuildsTheSameArchive) {
  const testing::TempDir dir;  // one folder per process, the same files in each
  testing::setruns(6, 3);
  auto rows = [](int v) {
    return std::vector<std::vector<int>>{
        {1, 1, 2, 2, 3, v}, {1, 2, 3, 3, 4, 5}, {1, 1, 1, 1, 2, 3}, {0, 1, 0, v % 4, 0, 2}};
  };
  testing::writefile(testing::copyname(1), testing::record(-40.0, rows(3)));
  testing::writefile(testing::copyname(2), testing::record(-10.5, rows(3)) + testing::record(-11.25, rows(4)) +
                                               testing::record(-12.0, rows(5)));
  testing::writefile(testing::copyname(3), testing::record(-30.0, rows(6)));
  testing::writefile("out.MidResult3", "untouched\n");
  selectrun(0);
  auto& v = variables;
  // A digest of the archive and the best configuration, the same bits everywhere.
  std::string text = testing::archivetext();
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= v.smplsize; ++i) text += std::to_string(v.btindivloc(i, j)) + ",";
  const double digest[2] = {static_cast<double>(std::hash<std::string>{}(text) % 1000000007u), v.btloglikelihood};
  std::vector<double> all(2 * static_cast<std::size_t>(v.numthreads));
  par::allgather(digest, 2, all.data());
  for (int r = 0; r < v.numthreads; ++r) {
    EXPECT_EQ(all[2 * static_cast<std::size_t>(r)], digest[0]) << r;
    EXPECT_EQ(all[2 * static_cast<std::size_t>(r) + 1], digest[1]) << r;
  }
  EXPECT_EQ(archivesize(), 3);
  EXPECT_EQ(v.btloglikelihood, -10.5);
  const std::string file = testing::readfile("out.MidResult3");
  if (v.threadid == 0)
    EXPECT_EQ(file, testing::readfile(testing::copyname(2)));
  else
    EXPECT_EQ(file, "untouched\n");
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
