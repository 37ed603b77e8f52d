// Starting temperature, parentage prior update and the file that hands them
// to the search.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "control/errorstop.hpp"
#include "control/pairwisefile.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// n^0.1 with the exponent in single precision.
double root10(int n) {
  return std::pow(static_cast<double>(n), 0.10000000149011612);
}

struct TempCase {
  const char* name;
  double d1, w1, d2, w2, dself;
  int n, m;
  double want;  // before the division by n^0.1
};

class StartTemperature : public ::testing::TestWithParam<TempCase> {};

TEST_P(StartTemperature, HandValues) {
  const auto& c = GetParam();
  variables = Variables{};
  variables.smplsize = c.n;
  variables.numloci23 = c.m;
  EXPECT_DOUBLE_EQ(starttemperature(c.d1, c.w1, c.d2, c.w2, c.dself), c.want / root10(c.n));
}

INSTANTIATE_TEST_SUITE_P(Cases, StartTemperature,
                         ::testing::Values(TempCase{"Both", 3, 2, 4, 1, -1, 30, 12, 0.9 * 1.5 + 0.1 * 4},
                                           TempCase{"PairsOnly", 3, 2, 0, 0, -1, 30, 12, 1.5},
                                           TempCase{"ParentageOnly", 0, 0, 4, 2, -1, 30, 12, 2.0},
                                           TempCase{"NeitherUsesLoci", 0, 0, 0, 0, -1, 30, 12, 12.0},
                                           TempCase{"SingleOffspring", 0, 0, 0, 0, -1, 1, 7, 7.0},
                                           TempCase{"ZeroDifferencesUseLoci", 0, 4, 0, 0, -1, 30, 12, 12.0},
                                           TempCase{"SelfingHarmonicMean", 3, 2, 0, 0, 6, 30, 12,
                                                    2.0 / (1.0 / 6 + 1.0 / 1.5)},
                                           TempCase{"SelfingWithoutDifference", 3, 2, 0, 0, 0, 30, 12, 1.5}),
                         [](const ::testing::TestParamInfo<TempCase>& p) { return std::string(p.param.name); });

// Records for the prior update: 10 loci of 4 alleles with other-error rate
// 0.01, 4 of them two-allele loci (1 dominant), 20 diploid offspring.
void priorsample() {
  auto& v = variables;
  v = Variables{};
  simuvariables = SimuVariables{};
  v.smplsize = 20;
  v.smplsizedh(2) = 20;
  v.numloci = 10;
  v.numloci23 = 10;
  v.numdommarkers = 1;
  v.locus2.allocate(Bounds(0, 4));
  v.locus2(0) = 4;
  v.obsnumallele.allocate(10);
  v.obsnumallele.fill(4);
  v.othererrorrate.allocate(10);
  v.othererrorrate.fill(0.01);
  v.logprior(1, 1) = std::log(0.5);
  v.logprior(2, 1) = std::log(0.5);
  v.logprior(1, 2) = -1.25;
  v.logprior(2, 2) = -0.75;
}

// The prior by hand: L = [1 * 1 / 10] = 0 (+ [3 * 30 / 10] = 9 with the pair
// score), E = 10 (0.025 / 10)^6.
TEST(PriorUpdate, FullLikelihoodByHand) {
  priorsample();
  auto& v = variables;
  v.fulllikelihoodmethodq = 1;
  v.numcandidate(1) = 6;
  v.propprntsampled(1) = 0.5;
  simuvariables.threshold(1, 5) = 3.0;
  updatelogprior();
  const double E = 10 * std::pow(0.0025, 6);
  const double X = 20 * 3.0 / (1 + 0.05 * static_cast<double>(std::exp(2.5f))) / (1 + 2.0 / 1.5) / 20;
  const double q = 0.5 / std::exp(X) / (1 + 6 * 20 * E / 0.5);
  EXPECT_DOUBLE_EQ(v.logprior(1, 1), std::log(q));
  EXPECT_DOUBLE_EQ(v.logprior(2, 1), std::log(1 - q));
  // A sex without candidates keeps its values.
  EXPECT_EQ(v.logprior(1, 2), -1.25);
  EXPECT_EQ(v.logprior(2, 2), -0.75);
}

TEST(PriorUpdate, PairScoreLevelsAndCap) {
  priorsample();
  auto& v = variables;
  v.fulllikelihoodmethodq = 0;
  v.numcandidate(2) = 4;
  v.propprntsampled(2) = 0.25;
  // 95% threshold 2; levels 2 and 4 within 0.001 of it, level 3 not: a = 4.
  auto& t = simuvariables.threshold;
  t(2, 1) = 2.0;
  t(2, 2) = 2.0005;
  t(2, 3) = 2.5;
  t(2, 4) = 1.9995;
  t(2, 5) = 7.0;
  updatelogprior();
  const double L = 9.0;
  const double E = 10 * std::pow(0.0025, 6);
  const double X = 20 * 4.0 * (1 + L * std::log(1 + L) / 20) / (1 + 0.05 * static_cast<double>(std::exp(0.25f))) * 1.5 /
                   (1 + 1.0 / 1.25) / 20;
  const double q = std::exp(-1.25) / std::exp(X) / (1 + 4 * 20 * E / 0.25);
  EXPECT_NEAR(v.logprior(1, 2), std::log(q), 1e-12);
  // X of 20 or more: y = e^20 exactly.
  priorsample();
  v.numcandidate(2) = 4;
  v.propprntsampled(2) = 0.25;
  v.fulllikelihoodmethodq = 1;
  simuvariables.threshold(2, 5) = 1e6;
  updatelogprior();
  EXPECT_DOUBLE_EQ(v.logprior(1, 2), std::log(std::exp(-1.25) / std::exp(20.0) / (1 + 4 * 20 * E / 0.25)));
}

