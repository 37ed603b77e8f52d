#include "control/fortran_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorpel::fio {
namespace {

struct RealCase {
  char kind;
  double x;
  int w, d;
  const char* expected;
};

// Expected texts are what a Fortran processor writes for these descriptors.
TEST(FortranIo, RealWriters) {
  const double inf = std::numeric_limits<double>::infinity();
  const RealCase cases[] = {
      {'F', 3.14159, 8, 3, "   3.142"},
      {'F', -3.14159, 8, 3, "  -3.142"},
      {'F', 0.5, 6, 3, " 0.500"},
      {'F', 0.5, 5, 3, "0.500"},  // exact fit keeps the leading zero
      {'F', 0.5, 4, 3, ".500"},   // leading zero dropped to fit
      {'F', -0.5, 5, 3, "-.500"},
      {'F', 3.0, 5, 0, "   3."},
      {'F', 12345.678, 6, 2, "******"},
      {'F', -0.0001, 6, 2, " -0.00"},
      {'F', 2.51, 4, 0, "  3."},
      {'F', std::nan(""), 6, 2, "   NaN"},
      {'F', inf, 10, 2, "  Infinity"},
      {'F', -inf, 6, 2, "  -Inf"},
      {'E', 123.456, 12, 4, "  0.1235E+03"},
      {'E', -0.00123456, 12, 4, " -0.1235E-02"},
      {'E', 0.0, 11, 4, " 0.0000E+00"},
      {'E', 1.0e100, 12, 4, "  0.1000+101"},  // three exponent digits drop the E
      {'E', 1.0e99, 12, 4, "  0.1000+100"},
      {'E', 9.99996e98, 12, 4, "  0.1000+100"},  // rounding carries into the third digit
      {'E', 1.0e-99, 12, 4, "  0.1000E-98"},
      {'E', 1.0e-100, 12, 4, "  0.1000E-99"},
      {'E', 123.456, 9, 4, ".1235E+03"},
      {'E', 123.456, 8, 4, "********"},
      {'S', 123.456, 12, 4, "  1.2346E+02"},
      {'S', -1.0e-300, 12, 4, " -1.0000-300"},
      {'S', 1.0e99, 12, 4, "  1.0000E+99"},
      {'S', 1.0e100, 12, 4, "  1.0000+100"},
      {'S', 0.0, 10, 3, " 0.000E+00"},
      {'S', 9.99996, 10, 3, " 1.000E+01"},
      {'S', 123.456, 6, 4, "******"},
  };
  for (const auto& c : cases) {
    std::string got = c.kind == 'F'   ? fmt_f(c.x, c.w, c.d)
                      : c.kind == 'E' ? fmt_e(c.x, c.w, c.d)
                                      : fmt_es(c.x, c.w, c.d);
    EXPECT_EQ(got, c.expected) << c.kind << c.w << "." << c.d << " of " << c.x;
  }
}

TEST(FortranIo, ScientificWithSeventeenDigits) {
  EXPECT_EQ(fmt_es(0.1, 26, 17), "   1.00000000000000006E-01");
  EXPECT_EQ(fmt_es(0.25, 16, 8), "  2.50000000E-01");
}

TEST(FortranIo, IntegerAndTextWriters) {
  EXPECT_EQ(fmt_i(42, 5), "   42");
  EXPECT_EQ(fmt_i(-42, 3), "-42");
  EXPECT_EQ(fmt_i(-42, 2), "**");
  EXPECT_EQ(fmt_i(123456, 5), "*****");
  EXPECT_EQ(fmt_i(7, 5, 3), "  007");
  EXPECT_EQ(fmt_i(-2147483648LL, 12), " -2147483648");
  EXPECT_EQ(fmt_a("abc", 5), "  abc");
  EXPECT_EQ(fmt_a("abcdef", 4), "abcd");
}

TEST(FortranIo, FormatTexts) {
  EXPECT_EQ(fmt_real(0.123456, "(F10.4)"), "    0.1235");
  EXPECT_EQ(fmt_real(0.123456, "(ES12.5)"), " 1.23456E-01");
  EXPECT_EQ(fmt_real(12.0, "(I5)"), "   12");
  EXPECT_THROW(fmt_real(1.0, "(G12.4)"), std::invalid_argument);
}

TEST(FortranIo, IntegerRead) {
  struct Case {
    const char* text;
    int w;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"42", 12, true, 42},
      {"  -7  ", 12, true, -7},
      {"", 12, true, 0},
      {"1 2", 12, true, 12},
      {"1.0", 12, false, 0},
      {"abc", 12, false, 0},
      {"+", 12, false, 0},
      {"2147483647", 12, true, 2147483647},
      {"2147483648", 12, false, 0},
      {"-2147483648", 12, true, -2147483647 - 1},
      {"1234567890123", 9, true, 123456789},  // characters past the field are not looked at
  };
  for (const auto& c : cases) {
    std::int32_t v = 0;
    EXPECT_EQ(read_i(c.text, c.w, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(FortranIo, RealRead) {
  struct Case {
    const char* text;
    int w, d;
    bool ok;
    double value;
  } cases[] = {
      {"0.05", 12, 8, true, 0.05},   {"5", 12, 8, true, 5e-8},     {"  1.5E2", 12, 3, true, 150.0},
      {"1.5D-1", 12, 3, true, 0.15}, {"1.5-1", 12, 3, true, 0.15}, {"", 12, 3, true, 0.0},
      {"1.2.3", 12, 3, false, 0.0},  {"x", 12, 3, false, 0.0},     {"12345", 12, 2, true, 123.45},
  };
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(read_f(c.text, c.w, c.d, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace vorpel::fio
