// Index sorts, bisection search and the small numeric helpers.
//
// The exact permutations of the quicksorts on inputs with ties come from
// index_sorts.py beside this file, a separate Python transcription of the index
// quicksort (median of three, insertion below 7 elements, larger piece
// stacked), run once; every result is also checked against the definition (a
// permutation that orders the keys).
#include "control/sorting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

using Perm = std::vector<std::int32_t>;

// The sorts read and write arrays; the cases below are written as vectors.
template <typename T>
FArray<T, 1> arrayof(const std::vector<T>& v) {
  FArray<T, 1> a;
  a.allocate(static_cast<std::int64_t>(v.size()));
  std::copy(v.begin(), v.end(), a.data());
  return a;
}
Perm permof(const FArray<std::int32_t, 1>& a) {
  return Perm(a.data(), a.data() + a.size());
}
// The qualified call finds the function declared directly in vorpel before this one in the unnamed
// namespace, so the wrapper does not call itself. indx is copied in and back out, so its old
// contents reach the sort too.
void indexx(std::int32_t n, const std::vector<double>& keys, Perm& indx) {
  FArray<std::int32_t, 1> out = arrayof(indx);
  vorpel::indexx(n, arrayof(keys), out);
  indx = permof(out);
}
void indexch(std::int32_t n, const std::vector<std::string>& keys, Perm& indx) {
  FArray<std::int32_t, 1> out = arrayof(indx);
  vorpel::indexch(n, arrayof(keys), out);
  indx = permof(out);
}
// scratch goes through by reference, not as a copy, so that a test can look at what the sort left
// in it.
void indexquick(std::int32_t n, const std::vector<std::int32_t>& keys, Perm& indx, FArray<std::int32_t, 1>& scratch) {
  FArray<std::int32_t, 1> out = arrayof(indx);
  vorpel::indexquick(n, arrayof(keys), out, scratch);
  indx = permof(out);
}
void indexquick2(std::int32_t n, const std::vector<std::int32_t>& keys, Perm& indx, FArray<std::int32_t, 1>& scratch) {
  FArray<std::int32_t, 1> out = arrayof(indx);
  vorpel::indexquick2(n, arrayof(keys), out, scratch);
  indx = permof(out);
}
void locate(const std::vector<float>& xx, std::int32_t n, float x, std::int32_t& j) {
  vorpel::locate(arrayof(xx), n, x, j);
}

// The definition: indx is a permutation of 1..n and the keys it lists do not decrease.
template <typename K, typename Less>
void expectsortedpermutation(const std::vector<K>& keys, const Perm& indx, Less less) {
  Perm seen(indx);
  std::sort(seen.begin(), seen.end());
  Perm ident(keys.size());
  std::iota(ident.begin(), ident.end(), 1);
  EXPECT_EQ(seen, ident);
  // Neighbours are compared as less(later, earlier), which is false for equal keys, so ties pass
  // in either order. For keys {3, 1, 2}, indx {2, 3, 1} reads them as 1, 2, 3.
  for (std::size_t j = 1; j < indx.size(); ++j)
    EXPECT_FALSE(less(keys[indx[j] - 1], keys[indx[j - 1] - 1])) << "at position " << j + 1;
}

