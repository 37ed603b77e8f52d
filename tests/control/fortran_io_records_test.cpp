// The record writer: descriptors parsed and applied, and whole files written
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "testutil.hpp"

namespace vorpel::fio {
namespace {

TEST(EditDescriptor, EditsEachKind) {
  EXPECT_EQ(edit("I6", 42), "    42");
  EXPECT_EQ(edit("i6.4", -42), " -0042");
  EXPECT_EQ(edit("I3", 12345), "***");
  EXPECT_EQ(edit("I0", -907), "-907");
  EXPECT_EQ(edit("I0", 0), "0");
  EXPECT_EQ(edit("I4.4", 2024), "2024");
  EXPECT_EQ(edit("F8.3", 3.14159), "   3.142");
  EXPECT_EQ(edit("F5.3", 0.5), "0.500");
  EXPECT_EQ(edit("F4.3", 0.5), ".500");
  EXPECT_EQ(edit("F0.2", -2.345), "-2.35");
  EXPECT_EQ(edit("E12.4", 1234.6), "  0.1235E+04");
  EXPECT_EQ(edit("E12.4E3", 1234.6), " 0.1235E+004");
  EXPECT_EQ(edit("ES12.5", 1234.5), " 1.23450E+03");
  EXPECT_EQ(edit("A", std::string_view("ab c ")), "ab c ");
  EXPECT_EQ(edit("A6", std::string_view("ab")), "    ab");
  EXPECT_EQ(edit("A2", std::string_view("abcd")), "ab");
  EXPECT_EQ(edit("3X", std::string_view()), "   ");
}

TEST(EditDescriptor, RefusesMalformedDescriptorsAndWrongValues) {
  for (const char* bad : {"", "Q5", "I", "F8", "E0.3", "A5.2", "I6.", "F8.3x", "5I3", "X3", "ES12.5E0"})
    EXPECT_THROW(parse_edit(bad), std::invalid_argument) << "'" << bad << "'";
  EXPECT_THROW(edit("F8.3", 4), std::invalid_argument);
  EXPECT_THROW(edit("I6", 4.0), std::invalid_argument);
  EXPECT_THROW(edit("A", 4), std::invalid_argument);
}

TEST(RecordWriter, WritesRecordsByteForByte) {
  testing::TempDir dir;
  {
    RecordWriter out("f.txt");
    ASSERT_TRUE(out.isopen());
    out.put("A", "Locus").put("I6", 7).space(2).put("F8.3", 0.25).text(" |").endrecord();
    out.endrecord();  // an empty record
    const std::vector<std::int32_t> counts{1, 2, 3, 4, 5};
    out.items("I3", counts, 2);
    out.items("F5.1", std::vector<double>{}, 4);  // one empty record
    out.items("A4", std::vector<std::string>{"x", "yz"}, 0);
    const std::vector<std::int64_t> ids{3, -7, 12};
    out.commalist(ids, 2);
    out.commalist({}, 20);  // nothing
    out.commaline(ids);
    out.line("last");
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(testing::readfile("f.txt"),
            "Locus     7     0.250 |\n"
            "\n"
            "  1  2\n  3  4\n  5\n"
            "\n"
            "   x  yz\n"
            "3,-7,\n12,\n"
            "3,-7,12\n"
            "last\n");
}

TEST(RecordWriter, AppendsReplacesAndEndsAPendingRecord) {
  testing::TempDir dir;
  testing::writefile("g.txt", "old\n");
  { RecordWriter("g.txt", RecordWriter::Mode::append).put("I2", 1); }  // ended on closing
  EXPECT_EQ(testing::readfile("g.txt"), "old\n 1\n");
  { RecordWriter("g.txt").line("new"); }
  EXPECT_EQ(testing::readfile("g.txt"), "new\n");
}

TEST(RecordWriter, ReportsAFileThatCannotBeWritten) {
  testing::TempDir dir;
  RecordWriter out("no/such/folder/f.txt");
  EXPECT_FALSE(out.isopen());
  out.line("lost");
  EXPECT_FALSE(out.ok());
  EXPECT_FALSE(out.close());
}

}  // namespace
}  // namespace vorpel::fio