// No parent sampled but candidates present: finite values.
TEST(PriorUpdate, NoSharePresentCandidatesStaysFinite) {
  priorsample();
  auto& v = variables;
  v.numcandidate(1) = 3;
  v.propprntsampled(1) = 0.0;
  v.logprior(1, 1) = -20.72326583694641;
  v.logprior(2, 1) = -9.999999722180686e-10;
  updatelogprior();
  EXPECT_TRUE(std::isfinite(v.logprior(1, 1)));
  EXPECT_TRUE(std::isfinite(v.logprior(2, 1)));
  EXPECT_LT(v.logprior(1, 1), -20.7);
}

// Fresh records naming the file "run.MidResult6", with the prior of sex 1
// at q = 0.6.
void midresult6records() {
  auto& v = variables;
  v = Variables{};
  v.midfilename(5) = "run.MidResult6";
  v.logprior(1, 1) = std::log(0.6);
  v.logprior(2, 1) = std::log(0.4);
}

// One line of five ES18.8 values.
TEST(MidResult6, GoldenRecord) {
  testing::TempDir dir;
  auto& v = variables;
  midresult6records();
  v.logprior(1, 2) = -20.72326583694641;
  v.logprior(2, 2) = -9.999999722180686e-10;
  writemidresult6(3.2185992452);
  EXPECT_EQ(testing::readfile("run.MidResult6"),
            "    3.21859925E+00   -5.10825624E-01   -9.16290732E-01   -2.07232658E+01   -9.99999972E-10\n");
  // Only process 0 writes it.
  v.threadid = 1;
  v.midfilename(5) = "other.MidResult6";
  writemidresult6(1.0);
  v.threadid = 0;
  EXPECT_FALSE(std::filesystem::exists("other.MidResult6"));
}

// A later start trusts the file only when it is whole: cut at every length,
// a number turned to garbage or out of its range, it counts as absent (the
// pairwise stage runs again); the whole file and the check mode's six-value
// record read back to the values written.
TEST(MidResult6, OnlyAWholeFileIsRead) {
  testing::TempDir dir;
  auto& v = variables;
  midresult6records();
  v.logprior(1, 2) = v.logprior(2, 2) = 0.0;  // a sex without candidates
  writemidresult6(3.2185992452);
  const std::string whole = testing::readfile("run.MidResult6");
  PairwiseStart p;
  ASSERT_TRUE(readmidresult6(p));
  EXPECT_DOUBLE_EQ(p.temperature, 3.21859925);
  EXPECT_DOUBLE_EQ(p.logprior[1], -9.16290732e-01);
  EXPECT_EQ(p.logprior[3], 0.0);
  for (std::size_t n = 0; n < whole.size(); ++n) {
    testing::writefile("run.MidResult6", whole.substr(0, n));
    EXPECT_FALSE(readmidresult6(p)) << "cut at " << n;
  }
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string field = "   -5.10825624E-01";
  const std::size_t at = whole.find(field);
  ASSERT_NE(at, std::string::npos);
  auto replaced = [&](const std::string& by) { return std::string(whole).replace(at, field.size(), by); };
  for (const Case& c : {Case{replaced("   -5.10825624X-01"), false}, Case{replaced("   -5.1082#624E-01"), false},
                        Case{replaced("    5.10825624E-01"), false},                      // a log probability above 0
                        Case{replaced("   -1.10825624E-01"), false},                      // q and 1 - q do not add up
                        Case{"   -3.2E+00" + whole.substr(18), false},                    // a negative temperature
                        Case{whole.substr(0, whole.size() - 1) + "   -1.5E+02\n", true},  // the check mode's score
                        Case{whole.substr(0, whole.size() - 1) + " 1 2\n", false}, Case{"", false},
                        Case{whole + "anything on later lines\n", true}}) {
    testing::writefile("run.MidResult6", c.text);
    EXPECT_EQ(readmidresult6(p), c.valid) << c.text;
  }
  std::filesystem::remove("run.MidResult6");
  EXPECT_FALSE(readmidresult6(p));
}

// The file is written through a temporary file: a failed write leaves no
// file (the stage runs again on the next start) and stops the run naming it.
TEST(MidResult6, AFailedWriteLeavesNoFile) {
  testing::TempDir dir;
  auto& v = variables;
  v = Variables{};
  v.midfilename(5) = "run.MidResult6";
  std::filesystem::create_directory("run.MidResult6.tmp");
  const std::string message = testing::errorfileof([] { writemidresult6(1.0); });
  EXPECT_NE(message.find("Error in writing file run.MidResult6"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists("run.MidResult6"));
}

}  // namespace
}  // namespace vorpel