// Ties come out as the partitioning leaves them, not by position: with three values repeated, key
// 1 sits at positions 2, 5, 8, 11 and 14 and is listed as 2, 14, 11, 8, 5. A change to the pivot
// choice or the insertion cutoff can alter these lists even when the result still orders the keys.
TEST(Indexx, PermutationsIncludingTies) {
  struct Case {
    const char* name;
    std::vector<double> keys;
    Perm expected;
  };
  const std::vector<Case> cases = {
      {"three keys", {3.0, 1.0, 2.0}, {2, 3, 1}},
      {"tie kept as given when sorted", {1.0, 1.0, 2.0}, {1, 2, 3}},
      {"single key", {4.0}, {1}},
      {"reverse order", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"three values repeated",
       {3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 0.5},
       {16, 2, 14, 11, 8, 5, 6, 12, 9, 15, 3, 4, 13, 7, 10, 1}},
      {"two values", {2, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2}, {6, 7, 3, 10, 9, 8, 1, 2, 5, 4, 11}},
      {"mixed signs and ties",
       {0.5, -1.0, 7.25, 0.5, 3.0, 3.0, -1.0, 2.0, 9.0, 0.5, 1e-3, 3.0, -2.5, 0.5, 8.0, 3.0, 0.0, -1.0, 4.0, 0.5},
       {13, 18, 2, 7, 17, 11, 14, 1, 10, 20, 4, 8, 16, 5, 6, 12, 19, 3, 15, 9}},
      {"forty keys of six values",
       {4, 2, 5, 2, 5, 5, 5, 4, 0, 3, 1, 5, 0, 1, 0, 2, 3, 1, 3, 4,
        0, 4, 1, 0, 5, 1, 3, 2, 1, 3, 1, 0, 1, 4, 4, 3, 1, 1, 0, 0},
       {40, 9,  32, 24, 21, 13, 15, 39, 26, 31, 18, 33, 37, 14, 38, 23, 11, 29, 4,  16,
        2,  28, 27, 30, 19, 36, 17, 10, 34, 35, 20, 1,  8,  22, 5,  3,  7,  6,  12, 25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<std::int32_t>(c.keys.size());
    const std::vector<double> before = c.keys;
    // No valid index is negative, so an entry the sort leaves unwritten shows up as -7.
    Perm indx(c.keys.size(), -7);
    indexx(n, c.keys, indx);
    EXPECT_EQ(indx, c.expected);
    EXPECT_EQ(c.keys, before);  // the keys are untouched
    expectsortedpermutation(c.keys, indx, std::less<double>());
  }
}

TEST(Indexx, ManyEqualKeysThenASmallerOne) {
  std::vector<double> keys(1000, 1.0);
  keys.back() = 0.0;
  Perm indx(keys.size());
  indexx(1000, keys, indx);
  EXPECT_EQ(indx.front(), 1000);
  expectsortedpermutation(keys, indx, std::less<double>());
}

TEST(Indexx, LargeRandomInputsAreOrdered) {
  // A fixed linear congruential sequence with many repeats and long sorted runs.
  std::uint32_t s = 12345;
  // Unsigned arithmetic wraps modulo 2^32, so the sequence is reproducible. s carries on from one
  // size to the next, so the sizes get different keys.
  auto next = [&] { return s = s * 1664525u + 1013904223u; };
  for (int n : {8, 9, 50, 1001, 20000}) {
    std::vector<double> keys(static_cast<std::size_t>(n));
    for (auto& k : keys) k = static_cast<double>(next() % 97) - 40.0;
    std::sort(keys.begin(), keys.begin() + n / 3);  // a sorted stretch at the start
    Perm indx(keys.size());
    indexx(n, keys, indx);
    expectsortedpermutation(keys, indx, std::less<double>());
  }
}

TEST(Indexx, WorksOnAViewOfAColumn) {
  FArray<double, 2> table;
  table.allocate(4, 2);
  // The values fill column 1 with nines and column 2 with 4, -1, 4, 2. The expected indices count
  // rows within the column: -1 is in row 2, 2 in row 4, and the tied 4s in rows 1 and 3.
  const double values[8] = {9, 9, 9, 9, 4.0, -1.0, 4.0, 2.0};
  std::copy(values, values + 8, table.data());
  FArray<std::int32_t, 1> indx;
  indx.allocate(4);
  // The sort is called directly because the wrapper would copy the keys into an array of their
  // own, and the view would not be tested.
  vorpel::indexx(4, column(std::as_const(table), 2), indx);
  EXPECT_EQ(std::vector<std::int32_t>(indx.data(), indx.data() + 4), (Perm{2, 4, 1, 3}));
}

TEST(Indexx, NotANumberIsRefusedInDebugBuilds) {
  const std::vector<double> keys = {2.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
  Perm indx(3);
#ifdef NDEBUG
  // GTEST_SKIP returns from the test, so the death check below is reached only where assertions
  // are active.
  GTEST_SKIP() << "assertions are compiled out";
#endif
  EXPECT_DEATH(indexx(3, keys, indx), "not a number");
}

TEST(Indexch, TrailingBlanksDoNotCount) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    Perm expected;
  };
  // With blanks at the end ignored, "a " and "a" are equal, and such ties follow the quicksort's
  // order: the twelve texts list them as 3, 9, 2. A blank sorts before letters, so " a" comes
  // first and "a b" precedes "ab".
  const std::vector<Case> cases = {
      {"three texts", {"b", "a ", "a"}, {2, 3, 1}},
      {"twelve texts",
       {"b", "a ", "a", "c  ", "b ", "ab", "a b", " a", "a", "b", "ab ", "B"},
       {8, 12, 3, 9, 2, 7, 11, 6, 5, 10, 1, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Perm indx(c.keys.size());
    indexch(static_cast<std::int32_t>(c.keys.size()), c.keys, indx);
    EXPECT_EQ(indx, c.expected);
    // Both texts are padded to the longer length before the comparison. Plain string order would
    // put "a" before "a " and reject the expected {2, 3, 1} of the first case.
    auto padless = [](const std::string& a, const std::string& b) {
      const std::size_t len = std::max(a.size(), b.size());
      std::string pa = a, pb = b;
      pa.resize(len, ' ');
      pb.resize(len, ' ');
      return pa < pb;
    };
    expectsortedpermutation(c.keys, indx, padless);
  }
}

TEST(Indexch, SortedInputOfMoreThanSevenTextsIsOrdered) {
  // No shortcut for sorted texts: the quicksort runs and must keep the order of distinct keys.
  std::vector<std::string> keys;
  for (char c = 'a'; c <= 'p'; ++c) keys.push_back(std::string(1, c) + "  ");
  Perm indx(keys.size());
  indexch(static_cast<std::int32_t>(keys.size()), keys, indx);
  Perm ident(keys.size());
  std::iota(ident.begin(), ident.end(), 1);
  EXPECT_EQ(indx, ident);
}

// The counting sorts take a scratch table from the caller and must hand it back all zero, since
// the tests pass it to the next call without clearing it.
class CountingSorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // variables is global and outlives a test, so it is reset before smplsize is set. The 20
    // scratch entries cover the keys 1..20 that indexquick2 gets.
    variables = Variables{};
    variables.smplsize = 12;
    scratch.allocate(20);
  }
  bool scratchzero() const {
    return std::all_of(scratch.data(), scratch.data() + scratch.size(), [](std::int32_t v) { return v == 0; });
  }
  FArray<std::int32_t, 1> scratch{"scratch"};
};

// The keys of a case are distinct and lie in 1..smplsize but need not fill that range: {9, 4, 12,
// 1} gives {4, 2, 1, 3}, as 1 is at position 4, 4 at 2, 9 at 1 and 12 at 3.
TEST_F(CountingSorts, IndexquickOnPermutationsAndSubsets) {
  struct Case {
    std::int32_t smplsize;
    std::vector<std::int32_t> keys;
    Perm expected;
  };
  const std::vector<Case> cases = {
      {3, {2, 3, 1}, {3, 1, 2}},
      {12, {5, 12, 1, 7, 2, 11, 3, 9, 4, 10, 6, 8}, {3, 5, 7, 9, 1, 11, 4, 12, 8, 10, 6, 2}},
      {12, {9, 4, 12, 1}, {4, 2, 1, 3}},
      {12, {12}, {1}},
      {12, {3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 2}, {10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    variables.smplsize = c.smplsize;
    Perm indx(c.keys.size());
    indexquick(static_cast<std::int32_t>(c.keys.size()), c.keys, indx, scratch);
    EXPECT_EQ(indx, c.expected);
    EXPECT_TRUE(scratchzero());
  }
}

TEST_F(CountingSorts, Indexquick2IsStable) {
  Perm indx(4);
  indexquick2(4, std::vector<std::int32_t>{5, 2, 5, 2}, indx, scratch);
  EXPECT_EQ(indx, (Perm{2, 4, 1, 3}));
  EXPECT_TRUE(scratchzero());

  // Against a stable sort of positions by key, on keys spread over the whole table.
  std::uint32_t s = 7;
  for (int n : {1, 2, 9, 60, 300}) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    // The cast takes the value after the shift, 0 to 65535, so the remainder is not negative and
    // the keys lie in 1..20.
    for (auto& k : keys) k = static_cast<std::int32_t>((s = s * 1103515245u + 12345u) >> 16) % 20 + 1;
    Perm expected(keys.size());
    std::iota(expected.begin(), expected.end(), 1);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::int32_t a, std::int32_t b) { return keys[a - 1] < keys[b - 1]; });
    Perm got(keys.size());
    indexquick2(n, keys, got, scratch);
    EXPECT_EQ(got, expected) << "n = " << n;
    EXPECT_TRUE(scratchzero());
  }
}

