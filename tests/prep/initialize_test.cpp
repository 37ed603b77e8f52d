// Run-wide constants, log tables, prior terms, file names and constant tables.
#include "prep/initialize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "testdata.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::loaddata;

// Three offspring, two fathers, one mother, two codominant loci.
Data smallsample() {
  Data d;
  d.dominant = {0, 0};
  d.offspring = {{"o1", {{1, 2}, {3, 3}}}, {"o2", {{2, 2}, {3, 4}}}, {"o3", {{1, 1}, {4, 4}}}};
  d.fathers = {{"f1", {{1, 2}, {3, 4}}}, {"f2", {{2, 2}, {4, 4}}}};
  d.mothers = {{"m1", {{1, 1}, {3, 3}}}};
  return d;
}

// A level of 0 or below leaves prec1 at 0.05. From 1 upwards prec1 is 0.1 to the power of twice
// the level, so level 2 gives 1e-4. prec2 equals prec1, and prec3 is a tenth of it.
TEST(Initialize, PruningThresholdsFollowThePrecision) {
  struct Case {
    int lp;
    double prec1, prec3;
  };
  // Powers of 0.1 by repeated multiplication carry rounding: compare relatively.
  const Case cases[] = {{-1, 0.05, 0.005000000000000001},
                        {0, 0.05, 0.005000000000000001},
                        {1, 0.01, 0.001},
                        {2, 1e-4, 1e-5},
                        {3, 1e-6, 1e-7}};
  for (const Case& c : cases) {
    // Start from default values so that a threshold left by the previous case cannot satisfy the
    // checks of this one.
    variables = Variables{};
    setprecision(c.lp);
    // The tolerance scales with the expected value: for 1e-6 it is 1e-20, where a fixed 1e-14
    // would be far looser in relative terms.
    EXPECT_NEAR(variables.prec1, c.prec1, 1e-14 * c.prec1) << "precision " << c.lp;
    EXPECT_EQ(variables.prec2, variables.prec1) << "precision " << c.lp;
    EXPECT_NEAR(variables.prec3, c.prec3, 1e-14 * c.prec3) << "precision " << c.lp;
  }
  // The defaults are exact: 0.05 and 0.1 x 0.05 in double arithmetic.
  setprecision(0);
  EXPECT_EQ(variables.prec1, 0.05);
  EXPECT_EQ(variables.prec3, 0.005000000000000001);
}

TEST(Initialize, ConstantsLabelsAndStartTime) {
  struct Case {
    int numsex, haplodiploid;
    const char *sex1, *sex2;
    int allelemax, homozygotemax;
  };
  // Two diploid parents carry up to 2 + 2 = 4 distinct alleles and 2 homozygous genotypes. With
  // one haploid parent this falls to 1 + 2 = 3 alleles and 1 homozygote. With a single sex both
  // labels are "#".
  const Case cases[] = {{2, 0, "*", "#", 4, 2}, {2, 1, "*", "#", 3, 1}, {1, 0, "#", "#", 4, 2}};
  for (const Case& c : cases) {
    Data d = smallsample();
    d.numsex = c.numsex;
    d.haplodiploid = c.haplodiploid;
    // With one sex the same individuals serve as candidates on both sides, so the two lists must
    // match.
    if (c.numsex == 1) d.mothers = d.fathers;
    loaddata(d);
    initialize();
    const auto& v = variables;
    EXPECT_EQ(likelihoodvar.bigdblelog, 667.7496769682732);  // 290 ln 10
    EXPECT_EQ(v.sexid(1), c.sex1);
    EXPECT_EQ(v.sexid(2), c.sex2);
    EXPECT_EQ(v.numallelemax, c.allelemax);
    EXPECT_EQ(v.numhomozygotemax, c.homozygotemax);
    // regex_match must cover the whole string, so padding or separators fail. The pattern checks
    // the shape only: a day of 39 would pass.
    EXPECT_TRUE(std::regex_match(annealvariables.date2(2), std::regex("20[0-9]{2}(0[1-9]|1[0-2])[0-3][0-9]")))
        << annealvariables.date2(2);
    EXPECT_TRUE(std::regex_match(annealvariables.time2(2), std::regex("[0-2][0-9][0-5][0-9][0-6][0-9]\\.[0-9]{3}")))
        << annealvariables.time2(2);
  }
}

TEST(Initialize, SeedsOfTheSharedAndPerProcessStreams) {
  struct Case {
    int seed, rank, idum3, idum;
  };
  // The shared seed idum3 is minus the absolute value of the user's seed, with 0 replaced by
  // 12345, and does not depend on the rank. The per-process seed idum lies 5 lower for each rank:
  // -12345 - 5 x 2 = -12355 on rank 2.
  const Case cases[] = {
      {0, 0, -12345, -12345}, {0, 2, -12345, -12355}, {-7, 1, -7, -12}, {7, 1, -7, -12}, {99, 0, -99, -99}};
  for (const Case& c : cases) {
    loaddata(smallsample());
    // Seed and rank must be in place before initialize, which derives both stream seeds from them.
    variables.i_seed = c.seed;
    variables.threadid = c.rank;
    initialize();
    EXPECT_EQ(variables.idum3, c.idum3) << "seed " << c.seed << " rank " << c.rank;
    EXPECT_EQ(variables.idum, c.idum) << "seed " << c.seed << " rank " << c.rank;
  }
}

