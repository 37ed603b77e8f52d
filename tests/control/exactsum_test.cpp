// Exact sums: the value is the exact sum of the addends rounded once, so it
// does not depend on their order.
#include "control/exactsum.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vorpel {
namespace {

// Rounding is left to value(); the additions before it must lose nothing.
double exactsum(const std::vector<double>& x) {
  ExactSum s;
  for (const double y : x) s += y;
  return s.value();
}

struct Case {
  const char* name;
  std::vector<double> addends;
  double sum;
};

// Doubles just above 1 are 2^-52 apart, about 2.2e-16. Three addends of 1e-16 vanish one by one in
// plain addition, but their sum of 3e-16 is nearest to one such spacing. 2^-53 is exactly half a
// spacing, so the smallest denormal added to it decides the direction.
TEST(ExactSum, RoundsTheExactSumOnce) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  const std::vector<Case> cases{
      {"empty", {}, 0.0},
      {"cancellation", {1e16, 1.0, -1e16}, 1.0},
      {"tenths", std::vector<double>(10, 0.1), 1.0},
      {"below the last bit", {1.0, 1e-16, 1e-16, 1e-16}, std::nextafter(1.0, 2.0)},
      {"half way, rounded to even", {1.0, std::ldexp(1.0, -53)}, 1.0},
      {"half way and a little more", {1.0, std::ldexp(1.0, -53), tiny}, std::nextafter(1.0, 2.0)},
      {"half way and a little less", {1.0, std::ldexp(1.0, -53), -tiny}, 1.0},
      {"log likelihoods", {-12.25, -0.5, -3.125}, -15.875},
  };
  for (const Case& c : cases) EXPECT_EQ(exactsum(c.addends), c.sum) << c.name;
}

TEST(ExactSum, AnyOrderGivesTheSameBits) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x;
  // The cast comes before the subtraction because rng() is unsigned; the exponents run from -30 to
  // 29.
  for (int k = 0; k < 2000; ++k) x.push_back(std::ldexp(u(rng), static_cast<int>(rng() % 60) - 30));
  const double first = exactsum(x);
  double naive = 0.0;
  for (const double y : x) naive += y;
  bool naivediffers = false;
  for (int shuffle = 0; shuffle < 20; ++shuffle) {
    std::shuffle(x.begin(), x.end(), rng);
    const double again = exactsum(x);
    // Compares bytes, which also tells 0.0 from -0.0, where == would not.
    EXPECT_EQ(std::memcmp(&again, &first, sizeof again), 0) << shuffle;
    double plain = 0.0;
    for (const double y : x) plain += y;
    naivediffers = naivediffers || plain != naive;
  }
  // The sample is one on which plain addition does depend on the order.
  EXPECT_TRUE(naivediffers);
}

// Infinities of opposite sign have no sum, so the result is not a number. isnan is needed there
// because NaN never equals itself.
TEST(ExactSum, ValuesThatAreNotFinite) {
  EXPECT_EQ(exactsum({1.0, std::numeric_limits<double>::infinity(), -3.0}), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(
      std::isnan(exactsum({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})));
  EXPECT_TRUE(std::isnan(exactsum({2.0, std::nan("")})));
}

TEST(ExactSum, OneProcessKeepsItsSum) {
  ExactSum s;
  s += 1e16;
  s += 1.0;
  // The reduction falls where rounding would show: doubles near 1e16 are 2 apart, so a sum rounded
  // here would lose the 1.0 and the final value would be 0.
  s.allreduce();
  s += -1e16;
  EXPECT_EQ(s.value(), 1.0);
}

}  // namespace
}  // namespace vorpel
