// A move whose writing leaves an unsound parent numbering stops every process
// alike (none is left waiting for the others); process 0 writes the error file.
#include <gtest/gtest.h>

#include <string>

#include "control/shared_data/variables.hpp"
#include "tests/anneal/unsoundmove.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

TEST(NumberingCheckProcesses, UnsoundNumberingStopsEveryProcess) {
  const testing::TempDir dir;
  const std::string text = testing::errorfileof(testing::writeunsoundmove);
  if (variables.threadid == 0) {
    EXPECT_EQ(text, testing::kUnsoundMoveMessage);
  }
}

}  // namespace
}  // namespace vorpel
