// Best candidate parents under several processes, all in one working folder
// as in a run: every process holds the same lists, equal to those of a
// one-process run, process 0 writes the same file, and a file that cannot be
// loaded after it was written stops every process with the message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "pairfixture.hpp"
#include "prep/bestcandidates.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::PairSample;

// One fresh folder shared by every process (process 0 names and makes it),
// entered for the life of the object.
class SharedDir {
 public:
  SharedDir() {
    previous_ = std::filesystem::current_path();
    std::vector<char> name(512, '\0');
    if (par::rank() == 0) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      path_ = std::filesystem::temp_directory_path() /
              ("vorpel-shared-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
      std::filesystem::remove_all(path_);
      std::filesystem::create_directories(path_);
      std::strncpy(name.data(), path_.c_str(), name.size() - 1);
    }
    par::broadcast(name.data(), name.size(), 0);
    path_ = name.data();
    std::filesystem::current_path(path_);
  }
  ~SharedDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    par::barrier();
    if (par::rank() == 0) std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_, previous_;
};

// The lists as bytes, in a fixed order.
std::vector<std::uint8_t> listbytes() {
  const auto& v = variables;
  std::vector<std::uint8_t> out;
  auto add = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  add(v.bestcnd.data(), v.bestcnd.size() * sizeof(std::int16_t));
  add(v.numbestcnd.data(), v.numbestcnd.size());
  add(v.prbbestcnd.data(), v.prbbestcnd.size() * sizeof(double));
  add(v.prbbestcnd1.data(), v.prbbestcnd1.size() * sizeof(float));
  return out;
}

// The same bytes on every process.
void expectsameeverywhere(const std::vector<std::uint8_t>& mine) {
  double sum = 0.0;
  for (std::size_t k = 0; k < mine.size(); ++k) sum += static_cast<double>(mine[k]) * static_cast<double>(k % 9973 + 1);
  std::vector<double> all(static_cast<std::size_t>(par::size()));
  par::allgather(&sum, 1, all.data());
  for (std::size_t r = 1; r < all.size(); ++r) EXPECT_EQ(all[r], all[0]) << "process " << r;
}

struct Outcome {
  std::vector<std::uint8_t> lists;
  std::string file;
};

Outcome run(const PairSample& p, int quicksearch) {
  testing::preparepairs(p, [&] { variables.quicksearchq = quicksearch; });
  return {listbytes(), testing::readfile("fixture.BestPrntCND")};
}

TEST(BestCandidatesProcesses, EveryProcessHoldsTheListsOfOneProcess) {
  PairSample p{14, 7, 12, 11};
  p.seed = 5;
  for (int quicksearch : {1, 0}) {
    SCOPED_TRACE(quicksearch == 1 ? "pair stage values" : "own values");
    Outcome many;
    {
      SharedDir dir;
      many = run(p, quicksearch);
    }
    expectsameeverywhere(many.lists);
    auto& v = variables;
    const int rank = v.threadid, size = v.numthreads;
    Outcome one;
    {
      const par::SoloScope solo;
      v.threadid = 0, v.numthreads = 1;
      testing::TempDir dir;
      one = run(p, quicksearch);
    }
    v.threadid = rank, v.numthreads = size;
    EXPECT_TRUE(many.lists == one.lists);
    EXPECT_EQ(many.file, one.file);
    EXPECT_FALSE(one.file.empty());
  }
}

TEST(BestCandidatesProcesses, ADamagedFileStopsEveryProcess) {
  SharedDir dir;
  testing::preparepairs({14, 7, 12, 11});
  auto& v = variables;
  if (v.threadid == 0) {
    std::filesystem::remove("Vorpel2.ErrorMessage");
    testing::writefile("fixture.BestPrntCND", "3,1,0.5\n");
  }
  bool stopped = false;
  try {
    loadbestcnd("fixture.BestPrntCND");
  } catch (const FatalStop&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped);
  par::barrier();
  if (v.threadid == 0) {
    const std::string text = testing::readfile("Vorpel2.ErrorMessage");
    EXPECT_NE(text.find("Error in reading file fixture.BestPrntCND"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vorpel
