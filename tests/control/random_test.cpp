// Random streams and deviates.
//
// Expected streams come from random_streams.py beside this file, a separate
// Python transcription of the generators (exact integer arithmetic, single
// precision emulated by rounding through 4-byte floats), run once; its output
// is pasted here. Distribution checks use the known moments and definitions instead.
#include "control/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

std::vector<double> drawran2(int n) {
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(ran2());
  return out;
}
std::vector<float> drawran1(int n) {
  std::vector<float> out;
  for (int i = 0; i < n; ++i) out.push_back(ran1());
  return out;
}

struct StreamCase {
  std::int32_t i_seed;
  std::int32_t threadid;
  std::vector<double> ran2;
  std::vector<float> ran1;
};

TEST(Random, StreamsFromTheSeed) {
  const std::vector<StreamCase> cases = {
      {0,
       0,
       {0.027199323900017204, 0.05895277625461388, 0.2391678683130391, 0.024349430142762866, 0.11498960562707693},
       {0.7637786865234375f, 0.08382115513086319f, 0.708987832069397f, 0.24300380051136017f, 0.4021855592727661f}},
      {0,
       1,
       {0.027199323900017204, 0.05895277625461388, 0.2391678683130391, 0.024349430142762866, 0.11498960562707693},
       {0.7645599842071533f, 0.9040629863739014f, 0.9528735280036926f, 0.07521682977676392f, 0.05877019837498665f}},
      {77,
       0,
       {0.059695438982039835, 0.5700311700127317, 0.13394600403747073, 0.8238617456649655, 0.63856753487058},
       {0.23418636620044708f, 0.3735422194004059f, 0.47842609882354736f, 0.21842627227306366f, 0.03701899200677872f}},
      {-77,
       0,
       {0.059695438982039835, 0.5700311700127317, 0.13394600403747073, 0.8238617456649655, 0.63856753487058},
       {0.23418636620044708f, 0.3735422194004059f, 0.47842609882354736f, 0.21842627227306366f, 0.03701899200677872f}},
      {-77,
       2,
       {0.059695438982039835, 0.5700311700127317, 0.13394600403747073, 0.8238617456649655, 0.63856753487058},
       {0.23111605644226074f, 0.6347600817680359f, 0.5895854830741882f, 0.8602153062820435f, 0.8000725507736206f}},
      {1,
       0,
       {0.2853808990946861, 0.2533581892659171, 0.09346853100919404, 0.6084968907396475, 0.90342026007861},
       {0.22518619894981384f, 0.32563847303390503f, 0.5471681952476501f, 0.7211350798606873f, 0.21044574677944183f}},
      {2147483647,
       0,
       {0.046436012697900216, 0.2588972547120725, 0.2171479521587379, 0.6344135463820544, 0.7289359988456405},
       {0.7744864225387573f, 0.17579057812690735f, 0.7136421799659729f, 0.7371768355369568f, 0.2910396158695221f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "i_seed " << c.i_seed << " process " << c.threadid);
    variables = Variables{};
    seedrandom(c.i_seed, c.threadid);
    EXPECT_EQ(drawran2(5), c.ran2);
    EXPECT_EQ(drawran1(5), c.ran1);
  }
}

TEST(Random, SeedsIncludingOnesBeyond32Bits) {
  constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t low = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int32_t i_seed, threadid, idum3, idum;
  };
  // Seeds beyond 2^31 - 1 are folded modulo 2^31 - 1 onto 1..2^31 - 1.
  for (const Case c : {Case{0, 0, -12345, -12345}, Case{0, 2, -12345, -12355}, Case{-7, 1, -7, -12},
                       Case{77, 0, -77, -77}, Case{-77, 0, -77, -77}, Case{big, 0, -big, -big}, Case{big, 1, -big, -5},
                       Case{low, 0, -1, -1}, Case{low, 3, -1, -16}}) {
    variables = Variables{};
    seedrandom(c.i_seed, c.threadid);
    EXPECT_EQ(variables.idum3, c.idum3) << c.i_seed << " " << c.threadid;
    EXPECT_EQ(variables.idum, c.idum) << c.i_seed << " " << c.threadid;
    ran2();
    ran1();
  }
}

