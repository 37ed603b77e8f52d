/*
 * Provokes the program's fatal stops and compares the text they leave in the message file and on
 * the screen. A test prepares the global variables record, whose errmsg queue, fname and display
 * flags shape the report, then runs the stop through errorfileof, which returns the file's text.
 * The stops work by throwing FatalStop, while finishinternalerror and finishfatalstop return an
 * exit status. Because the message files have relative names, tests that write them make a TempDir
 * first.
 */
#include "control/errorstop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::errorfileof;

// Slot 2 of the queue is empty and is skipped, not written as an empty line. Trailing blanks go
// from both the queued text and the routine name, so the comma follows the name directly.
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

// Code 0 selects the fixed memory message; with code 1 the queued line would have been written.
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

// Two names appear: the sort that ran out of stack in the first line, and StackError, the routine
// that makes the stop, in the closing line.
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
  // With 1200 characters the name alone is longer than the limit, so the cut falls inside it and
  // the full stop is lost as well.
  variables.fname = std::string(1200, 'x');
  const std::string file = errorfileof([] { stoponerror(1, "R"); });
  EXPECT_EQ(file.size(), 1000u);  // 999 characters and the line end
}

// The queue is filled once for two stops, so this also relies on a stop leaving errmsg as it was.
TEST(ErrorStop, DisplayFlagOnlyGovernsTheScreen) {
  variables = Variables{};
  testing::TempDir dir;
  variables.errmsg.fill("");
  variables.errmsg(1) = "shown";
  for (int display : {0, 1}) {
    variables.displayq = display;
    std::string file;
    // The screen is captured around errorfileof, so one stop yields both texts for comparison.
    const std::string screen = testing::capturestdout([&] { file = errorfileof([] { stoponerror(1, "R"); }); });
    EXPECT_EQ(file, "shown\nProgram stopped in subroutine R, dataset = .\n");
    EXPECT_EQ(screen, display == 1 ? "\n" + file : "");
  }
}

// A run started with option TID (screenq 0: a batch launcher's run) also
// leaves its message beside its project file; other runs do not.
TEST(ErrorStop, LauncherRunAlsoWritesBesideTheProjectFile) {
  variables = Variables{};
  testing::TempDir dir;
  std::filesystem::create_directory("field data");
  variables.errmsg.fill("");
  variables.errmsg(1) = "why";
  // The blanks in the folder and file names are deliberate: the second message file is named by
  // adding .ErrorMessage to the whole input name.
  variables.inputfilename = "field data/roe deer.dat";
  for (int screen : {1, 0}) {
    // Clears the file before a pass, so that finding it afterwards proves that this pass wrote it.
    std::filesystem::remove("field data/roe deer.dat.ErrorMessage");
    variables.screenq = screen;
    const std::string file = errorfileof([] { stoponerror(1, "R"); });
    EXPECT_EQ(file, "why\nProgram stopped in subroutine R, dataset = .\n");
    if (screen == 0) {
      EXPECT_EQ(testing::readfile("field data/roe deer.dat.ErrorMessage"), file);
    } else {
      EXPECT_FALSE(std::filesystem::exists("field data/roe deer.dat.ErrorMessage"));
    }
  }
}

// Both kinds of failed allocation end in the out-of-memory stop naming the
// routine; other exceptions and results pass through untouched.
TEST(ErrorStop, OutOfMemoryHelperStopsWithTheRoutineName) {
  variables = Variables{};
  testing::TempDir dir;
  variables.fname = "run";
  const std::string want =
      "Program stopped due to insufficient memory!\nProgram stopped in subroutine Fill, dataset = run.\n";
  EXPECT_EQ(errorfileof([] { stoponoutofmemory("Fill", [] { throw std::bad_alloc(); }); }), want);
  // Removes the first stop's file; otherwise its identical text could hide a second stop that
  // wrote nothing.
  std::filesystem::remove("Vorpel2.ErrorMessage");
  EXPECT_EQ(errorfileof([] {
              stoponoutofmemory("Fill", [] {
                std::vector<double> v;
                // A request above max_size is refused before memory is asked for, so the test
                // costs nothing.
                v.reserve(v.max_size() + 1);  // throws std::length_error
              });
            }),
            want);
  EXPECT_EQ(stoponoutofmemory("Fill", [] { return 7; }), 7);
  // out_of_range shares the base class logic_error with length_error, so this fails if the helper
  // ever catches the base class instead of the two allocation errors.
  EXPECT_THROW(stoponoutofmemory("Fill", [] { throw std::out_of_range("x"); }), std::out_of_range);
}

// A quiet stop reports on the screen only and ends the run like any fatal stop.
TEST(ErrorStop, QuietStopWritesTheScreenOnly) {
  // onoutofmemory takes the work and, second, what to do when an allocation in it fails; here that
  // is stopquietly.
  variables = Variables{};
  testing::TempDir dir;
  // Starts at a value no stop is expected to give, so a missing FatalStop shows up in the check
  // for 1.
  int code = -1;
  const std::string screen = testing::capturestdout([&] {
    try {
      onoutofmemory([] { throw std::bad_alloc(); }, [] { stopquietly("No room!"); });
    } catch (const FatalStop& stop) {
      code = stop.code;
    }
  });
  EXPECT_EQ(screen, "\nNo room!\n");
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(std::filesystem::exists("Vorpel2.ErrorMessage"));
}

// An exception no stage handled: reported on the screen and in both message
// files of a batch run, with a non-zero status.
TEST(ErrorStop, InternalErrorIsReportedAndNeverExitsWithZero) {
  variables = Variables{};
  testing::TempDir dir;
  variables.fname = "out";
  variables.inputfilename = "p.dat";
  variables.screenq = 0;
  // The display is switched off, yet the report is still expected on the screen: an internal error
  // overrides the flag.
  variables.displayq = 0;
  int status = 0;
  const std::string screen = testing::capturestdout([&] { status = finishinternalerror("vector index 7 >= 5"); });
  const std::string want = "Internal error: vector index 7 >= 5\nProgram stopped, dataset = out.\n";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(screen, "\n" + want);
  EXPECT_EQ(testing::readfile("Vorpel2.ErrorMessage"), want);
  EXPECT_EQ(testing::readfile("p.dat.ErrorMessage"), want);
}

// A stop carrying code 0 is turned into status 1, since a calling shell would take 0 for success.
TEST(ErrorStop, FatalStopNeverExitsWithZero) {
  variables.numthreads = 1;
  EXPECT_EQ(finishfatalstop(FatalStop{0}), 1);
  EXPECT_EQ(finishfatalstop(FatalStop{1}), 1);
}

}  // namespace
}  // namespace vorpel
