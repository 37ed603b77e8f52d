#include "prep/scaling.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"

namespace vorpel {
namespace {

using testing::LocusSetup;

// Two-allele loci with the given other-error rate and the scaling switch.
void twoalleleloci(double e, int scaling, double constant) {
  testing::setloci({{2, 0, 0.0, e}, {2, 0, 0.0, e}, {4, 0, 0.0, 0.0}});
  testing::ownclasses();
  variables.fsscaleq = scaling;
  variables.scale2const = constant;
  variables.scale2.allocate(Bounds(0, 0));
}

// Whatever the power, families of one and two offspring keep their counts
// exactly, and the effective count never decreases with the family size.
TEST(Scaling, SmallFamiliesExactAndCountsNonDecreasing) {
  for (double e : {0.0, 0.001, 0.01, 0.05, 0.3})
    for (double constant : {0.1353352832366127, 0.5, 0.9}) {
      twoalleleloci(e, 1, constant);
      setscale2(300);
      const auto& s = variables.scale2;
      EXPECT_EQ(s(0), 0.0);
      EXPECT_EQ(s(1), 1.0);
      EXPECT_EQ(s(2), 2.0);
      for (int k = 1; k <= 300; ++k) EXPECT_GE(s(k), s(k - 1)) << "e=" << e << " k=" << k;
      EXPECT_LE(s(300), 300.0);
    }
}

TEST(Scaling, EffectiveCounts) {
  // Scaling off: the counts themselves.
  twoalleleloci(0.0, 0, 0.5);
  setscale2(30);
  for (int k = 0; k <= 30; ++k) EXPECT_EQ(variables.scale2(k), k);
  // Large other-error rates on the two-allele loci give the weight 1 and power 1.
  twoalleleloci(0.3, 1, 0.5);
  setscale2(30);
  EXPECT_EQ(variables.scale2weight, 1.0);
  for (int k = 0; k <= 30; ++k) EXPECT_EQ(variables.scale2(k), k);
  // Error-free data: power 1.01 - 0.0625 x 0.5 = 0.97875.
  twoalleleloci(0.0, 1, 0.5);
  setscale2(10);
  const double p = 0.97875;
  EXPECT_NEAR(variables.scale2(10), std::pow(10.0, p) + (2 - std::pow(2.0, p)) * std::log(10.0) / std::log(2.0), 1e-13);
  EXPECT_LT(variables.scale2(10), 10.0);
}

TEST(Scaling, TableOnlyGrowsAndKeepsItsWeight) {
  twoalleleloci(0.01, 1, 0.5);
  setscale2(5);
  const double w = variables.scale2weight;
  EXPECT_DOUBLE_EQ(w, 0.04 + 0.04 * 0.04);
  variables.scale2(3) = 99.0;
  setscale2(4);  // smaller: untouched
  EXPECT_EQ(variables.scale2.ubound(1), 5);
  EXPECT_EQ(variables.scale2(3), 99.0);
  // Later changes of the error rates do not change the weight.
  variables.othererrorrate(1) = 0.3;
  variables.othererrorrate(2) = 0.3;
  setscale2(8);
  EXPECT_EQ(variables.scale2weight, w);
  EXPECT_LT(variables.scale2(8), 8.0);
}

TEST(Scaling, RunWideConstant) {
  // No loci: exp(-2).
  testing::setloci({});
  scale2const();
  EXPECT_DOUBLE_EQ(variables.scale2const, 0.1353352832366127);
  // One error-free locus with two equally common alleles: H = 1/2, S = 1;
  // a locus whose errors outweigh its information adds nothing, nor does a one-allele locus.
  testing::setloci({{2, 0, 0.0, 0.0}, {3, 0, 0.5, 0.3}, {1, 0, 0.0, 0.0}});
  testing::setfrequencies({{0.5, 0.5}, {0.2, 0.3, 0.5}, {1.0, 0.0}});
  scale2const();
  EXPECT_DOUBLE_EQ(variables.scale2const, std::exp(-2.0 / std::sqrt(2.0)));
  // Three equal alleles and errors: (3 - 1) x (1 - 0.1 - 0.1) = 1.6.
  testing::setloci({{3, 0, 0.1, 0.05}});
  testing::setfrequencies({{1.0 / 3, 1.0 / 3, 1.0 / 3}});
  scale2const();
  EXPECT_NEAR(variables.scale2const, std::exp(-2.0 / std::sqrt(2.6)), 1e-15);
}

// Multi-allelic loci of one error class share the class mean of their own
// coefficients; a locus with an extreme other-error rate starts from 1.001.
TEST(Scaling, LocusCoefficientsAreClassMeans) {
  const std::vector<std::vector<double>> fre{{0.1, 0.2, 0.3, 0.4}, {0.7, 0.1, 0.1, 0.1}, {0.5, 0.5}};
  auto run = [&](bool shared, double e) {
    testing::setloci({{4, 0, 0.02, e}, {4, 0, 0.02, e}, {2, 0, 0.0, 0.0}});
    testing::ownclasses();
    testing::setfrequencies(fre);
    if (shared) {
      variables.codominantloci(2) = 1;
      variables.codominantloci(3) = 2;
      variables.codominantloci(0) = 2;
    }
    locusscale();
    return std::pair{variables.scaleloc(1), variables.scaleloc(2)};
  };
  const auto [a, b] = run(false, 0.01);
  EXPECT_NE(a, b);
  EXPECT_GT(a, 0.0);
  EXPECT_LE(a, 1.01);
  const auto [c, d] = run(true, 0.01);
  EXPECT_EQ(c, d);
  EXPECT_DOUBLE_EQ(c, 0.5 * (a + b));
  // Other-error rate above a tenth of the allele count.
  const auto [x, y] = run(false, 0.41);
  EXPECT_EQ(x, 1.001);
  EXPECT_EQ(y, 1.001);
}

// One coefficient by hand: a four-allele locus with equal frequencies (x = 1/H + 1
// = 5) beside a two-allele locus (1/H + 1 = 3), so B = 8; dropout 0.2 and other
// errors 0.01 give the start 0.25 x 0.2 + 0.01 = 0.06 and the weight 0.94 of
// 0.05/5^1.5 + 0.95 - 0.1 exp(-0.2) + 0.15/sqrt(8) = 0.92563206923619.
TEST(Scaling, LocusCoefficientByHand) {
  testing::setloci({{4, 0, 0.2, 0.01}, {2, 0, 0.0, 0.0}});
  testing::ownclasses();
  testing::setfrequencies({{0.25, 0.25, 0.25, 0.25}, {0.5, 0.5}});
  variables.numsex = 2;
  locusscale();
  EXPECT_NEAR(variables.scaleloc(1), 0.93009414508202, 1e-13);
}

// A lone, nearly monomorphic three-allele locus without errors: x = B = 1/H + 1
// = 2.04101603164689 and the sum 1.04203090784738 exceeds one, so the coefficient
// is capped at 1.01 - 0.05 exp(-2 / B^0.125).
TEST(Scaling, LocusCoefficientCap) {
  testing::setloci({{3, 0, 0.0, 0.0}});
  testing::ownclasses();
  testing::setfrequencies({{0.98, 0.01, 0.01}});
  variables.numsex = 2;
  locusscale();
  EXPECT_NEAR(variables.scaleloc(1), 1.00197418723807, 1e-13);
}

}  // namespace
}  // namespace vorpel