TEST_F(CountingSorts, Indexquick2RefusesKeysBelowOneInDebugBuilds) {
  Perm indx(2);
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are compiled out";
#endif
  EXPECT_DEATH(indexquick2(2, std::vector<std::int32_t>{3, 0}, indx, scratch), "at least 1");
}

TEST(Locate, BothEndsAndInside) {
  const std::vector<float> xx = {1.0f, 2.0f, 3.0f};
  struct Case {
    float x;
    std::int32_t j;
  };
  // j is the last point at or below x, with 0 before the table and 3 past its end. The last point
  // itself is the exception: x = 3.0 gives 2, the interval that ends there.
  for (const Case c :
       {Case{0.5f, 0}, Case{1.0f, 1}, Case{1.5f, 1}, Case{2.0f, 2}, Case{2.5f, 2}, Case{3.0f, 2}, Case{4.0f, 3}}) {
    std::int32_t j = -9;
    locate(xx, 3, c.x, j);
    EXPECT_EQ(j, c.j) << "x = " << c.x;
  }
  // A longer table against a linear scan for the inner points.
  std::vector<float> t;
  // The points run from 0 to 0.25 * 32 * 32 = 256 with growing gaps. x stays below 250, so the
  // special answer at the last point does not arise and a plain count of points applies.
  for (int i = 0; i < 33; ++i) t.push_back(0.25f * static_cast<float>(i * i));
  for (float x = 0.1f; x < 250.0f; x += 1.3f) {
    std::int32_t j = -9;
    locate(t, 33, x, j);
    std::int32_t expect = 0;
    while (expect < 33 && t[static_cast<std::size_t>(expect)] <= x) ++expect;
    EXPECT_EQ(j, expect) << "x = " << x;
  }
}