TEST(Random, UnseededOrMostNegativeStatesStartFromOne) {
  variables = Variables{};
  seedrandom(1, 0);
  const auto from1 = drawran2(4);
  for (std::int32_t state : {-1, 0, std::numeric_limits<std::int32_t>::min()}) {
    variables = Variables{};
    variables.idum3 = state;
    EXPECT_EQ(drawran2(4), from1) << "idum3 = " << state;
  }
  // ran1 started from the most negative state runs like the stream of 1.
  variables = Variables{};
  variables.idum = -1;
  const auto ran1from1 = drawran1(4);
  variables = Variables{};
  variables.idum = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(drawran1(4), ran1from1);
  // Started from the largest seed, ran1 stays marked as started.
  variables = Variables{};
  variables.idum = -std::numeric_limits<std::int32_t>::max();
  ran1();
  EXPECT_GT(variables.idum, 0);
}

TEST(Random, Ran2NeverReachesOne) {
  // A state whose next shuffle output is IM1 - 2, the largest possible: the
  // second generator steps from 1 to 40692 and every table entry equals that.
  variables = Variables{};
  variables.idum3 = 1;
  variables.idum2 = 1;
  variables.idumiy = 0;
  variables.idumiv.fill(40692);
  EXPECT_EQ(ran2(), 0.99999988);
  EXPECT_EQ(variables.idumiy, 2147483562);
  // And no value of a long stream leaves (0, 0.99999988].
  variables = Variables{};
  seedrandom(4242, 0);
  for (int i = 0; i < 200000; ++i) {
    const double u = ran2();
    ASSERT_GT(u, 0.0);
    ASSERT_LE(u, 0.99999988);
  }
}

TEST(Random, SavedRan2StateContinuesTheStream) {
  variables = Variables{};
  seedrandom(31, 0);
  drawran2(17);
  const auto idum3 = variables.idum3, idum2 = variables.idum2, idumiy = variables.idumiy;
  const auto idumiv = variables.idumiv;
  const auto expected = drawran2(10);
  drawran2(3);
  variables.idum3 = idum3;
  variables.idum2 = idum2;
  variables.idumiy = idumiy;
  variables.idumiv = idumiv;
  EXPECT_EQ(drawran2(10), expected);
  // A reset puts back the freshly seeded stream, whatever state was left.
  resetran2(31);
  const auto again = drawran2(5);
  variables = Variables{};
  seedrandom(31, 0);
  EXPECT_EQ(drawran2(5), again);
}

TEST(Random, ScriptedRan2ReturnsTheScriptAndLeavesTheStream) {
  variables = Variables{};
  seedrandom(7, 0);
  const auto first = drawran2(3);
  const auto rest = drawran2(2);
  variables = Variables{};
  seedrandom(7, 0);
  drawran2(3);
  ran2resetcount();
  ran2script({0.5, 0.1, 0.99});
  EXPECT_EQ(ran2scriptleft(), 3);
  EXPECT_EQ(drawran2(3), (std::vector<double>{0.5, 0.1, 0.99}));
  EXPECT_EQ(ran2scriptleft(), 0);
  // One draw more than scripted is an error, and is counted.
  EXPECT_THROW(ran2(), std::logic_error);
  EXPECT_EQ(ran2drawcount(), 4);
  ran2unscript();
  // The stream continues where it stood before the script.
  EXPECT_EQ(drawran2(2), rest);
  EXPECT_EQ(ran2drawcount(), 6);
  EXPECT_NE(first, rest);
}

TEST(Random, Ran1MeanAndSpread) {
  variables = Variables{};
  seedrandom(99, 0);
  const int n = 100000;
  double s = 0.0, s2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double u = ran1();
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    s += u;
    s2 += u * u;
  }
  const double mean = s / n, var = s2 / n - mean * mean;
  EXPECT_NEAR(mean, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / n));
  EXPECT_NEAR(var, 1.0 / 12.0, 0.002);
}

