// Files that cannot be written whole: the checked close stops the run naming
// the file, and a staged write replaces the old file only when the new one
// is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel::fio {
namespace {

// Writers on a device that is always full: the failure shows in a write
// (more than the stream's buffer) or only when the file is closed (a short
// file); either way finish() ends in the write-error stop naming the file.
TEST(CheckedClose, AFullDeviceStopsTheRunNamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  testing::TempDir dir;
  variables = Variables{};
  variables.fname = "proj";
  const std::string big(100000, 'x');
  struct Case {
    const char* label;
    std::function<void()> write;
  };
  const std::vector<Case> cases{
      {"short text", [] { RecordWriter("/dev/full").line("one line").finish("Output"); }},
      {"long text", [&] { RecordWriter("/dev/full").line(big).finish("Output"); }},
      {"appended text",
       [] { RecordWriter("/dev/full", RecordWriter::Mode::append).line("one line").finish("Output"); }},
      {"binary",
       [] {
         UnformattedWriter out("/dev/full");
         const std::vector<double> x{1.0, 2.0};
         out.write(std::span<const double>(x));
         out.finish("Output");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message = testing::errorfileof(c.write);
    EXPECT_NE(message.find("Error in writing file /dev/full"), std::string::npos) << message;
    EXPECT_NE(message.find("Program stopped in subroutine Output, dataset = proj."), std::string::npos) << message;
  }
  // An unchecked close reports the same failure without stopping.
  RecordWriter out("/dev/full");
  out.line("one line");
  EXPECT_FALSE(out.close());
}

TEST(CheckedClose, AFileThatCannotBeOpenedStopsTheRun) {
  testing::TempDir dir;
  variables = Variables{};
  const std::string message =
      testing::errorfileof([] { RecordWriter("no/such/folder/f.txt").line("lost").finish("Output"); });
  EXPECT_NE(message.find("Error in writing file no/such/folder/f.txt"), std::string::npos) << message;
}

// A staged write leaves the old file in place until the new one is whole;
// a write or a move that fails removes the temporary file and keeps the old.
TEST(StagedWrite, ReplacesTheFileOnlyWhenTheNewOneIsWhole) {
  testing::TempDir dir;
  testing::writefile("a.txt", "old\n");
  {
    RecordWriter out("a.txt", RecordWriter::Mode::staged);
    out.line("new");
    EXPECT_EQ(testing::readfile("a.txt"), "old\n");
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(testing::readfile("a.txt"), "new\n");
  EXPECT_FALSE(std::filesystem::exists(stagedname("a.txt")));

  // The temporary file cannot be made.
  std::filesystem::create_directories(stagedname("a.txt") + "/inside");
  {
    RecordWriter out("a.txt", RecordWriter::Mode::staged);
    out.line("lost");
    EXPECT_FALSE(out.close());
  }
  EXPECT_EQ(testing::readfile("a.txt"), "new\n");
  std::filesystem::remove_all(stagedname("a.txt"));

  // The move fails: the old "file" is a folder that is not empty.
  std::filesystem::create_directories("b.bin/inside");
  {
    UnformattedWriter out("b.bin", true);
    const std::vector<double> x{1.0};
    EXPECT_TRUE(out.write(std::span<const double>(x)));
    EXPECT_FALSE(out.close());
  }
  EXPECT_TRUE(std::filesystem::is_directory("b.bin/inside"));
  EXPECT_FALSE(std::filesystem::exists(stagedname("b.bin")));

  // A binary file staged and moved in.
  {
    UnformattedWriter out("c.bin", true);
    const std::vector<double> x{1.0};
    out.write(std::span<const double>(x));
    EXPECT_FALSE(std::filesystem::exists("c.bin"));
    out.finish("Output");
  }
  EXPECT_EQ(std::filesystem::file_size("c.bin"), 16u);
}

}  // namespace
}  // namespace vorpel::fio