TEST(Initialize, LogTablesCoverTwiceTheSampleAndEveryCandidate) {
  struct Case {
    int offspring, fathers, mothers, w;
  };
  // The expected upper bound w is the largest of twice the offspring count, the fathers and the
  // mothers: max(6, 10, 4) = 10, max(12, 2, 3) = 12 and max(4, 1, 7) = 7.
  const Case cases[] = {{3, 10, 4, 10}, {6, 2, 3, 12}, {2, 1, 7, 7}};
  for (const Case& c : cases) {
    Data d;
    d.dominant = {0};
    for (int i = 1; i <= c.offspring; ++i) d.offspring.push_back({"o" + std::to_string(i), {{1, 2}}});
    for (int i = 1; i <= c.fathers; ++i) d.fathers.push_back({"f" + std::to_string(i), {{1, 1}}});
    for (int i = 1; i <= c.mothers; ++i) d.mothers.push_back({"m" + std::to_string(i), {{2, 2}}});
    loaddata(d);
    initialize();
    const auto& v = variables;
    // The bounds are asserted, not just expected, because the loop below indexes both tables up to
    // w.
    ASSERT_EQ(v.logk.lbound(1), 1);
    ASSERT_EQ(v.logk.ubound(1), c.w);
    ASSERT_EQ(v.factorial.lbound(1), 0);
    ASSERT_EQ(v.factorial.ubound(1), c.w);
    // The table holds logs of factorials, so entry 0 is ln 0! = 0 and entry k equals lgamma(k +
    // 1).
    EXPECT_EQ(v.factorial(0), 0.0);
    for (int k = 1; k <= c.w; ++k) {
      EXPECT_NEAR(v.logk(k), std::log(static_cast<double>(k)), 1e-15 * k);
      EXPECT_NEAR(v.factorial(k), std::lgamma(k + 1.0), 1e-12) << "ln " << k << "!";
    }
  }
}