TEST(Random, GasdevComesInPairsFromRan1) {
  struct Case {
    std::int32_t idum;
    std::vector<float> deviates;
    float nextran1;  // ran1 after the deviates: shows how many uniforms were used
  };
  const std::vector<Case> cases = {
      {-12345,
       {-0.20442511141300201f, 0.12956686317920685f, -0.9956926703453064f, 0.8096915483474731f, -0.2694663107395172f,
        -0.0548219233751297f},
       0.2663913071155548f},
      // One pair of uniforms outside the unit disc is drawn and refused.
      {-2,
       {-0.9466814994812012f, -2.339171886444092f, -0.39913517236709595f, 0.6868252158164978f},
       0.6355873942375183f},
  };
  for (const auto& c : cases) {
    variables = Variables{};
    variables.idum = c.idum;
    for (std::size_t i = 0; i < c.deviates.size(); ++i)
      EXPECT_NEAR(gasdev(), c.deviates[i], 4e-7f * std::fabs(c.deviates[i])) << "deviate " << i + 1;
    EXPECT_EQ(ran1(), c.nextran1);
  }
}

TEST(Random, GasdevMoments) {
  variables = Variables{};
  seedrandom(5, 1);
  const int n = 100000;
  double s = 0.0, s2 = 0.0, s4 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = gasdev();
    s += x;
    s2 += x * x;
    s4 += x * x * x * x;
  }
  EXPECT_NEAR(s / n, 0.0, 4.0 / std::sqrt(n));
  EXPECT_NEAR(s2 / n, 1.0, 4.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(s4 / n, 3.0, 4.0 * std::sqrt(96.0 / n));
}

TEST(Random, PoidevSequences) {
  // Mean 3.5 by the direct method; then a mix of means, each a new mean, on
  // both sides of 12 (11.99 direct, 12 by rejection).
  variables = Variables{};
  variables.idum = -12345;
  std::vector<float> small;
  for (int i = 0; i < 10; ++i) small.push_back(poidev(3.5f));
  EXPECT_EQ(small, (std::vector<float>{3, 1, 6, 4, 4, 2, 1, 3, 3, 0}));

  variables = Variables{};
  variables.idum = -12345;
  std::vector<float> mixed;
  for (float m : {20.0f, 5.0f, 20.0f, 11.99f, 12.0f, 150.0f, 20.0f, 0.5f}) mixed.push_back(poidev(m));
  EXPECT_EQ(mixed, (std::vector<float>{14, 3, 21, 11, 13, 147, 21, 0}));
  EXPECT_EQ(ran1(), 0.07981326431035995f);  // 33 uniforms were used before
}

TEST(Random, PoidevMoments) {
  for (float xm : {0.7f, 4.0f, 11.99f, 12.0f, 40.0f}) {
    variables = Variables{};
    seedrandom(2024, 0);
    const int n = 40000;
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) {
      const double k = poidev(xm);
      ASSERT_EQ(k, std::floor(k));
      ASSERT_GE(k, 0.0);
      s += k;
      s2 += k * k;
    }
    const double mean = s / n, var = s2 / n - mean * mean;
    EXPECT_NEAR(mean, xm, 4.0 * std::sqrt(xm / n)) << "mean " << xm;
    EXPECT_NEAR(var, xm, 4.0 * xm * std::sqrt(2.0 / n) + 0.05) << "variance " << xm;
  }
}

TEST(Random, GammlnAgainstLogGamma) {
  EXPECT_NEAR(gammln(1.0), 0.0, 1e-15);
  EXPECT_NEAR(gammln(2.0), 0.0, 1e-15);
  EXPECT_NEAR(gammln(10.0), std::log(362880.0), 1e-12);
  EXPECT_NEAR(gammln(0.5), 0.5 * std::log(M_PI), 1e-12);
  for (double x : {0.1, 0.73, 3.7, 12.0, 57.5, 100.0, 1234.5})
    EXPECT_NEAR(gammln(x), std::lgamma(x), 1e-12 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
}

TEST(Random, Irbit1SequenceAndPeriod) {
  variables = Variables{};
  const char* expected = "0000101010100110100111101010011000011111";
  std::string bits;
  for (int i = 0; i < 40; ++i) bits += static_cast<char>('0' + irbit1());
  EXPECT_EQ(bits, expected);
  // A primitive polynomial of degree 18 gives the register (its low 18 bits)
  // the full period 2^18 - 1.
  variables = Variables{};
  const std::int32_t start = variables.irbit1iseed & 0x3ffff;
  std::int32_t period = 0;
  do {
    irbit1();
    ++period;
  } while ((variables.irbit1iseed & 0x3ffff) != start && period < 300000);
  EXPECT_EQ(period, 262143);
}

}  // namespace
}  // namespace vorpel
