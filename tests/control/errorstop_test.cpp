#include "control/errorstop.hpp"

#include <gtest/gtest.h>

#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::errorfileof;

TEST(ErrorStop, QueuedLinesThenClosingLine) {
  variables = Variables{};
  testing::TempDir dir;
  variables.errmsg.fill("");
  variables.errmsg(1) = "first line   ";
  variables.errmsg(3) = "third line";
  variables.fname = "out";
  EXPECT_EQ(errorfileof([] { stoponerror(1, "Somewhere  "); }),
            "first line\nthird line\nProgram stopped in subroutine Somewhere, dataset = out.\n");
}

TEST(ErrorStop, OutOfMemoryIgnoresQueue) {
  variables = Variables{};
  testing::TempDir dir;
  variables.errmsg(1) = "not written";
  EXPECT_EQ(errorfileof([] { stoponerror(0, "Alloc"); }),
            "Program stopped due to insufficient memory!\nProgram stopped in subroutine Alloc, dataset = .\n");
}

TEST(ErrorStop, DataErrorIsLeftAdjustedAndFollowedByAnEmptyLine) {
  variables = Variables{};
  testing::TempDir dir;
  variables.fname.clear();
  EXPECT_EQ(errorfileof([] { stopondataerror("   Bad item!  "); }),
            "Bad item!\n\nErrors in DATA. Insufficient data or incorrect format.\n"
            "Please check DATA and format and then re-run the program\n"
            "Program stopped in subroutine StopOnDataError, dataset = .\n");
}

TEST(ErrorStop, StackErrorNamesTheSort) {
  variables = Variables{};
  testing::TempDir dir;
  EXPECT_EQ(errorfileof([] { stackerror("Indexx"); }),
            "Program stops due to NSTACK too small in subroutine Indexx\n"
            "Program stopped in subroutine StackError, dataset = .\n");
}

TEST(ErrorStop, ClosingLineIsCutAt999Characters) {
  variables = Variables{};
  testing::TempDir dir;
  variables.errmsg.fill("");
  variables.fname = std::string(1200, 'x');
  const std::string file = errorfileof([] { stoponerror(1, "R"); });
  EXPECT_EQ(file.size(), 1000u);  // 999 characters and the line end
}

TEST(ErrorStop, DisplayFlagOnlyGovernsTheScreen) {
  variables = Variables{};
  testing::TempDir dir;
  variables.errmsg.fill("");
  variables.errmsg(1) = "shown";
  for (int display : {0, 1}) {
    variables.displayq = display;
    std::string file;
    const std::string screen = testing::capturestdout([&] { file = errorfileof([] { stoponerror(1, "R"); }); });
    EXPECT_EQ(file, "shown\nProgram stopped in subroutine R, dataset = .\n");
    EXPECT_EQ(screen, display == 1 ? "\n" + file : "");
  }
}

TEST(ErrorStop, FatalStopNeverExitsWithZero) {
  variables.numthreads = 1;
  EXPECT_EQ(finishfatalstop(FatalStop{0}), 1);
  EXPECT_EQ(finishfatalstop(FatalStop{1}), 1);
}

}  // namespace
}  // namespace vorpel
