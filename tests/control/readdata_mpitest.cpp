// Every process reads the project file on its own and must end with exactly
// the records a single-process run reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "control/parallel.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "recorddump.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// Reads the example project as process rank of size processes; returns the dump.
std::string readas(int rank, int size) {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  variables.threadid = rank;
  variables.numthreads = size;
  variables.inputfilename = "example.dat";
  readdata();
  return testing::dumpprojectrecords();
}

TEST(ReadDataProcesses, EveryProcessHoldsTheRecordsOfASingleProcessRun) {
  testing::TempDir dir;
  std::filesystem::copy_file(testing::sourcedir() / "examples" / "example.dat", "example.dat");

  // The single-process run, on process 0, shared with every process.
  std::string reference;
  if (par::rank() == 0) reference = readas(0, 1);
  std::int32_t length = static_cast<std::int32_t>(reference.size());
  par::broadcast(&length, sizeof length, 0);
  reference.resize(static_cast<std::size_t>(length));
  par::broadcast(reference.data(), reference.size(), 0);

  const std::string mine = readas(par::rank(), par::size());
  EXPECT_NE(mine.find("smplsize 56\n"), std::string::npos);
  EXPECT_NE(mine.find("excludedsibshipq 1:56 ="), std::string::npos);  // the example has every kind of statement
  EXPECT_NE(mine.find("excludedparent ("), std::string::npos);
  EXPECT_EQ(mine, reference) << "process " << par::rank();
  std::int32_t differ = mine == reference ? 0 : 1;
  par::allreduce_sum(&differ, 1);
  EXPECT_EQ(differ, 0) << "processes whose records differ from a single-process run";
}

}  // namespace
}  // namespace vorpel
