// List-directed reading: where each read starts and ends, separators, and the
// values it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "testutil.hpp"

namespace vorpel::fio {
namespace {

using vorpel::testing::TempDir;
using vorpel::testing::writefile;

// One read of n integers: 'i' = read, 'l' = readline; ok and the values expected.
struct Read {
  char how;
  int n;
  bool ok;
  std::vector<std::int32_t> values;
};

TEST(ListRead, RecordsAndSeparators) {
  TempDir dir;
  const struct {
    const char* what;
    const char* text;
    std::vector<Read> reads;
  } cases[] = {
      {"rest of a line is dropped", "1 2 3 4\n5,6\n", {{'i', 2, true, {1, 2}}, {'i', 2, true, {5, 6}}}},
      {"a read runs over lines", "1,2,\n3\n4\n", {{'i', 3, true, {1, 2, 3}}, {'i', 1, true, {4}}}},
      {"empty lines are passed over", "\n\n  7\n", {{'i', 1, true, {7}}}},
      {"a read of nothing passes one line", "x y\n5\n", {{'i', 0, true, {}}, {'i', 1, true, {5}}}},
      {"blanks around one comma", "1 , 2 ,3\n", {{'i', 3, true, {1, 2, 3}}}},
      {"tabs and CR LF", "1\t2\r\n3\r\n", {{'i', 2, true, {1, 2}}, {'i', 1, true, {3}}}},
      {"null value", "1,,2\n", {{'i', 2, false, {}}}},
      {"comma opening a read", ",1\n", {{'i', 1, false, {}}}},
      {"slash", "1 / 2\n", {{'i', 2, false, {}}}},
      {"real for an integer", "1.5\n", {{'i', 1, false, {}}}},
      {"text for an integer", "abc\n", {{'i', 1, false, {}}}},
      {"integer beyond 32 bits", "2147483648\n", {{'i', 1, false, {}}}},
      {"end of file", "1 2\n", {{'i', 3, false, {}}, {'i', 1, false, {}}}},
      {"failed file stays failed", "x\n1\n", {{'i', 1, false, {}}, {'i', 1, false, {}}}},
      {"read of nothing at the end", "1\n", {{'i', 1, true, {1}}, {'i', 0, false, {}}}},
      {"readline: one line", "4, 5,\n6\n", {{'l', 2, true, {4, 5}}, {'l', 1, true, {6}}}},
      {"readline: values on two lines", "4\n5\n", {{'l', 2, false, {}}}},
      {"readline: a value left over", "4 5 6\n", {{'l', 2, false, {}}}},
      {"readline: empty line first", "\n4 5\n", {{'l', 2, false, {}}}},
      {"readline of nothing needs an empty line", "\n7\n", {{'l', 0, true, {}}, {'l', 1, true, {7}}}},
      {"readline of nothing on a full line", "3\n", {{'l', 0, false, {}}}},
  };
  for (const auto& c : cases) {
    writefile("f.txt", c.text);
    ListReader r("f.txt");
    ASSERT_TRUE(r.is_open());
    for (const auto& rd : c.reads) {
      std::vector<std::int32_t> v(static_cast<std::size_t>(rd.n), -99);
      const bool ok = rd.how == 'i' ? r.read(std::span<std::int32_t>(v)) : r.readline(std::span<std::int32_t>(v));
      EXPECT_EQ(ok, rd.ok) << c.what;
      if (ok && rd.ok) {
        EXPECT_EQ(v, rd.values) << c.what;
      }
    }
  }
}

TEST(ListRead, RealForms) {
  const struct {
    const char* token;
    bool ok;
    double value;
  } cases[] = {
      {"1", true, 1.0},           {"-0.0005", true, -0.0005}, {".5", true, 0.5},       {"5.", true, 5.0},
      {"1.5E-3", true, 1.5e-3},   {"1.5d2", true, 150.0},     {"+2.5e+01", true, 25.0}, {"1.5-3", true, 1.5e-3},
      {"1.00000000E+00", true, 1.0}, {"1.e", false, 0},       {"e5", false, 0},        {".", false, 0},
      {"-", false, 0},            {"0x1p3", false, 0},        {"1.2.3", false, 0},     {"abc", false, 0},
  };
  for (const auto& c : cases) {
    double v = -99;
    EXPECT_EQ(parse_real(c.token, v), c.ok) << c.token;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.token;
    }
  }
  double v = 0;
  EXPECT_TRUE(parse_real("NaN", v));
  EXPECT_TRUE(std::isnan(v));
  EXPECT_TRUE(parse_real("-Infinity", v));
  EXPECT_TRUE(std::isinf(v) && v < 0);
  EXPECT_TRUE(parse_real("inf", v));
  EXPECT_TRUE(std::isinf(v) && v > 0);
}

TEST(ListRead, TextsAndEnd) {
  TempDir dir;
  writefile("f.txt", "20240101,123456.789, 3\n\n , \n");
  ListReader r("f.txt");
  std::vector<std::string> t(3);
  ASSERT_TRUE(r.read(std::span<std::string>(t)));
  EXPECT_EQ(t, (std::vector<std::string>{"20240101", "123456.789", "3"}));
  EXPECT_TRUE(r.at_end());
  writefile("g.txt", "1\n2\n");
  ListReader g("g.txt");
  std::int32_t one = 0;
  ASSERT_TRUE(g.read(std::span<std::int32_t>(&one, 1)));
  EXPECT_FALSE(g.at_end());
  EXPECT_FALSE(ListReader("absent.txt").is_open());
}

}  // namespace
}  // namespace vorpel::fio
