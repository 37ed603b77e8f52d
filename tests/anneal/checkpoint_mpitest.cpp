// A resume on several processes: process 0 alone writes the checkpoint
// files; with the same files before each, every process resumes the stopped
// chain into the same state and continues it with the same draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "checkpointfixture.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// Process 0's copy of a file, written into every process's folder.
void sharefile(const std::string& name) {
  std::string text = par::rank() == 0 ? testing::readfile(name) : std::string();
  std::uint64_t size = text.size();
  par::broadcast(&size, sizeof size, 0);
  text.resize(size);
  if (size > 0) par::broadcast(text.data(), size, 0);
  if (par::rank() != 0) testing::writefile(name, text);
}

TEST(CheckpointSplit, EveryProcessResumesIdentically) {
  const int np = par::size();
  auto& v = variables;
  v.threadid = par::rank();
  v.numthreads = np;
  testing::preparechain(21);
  const testing::TempDir dir;  // one folder per process
  resetran2(v.i_seed);
  testing::ScriptedRun first;
  first.kill = true;
  ASSERT_FALSE(testing::runscripted(first, 0));
  // Only process 0 wrote the files.
  const bool written = testing::readfile("chain.MidResult2").empty();
  EXPECT_EQ(written, v.threadid != 0);
  for (const char* f : {"chain.MidResult2", "chain.MidResult3", "chain.MidResult5", "chain.MidResult"}) sharefile(f);

  archiveconfigremoveall();
  resetran2(v.i_seed);
  testing::ScriptedRun second;
  ASSERT_TRUE(testing::runscripted(second, 1));
  ASSERT_FALSE(second.draws.empty());
  EXPECT_EQ(second.draws.front().first, first.saveat + 1);

  std::vector<double> mine{v.crloglikelihood, v.btloglikelihood, static_cast<double>(second.draws.size()),
                           static_cast<double>(archivesize())};
  for (const auto& [itr, u] : second.draws) mine.push_back(u);
  for (const auto x : v.btindivloc.storage()) mine.push_back(x);
  for (const auto x : v.crindivloc.storage()) mine.push_back(x);
  std::vector<double> size{static_cast<double>(mine.size())};
  std::vector<double> sizes(static_cast<std::size_t>(np));
  par::allgather(size.data(), 1, sizes.data());
  for (int r = 0; r < np; ++r) ASSERT_EQ(sizes[static_cast<std::size_t>(r)], size[0]) << r;
  const std::size_t k = mine.size();
  std::vector<double> all(k * static_cast<std::size_t>(np));
  par::allgather(mine.data(), k, all.data());
  for (int r = 0; r < np; ++r)
    EXPECT_EQ(std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(r * k),
                                  all.begin() + static_cast<std::ptrdiff_t>((r + 1) * k)),
              mine)
        << "process " << r;
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
