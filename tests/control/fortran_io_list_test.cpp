// The list-directed reader: separators, line handling, quoted texts, going back
// a line, and the forms it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "control/fortran_io.hpp"
#include "testutil.hpp"

namespace vorpel::fio {
namespace {

// Runs a script of reads on a text and writes down what each one gave:
// b = begin a read, k = go back a line, i = integer, r = real, t = text of 20,
// 4 = text of 4 characters. Outcomes: "i7", "r0.5", "t<abc>", "END", "BAD".
std::string run(const std::string& text, const std::string& script) {
  // The reader takes its input from memory here; the result of each value read is appended to out
  // in script order, separated by blanks.
  ListReader in;
  in.assign(text);
  std::string out;
  auto status = [&](ListReader::Status st, const std::string& ok) {
    if (!out.empty()) out += ' ';
    // Statuses other than ok and end are written as BAD, and the value is then left out of the
    // result.
    out += st == ListReader::Status::ok ? ok : st == ListReader::Status::end ? "END" : "BAD";
  };
  for (char op : script) {
    if (op == 'b') {
      in.begin();
    } else if (op == 'k') {
      in.backspace();
    } else if (op == 'i') {
      // The odd start value would appear in the output if the reader reported ok without storing a
      // number.
      std::int32_t v = -999;
      const auto st = in.integer(v);
      status(st, "i" + std::to_string(v));
    } else if (op == 'r') {
      double x = -999;
      const auto st = in.real(x);
      char buf[40];
      // Seventeen digits identify a double exactly, which is why 0.15 is expected as
      // 0.14999999999999999.
      std::snprintf(buf, sizeof buf, "r%.17g", x);
      status(st, buf);
    } else if (op == 't' || op == '4') {
      std::string s;
      // The width limits how many characters are kept, not how many are consumed: after abcdefgh
      // is cut to abcd, the next read starts at the next word.
      const auto st = in.text(s, op == 't' ? 20 : 4);
      status(st, "t<" + s + ">");
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string text;
  const char* script;
  const char* expected;
};

TEST(ListReader, ReadsValuesAcrossSeparatorsAndLines) {
  const Case cases[] = {
      {"blanks and commas", "1, 2 3 ,4\n", "biiii", "i1 i2 i3 i4"},
      {"continues over lines and skips blank lines", "1 2\n\n   \n3\n4\n", "biiibi", "i1 i2 i3 i4"},
      {"rest of the last line ignored", "1 2 remark 3\n4 5\n", "bibi", "i1 i4"},
      {"comma ending a line is one separator", "1,\n2\n", "bii", "i1 i2"},
      {"comma starting a continuation line", "1\n,2\n", "bii", "i1 i2"},
      {"tabs and carriage returns are blanks", "\t7\t,\r8\r\n9\r\n", "biibi", "i7 i8 i9"},
      {"Windows and Unix files read alike", "a\r\n\r\nb c\r\n", "btbtt", "t<a> t<b> t<c>"},
      {"a read with no value skips one line", "1\n2\n", "bbi", "i2"},
      {"last line without a line end", "5 6", "bii", "i5 i6"},
      {"signs", "+5 -0 -2147483648 2147483647\n", "biiii", "i5 i0 i-2147483648 i2147483647"},
      {"real forms", "1 -2.5 .5 1e3 1.5D-1 1.5-1 +3. 2E+2 7q1\n", "brrrrrrrrr",
       "r1 r-2.5 r0.5 r1000 r0.14999999999999999 r0.14999999999999999 r3 r200 r70"},
      {"quoted texts", "'a b' \"c\"\"d\" 'it''s' ''\n", "btttt", "t<a b> t<c\"d> t<it's> t<>"},
      {"a quoted text holds commas and slashes", "'x,y/z' 2\n", "bti", "t<x,y/z> i2"},
      {"a quoted text continues on the next line", "'ab\ncd' 3\n", "bti", "t<abcd> i3"},
      {"texts are cut to their width", "abcdefgh 'ijklmn'\n", "b44", "t<abcd> t<ijkl>"},
      {"an unquoted slash ends the word and the read", "ab/cd 1\n2\n", "btibi", "t<ab> BAD i2"},
      {"a slash after the last value needed is harmless", "1 /\n2\n", "bibi", "i1 i2"},
      {"going back to the start of the line", "5 1.5 2.5\n6\n", "btkbirrbi", "t<5> i5 r1.5 r2.5 i6"},
      {"going back after a read over two lines", "1\n2 x\n3\n", "biikbit", "i1 i2 i2 t<x>"},
      {"empty file", "", "bi", "END"},
      {"end of the file in the middle of a read", "1\n\n", "bii", "i1 END"},
      {"end of the file inside a quoted text", "'abc\n", "bt", "END"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, c.script), c.expected) << c.what;
}

// In Fortran list input an empty value or a slash leaves the variable as it was, and 3*5 stands
// for three values. The reader answers BAD to these instead, so a caller never goes on with a
// number that was not read. Numbers must use up their whole word, so 12a is refused rather than
// read as 12. The integer limit is exact: 2147483648 fails, though 2147483647 is accepted by the
// table above.
TEST(ListReader, RefusesFormsThatWouldLeaveAValueUnset) {
  const Case cases[] = {
      {"repeat count", "3*5\n", "bi", "BAD"},
      {"repeat count in a text", "2*ab\n", "bt", "BAD"},
      {"repeat count without a value", "3*\n", "bi", "BAD"},
      {"an asterisk elsewhere is text", "a*b 12*\n", "bt", "t<a*b>"},
      {"empty value between two commas", "1,,2\n", "bii", "i1 BAD"},
      {"empty value over a line end", "1,\n,2\n", "bii", "i1 BAD"},
      {"empty first value", ",1\n", "bi", "BAD"},
      {"value asked for after a slash", "1/ 2\n", "bii", "i1 BAD"},
      {"integer with a point", "1.0\n", "bi", "BAD"},
      {"integer with letters", "12a\n", "bi", "BAD"},
      {"integer too large", "2147483648\n", "bi", "BAD"},
      {"quoted integer", "'12'\n", "bi", "BAD"},
      {"sign alone", "-\n", "bi", "BAD"},
      {"real with two points", "1.2.3\n", "br", "BAD"},
      {"real without digits", ".\n", "br", "BAD"},
      {"infinity", "inf\n", "br", "BAD"},
      {"not a number", "NaN\n", "br", "BAD"},
      {"real overflowing", "1e999\n", "br", "BAD"},
      {"exponent without digits", "1e\n", "br", "BAD"},
      {"text glued to a closing quote", "'ab'c\n", "bt", "BAD"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.text, c.script), c.expected) << c.what;
}

TEST(ListReader, OpensWholeFiles) {
  testing::TempDir dir;
  // The last line has no line end and must still be read in full.
  testing::writefile("in.txt", "x 1\n2");
  ListReader in;
  EXPECT_FALSE(in.open("missing.txt"));
  // A folder is refused like a missing file, and the same reader can be used again after a failed
  // open.
  EXPECT_FALSE(in.open("."));
  ASSERT_TRUE(in.open("in.txt"));
  std::string s;
  std::int32_t a = 0, b = 0;
  in.begin();
  EXPECT_EQ(in.text(s, 20), ListReader::Status::ok);
  EXPECT_EQ(s, "x");
  EXPECT_EQ(in.integer(a), ListReader::Status::ok);
  // Starts the second read, which moves on to the line holding 2.
  in.begin();
  EXPECT_EQ(in.integer(b), ListReader::Status::ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  in.begin();
  // Both lines are used up, so a further read reports the end of the file rather than an error.
  EXPECT_EQ(in.integer(b), ListReader::Status::end);
}

}  // namespace
}  // namespace vorpel::fio
