// A move whose writing leaves an unsound parent numbering stops every process
// alike (none is left waiting for the others); process 0 writes the error file.
#include <gtest/gtest.h>

#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/anneal/unsoundmove.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

TEST(NumberingCheckProcesses, UnsoundNumberingStopsEveryProcess) {
  const testing::TempDir dir;
  const auto rank = variables.threadid;
  int code = 0;
  try {
    testing::writeunsoundmove();
  } catch (const FatalStop& s) {
    code = s.code;
  }
  EXPECT_NE(code, 0);
  if (rank == 0) {
    EXPECT_EQ(testing::readfile("Vorpel2.ErrorMessage"),
              "Error in pedigree configuration!\nProgram stopped in subroutine ANNEAL, dataset = unsound.\n");
  }
}

}  // namespace
}  // namespace vorpel