TEST(Initialize, LogPriorIsClampedAwayFromZeroAndOne) {
  struct Case {
    double p;
    int candidates;
    double ln1, ln2;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN must end at the lower clamp, like 0. The two clamps are not mirror images: 1 - 0.999999999
  // in double is slightly below 1e-9, so ln2 for p = 1 differs from ln1 for p = 0 in the eighth
  // decimal.
  const Case cases[] = {
      {0.0, 3, -20.72326583694641, -9.999999722180686e-10},
      {1e-10, 3, -20.72326583694641, -9.999999722180686e-10},
      {nan, 3, -20.72326583694641, -9.999999722180686e-10},
      {1.0, 3, -9.999999722180686e-10, -20.723265865228342},
      {0.25, 3, std::log(0.25), std::log(0.75)},
      {0.7, 0, 0.0, 0.0},  // no candidates of the sex
  };
  for (const Case& c : cases) {
    Data d = testing::plainsample(2);
    loaddata(d);
    variables.numcandidate(1) = c.candidates;
    variables.propprntsampled(1) = c.p;
    setcandidateprior(1);
    EXPECT_DOUBLE_EQ(variables.logprior(1, 1), c.ln1) << "p = " << c.p;
    EXPECT_DOUBLE_EQ(variables.logprior(2, 1), c.ln2) << "p = " << c.p;
  }
  // The clamps are the logs of 1e-9 and 0.999999999 (and 1 - 0.999999999).
  EXPECT_NEAR(-20.72326583694641, std::log(1e-9), 1e-13);
  EXPECT_NEAR(-9.999999722180686e-10, std::log1p(-1e-9), 1e-16);
}

TEST(Initialize, MeanNumberOfCandidatesIsRoundedUp) {
  // Ten candidate fathers; offspring 1..3 without a known father may have 10,
  // 7 and 2 of them (nothing excluded, 3 excluded, 2 kept); offspring 4 has a
  // known father and does not count: ceiling(19 / 3) = 7.
  Data d = testing::plainsample(4);
  for (int c = 1; c <= 10; ++c) d.fathers.push_back({"f" + std::to_string(c), {{1, 1}}});
  d.mothers = {{"m1", {{2, 2}}}};
  loaddata(d);
  auto& v = variables;
  // A positive count lists the excluded candidates, a negative one the candidates kept: 3 leaves
  // 10 - 3 = 7, while -2 leaves 2.
  testing::setexcluded(2, 1, 3, {1, 4, 9});
  testing::setexcluded(3, 1, -2, {2, 5});
  testing::setexcluded(4, 1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // If offspring 4 were wrongly counted, its single remaining father would make the mean 20 / 4 =
  // 5 instead of 7.
  v.indivparent(4, 1) = 10;
  // Every offspring has a known mother.
  for (int i = 1; i <= 4; ++i) v.indivparent(i, 2) = 1;
  setcandidateprior(1);
  setcandidateprior(2);
  EXPECT_EQ(v.meannumcandidate(1), 7);
  EXPECT_EQ(v.sibshipdone(1), 0);
  EXPECT_EQ(v.meannumcandidate(2), 0);
  EXPECT_EQ(v.sibshipdone(2), 1);

  // Without excluded-parent lists every offspring may have every candidate.
  loaddata(d);
  setcandidateprior(1);
  EXPECT_EQ(v.meannumcandidate(1), 10);
  // A sex without candidates is left at 0 with nothing done.
  v.numcandidate(2) = 0;
  // A mean of 0 thus has two meanings, told apart by sibshipdone: 1 when every offspring has a
  // known parent of that sex, 0 when there are no candidates.
  setcandidateprior(2);
  EXPECT_EQ(v.meannumcandidate(2), 0);
  EXPECT_EQ(v.sibshipdone(2), 0);
}

TEST(Initialize, ConfigurationColumnsComparedFollowMonogamy) {
  struct Case {
    int mono1, mono2, chk1, chk2;
  };
  // chkidx1 to chkidx2 is the range of columns compared. One column is enough when a sex is
  // monogamous, the first taking precedence if both are; with neither, both columns 1 and 2 are
  // needed.
  const Case cases[] = {{1, 1, 1, 1}, {1, 0, 1, 1}, {0, 1, 2, 2}, {0, 0, 1, 2}};
  for (const Case& c : cases) {
    loaddata(smallsample());
    variables.monogamy(1) = c.mono1;
    variables.monogamy(2) = c.mono2;
    initialize();
    EXPECT_EQ(variables.chkidx1, c.chk1);
    EXPECT_EQ(variables.chkidx2, c.chk2);
  }
}

TEST(Initialize, IntermediateFileNamesArePaddedTo999Characters) {
  loaddata(smallsample());
  variables.fname = "abcd";
  initialize();
  for (int k = 1; k <= 5; ++k) {
    const std::string& name = variables.midfilename(k);
    ASSERT_EQ(name.size(), 999u);
    // The number in the name runs one ahead of the index, from 2 to 6. The text takes 4 + 10 + 1 =
    // 15 characters, and the rest must be blanks.
    EXPECT_EQ(name.substr(0, 15), "abcd.MidResult" + std::to_string(k + 1));
    EXPECT_EQ(name.find_first_not_of(' ', 15), std::string::npos);
  }
  EXPECT_EQ(variables.midfilename(3), "abcd.MidResult4" + std::string(984, ' '));

  loaddata(smallsample());
  // A base name of 995 characters leaves room for 4 more, so the suffix is cut to ".Mid" and the
  // number is lost.
  variables.fname = std::string(995, 'x');
  initialize();
  EXPECT_EQ(variables.midfilename(1), std::string(995, 'x') + ".Mid");
}

TEST(Initialize, ConstantFullSibTablesAreSymmetric) {
  loaddata(smallsample());
  initialize();
  const auto& t = variables.fsprobdomnoerr;
  const int size[] = {5, 6, 2};
  // Row sums as written, a check on every entry at once.
  const double rowsum[3][6] = {{2.0, 2.0, 1.0, 2.0, 1.0}, {1.0, 0.5, 0.5, 0.25, 0.0, 1.75}, {1.5, 0.75}};
  // The tables have 5, 6 and 2 rows, so the shorter rows of rowsum end in unused zeros. Tables
  // count from 1 and the C++ arrays from 0, hence the c - 1 and i - 1.
  for (int c = 1; c <= 3; ++c) {
    ASSERT_EQ(t(c).size(1), size[c - 1]);
    ASSERT_EQ(t(c).size(2), size[c - 1]);
    for (int i = 1; i <= size[c - 1]; ++i) {
      double sum = 0.0;
      for (int j = 1; j <= size[c - 1]; ++j) {
        EXPECT_EQ(t(c)(i, j), t(c)(j, i)) << "table " << c << " (" << i << ", " << j << ")";
        sum += t(c)(i, j);
      }
      EXPECT_DOUBLE_EQ(sum, rowsum[c - 1][i - 1]) << "table " << c << " row " << i;
    }
  }
  // Symmetry and row sums still allow some entries to trade places, so one entry per table is
  // pinned directly.
  EXPECT_EQ(t(1)(1, 4), 1.0);
  EXPECT_EQ(t(2)(6, 1), 1.0);
  EXPECT_EQ(t(3)(2, 2), 0.25);
}

}  // namespace
}  // namespace vorpel
