// Classification of a pair from its relationship log likelihoods, and the
// pair file each class goes to.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"

namespace vorpel {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // clones not allowed
constexpr double X = kImpossibleLogL;

struct ClassCase {
  const char* name;
  double ur, hs, fs, mh;
  int k1, k2, b;
  double cl;  // clone value, kNone: clones not allowed
  int allmonogamy;
  int pat, mat;  // expected class
  int unit;      // expected file, 0 none
  bool clonecalled;
};

class Classify : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classify, ClassAndFile) {
  const ClassCase& c = GetParam();
  variables.allmonogamy = c.allmonogamy;
  PairStats st;
  bool called = false;
  std::function<double()> clone;
  if (!std::isnan(c.cl))
    clone = [&] {
      called = true;
      return c.cl;
    };
  const bool computed = !(c.k1 != 0 && c.k2 != 0);
  const auto cls = classifypair(c.ur, c.hs, c.fs, c.mh, c.k1, c.k2, c.b, computed, clone, st);
  EXPECT_EQ(cls[0], c.pat);
  EXPECT_EQ(cls[1], c.mat);
  EXPECT_EQ(pairfileunit(cls), c.unit);
  EXPECT_EQ(called, c.clonecalled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(ClassCase{"Unrelated", -10, -12, -11, -12, 0, 0, 4, kNone, 0, 0, 0, 0, false},
                      ClassCase{"FullSibs", -12, -11, -10, -11, 0, 0, 4, kNone, 0, 1, 1, 10, false},
                      ClassCase{"PaternalHalfSibs", -12, -10, -11, -11, 0, 0, 4, kNone, 0, 1, 0, 11, false},
                      ClassCase{"MaternalHalfSibs", -12, -11, -11, -10, 0, 0, 4, kNone, 0, 0, 1, 11, false},
                      // Ties among the sib values: full sibs beat equal half sibs; equal
                      // half sibs go by the known results (paternal unless K1 < K2).
                      ClassCase{"ThreeWayTie", -12, -10, -10, -10, 0, 0, 4, kNone, 0, 1, 1, 10, false},
                      ClassCase{"HalfSibTie", -12, -10, -11, -10, 0, 0, 4, kNone, 0, 1, 0, 11, false},
                      ClassCase{"HalfSibTieKnownLower", -12, -10, -11, -10, -1, 0, 4, kNone, 0, 0, 1, 11, false},
                      ClassCase{"HalfSibsBelowSinglePrecisionGap", -12, -10, -11, -10 - 1e-31, 0, 0, 4, kNone, 0, 1, 0,
                                11, false},
                      // A sib value within 1e-4 of the unrelated value counts as unrelated.
                      ClassCase{"NearTie", -10.00005, -11, -10, -11, 0, 0, 4, kNone, 0, 0, 0, 0, false},
                      ClassCase{"BeyondNearTie", -10.0002, -11, -10, -11, 0, 0, 4, kNone, 0, 1, 1, 10, false},
                      // Clones: only for full sibs of equal ploidy, when CL beats FS.
                      ClassCase{"CloneDiploid", -12, -11, -10, -11, 0, 0, 4, -9, 0, 2, 2, 12, true},
                      ClassCase{"CloneHaploid", -12, X, -10, X, 0, 0, 2, -9, 0, 2, 2, 12, true},
                      ClassCase{"CloneBelowFullSibs", -12, -11, -10, -11, 0, 0, 4, -10.5, 0, 1, 1, 10, true},
                      ClassCase{"CloneNeverMixedPloidy", -12, X, -10, -11, 0, 0, 3, -1, 0, 1, 1, 10, false},
                      ClassCase{"CloneNotWithHalfSibs", -12, -10, -11, -11, 0, 0, 4, -1, 0, 1, 0, 11, false},
                      // Known relationships override the values.
                      ClassCase{"KnownFullSibs", X, X, X, X, 1, 1, 4, kNone, 0, 1, 1, 10, false},
                      ClassCase{"KnownPaternalOnly", X, X, X, X, 1, -1, 4, kNone, 0, 1, 0, 11, false},
                      ClassCase{"KnownNeither", X, X, X, X, -1, -1, 4, kNone, 0, 0, 0, 0, false},
                      ClassCase{"MaternalInsideKnownPaternal", X, X, -11, -10, 1, 0, 4, kNone, 0, 1, 1, 10, false},
                      ClassCase{"CloneInsideKnownPaternal", -12, -11, -10, -11, 1, 0, 4, -9, 0, 1, 2, 11, true},
                      // Both sexes monogamous: no half-sib file.
                      ClassCase{"MonogamousHalfSibs", -12, -10, -11, -11, 0, 0, 4, kNone, 1, 1, 0, 0, false},
                      ClassCase{"MonogamousFullSibs", -12, -11, -10, -11, 0, 0, 4, kNone, 1, 1, 1, 10, false}),
    [](const ::testing::TestParamInfo<ClassCase>& p) { return std::string(p.param.name); });

// The difference statistics: |R - UR| with weight w / 4 when both are
// possible; the gap between the best sib value and the next otherwise.
TEST(ClassifyStats, DifferencesAndWeights) {
  auto& v = variables;
  v.allmonogamy = 0;
  v.monogamy(1) = 0;
  PairStats st = pairstats();
  EXPECT_EQ(st.reference, 1);
  EXPECT_EQ(st.weight, 2.0);
  classifypair(-12, -10, -11, -10.5, 0, 0, 4, true, {}, st);
  EXPECT_DOUBLE_EQ(st.d1.value(), 2.0);
  EXPECT_DOUBLE_EQ(st.w1, 0.5);
  // Unrelated impossible: the smaller gap to the best (HS = -10) is 0.5.
  classifypair(X, -10, -11, -10.5, 1, 0, 4, true, {}, st);
  EXPECT_DOUBLE_EQ(st.d1.value(), 2.5);
  EXPECT_DOUBLE_EQ(st.w1, 1.5);
  // Nothing possible: the impossible values are equal, a gap of 0 with weight 1.
  classifypair(X, X, X, X, 1, 0, 4, true, {}, st);
  EXPECT_DOUBLE_EQ(st.d1.value(), 2.5);
  EXPECT_DOUBLE_EQ(st.w1, 2.5);
  // Unrelated impossible and a single possible sib value: no gap below 1e30.
  classifypair(X, -10, X, X, 1, 0, 4, true, {}, st);
  EXPECT_DOUBLE_EQ(st.w1, 2.5);
  // A known pair in both sexes adds nothing.
  classifypair(-12, -10, -11, -10.5, 1, 1, 4, false, {}, st);
  EXPECT_DOUBLE_EQ(st.w1, 2.5);

  v.monogamy(1) = 1;
  EXPECT_EQ(pairstats().reference, 3);
  v.allmonogamy = 1;
  st = pairstats();
  EXPECT_EQ(st.reference, 2);
  EXPECT_EQ(st.weight, 1.0);
  classifypair(-12, X, -10, X, 0, 0, 4, true, {}, st);
  EXPECT_DOUBLE_EQ(st.d1.value(), 2.0);
  EXPECT_DOUBLE_EQ(st.w1, 0.25);
}

}  // namespace
}  // namespace vorpel