TEST(Cleanstring, CompactsAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string result;
    std::int32_t n;
  };
  // n is the compacted length, and the characters after it keep what the text held there. In the
  // case with numbers, "12, -3.5, 7" takes 11 of the 23 characters, and the other 12 are the
  // original's own from its twelfth on.
  const std::vector<Case> cases = {
      {" a , b,c", "a, b, cc", 7},
      {"a,b ", "a, b", 4},
      {"a,b", "a, ", 3},  // the result is cut to the text's length
      {"   12,   -3.5,     7   ", "12, -3.5, 7.5,     7   ", 11},
      {"x,", "x,", 2},
      {"     ", "     ", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    std::int32_t n = -1;
    cleanstring(text, n);
    EXPECT_EQ(text, c.result) << "'" << c.text << "'";
    EXPECT_EQ(n, c.n) << "'" << c.text << "'";
    EXPECT_EQ(text.size(), c.text.size());
  }
}

// logx gives -1e300 for arguments up to and including 1e-300, negative ones too. At 2e-300 the
// true logarithm is back, about -690.1.
TEST(NumericGuards, LogxAndIsnanq) {
  EXPECT_EQ(logx(0.0), -1e300);
  EXPECT_EQ(logx(1e-300), -1e300);
  EXPECT_EQ(logx(-5.0), -1e300);
  EXPECT_EQ(logx(1.0), 0.0);
  EXPECT_DOUBLE_EQ(logx(2e-300), std::log(2.0) - 300.0 * std::log(10.0));
  EXPECT_DOUBLE_EQ(logx(std::exp(3.5)), 3.5);
  EXPECT_TRUE(isnanq(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(isnanq(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(isnanq(-0.0));
}

}  // namespace
}  // namespace vorpel
