// Parent-sampling weights and the Ewens sibship-size prior, checked against
// hand-derived values and against the Ewens expectation solved independently.
#include "prep/ewensprior.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Marker {
  int alleles;
  int dominant;
};

// A data set of n offspring and the given loci; ln k! by its definition.
void setdata(int n, int numsex, const std::vector<Marker>& loci) {
  auto& v = variables;
  v = Variables{};
  v.smplsize = n;
  v.numsex = numsex;
  v.numloci = static_cast<int>(loci.size());
  v.obsnumallele.allocate(v.numloci);
  v.dominantmarker.allocate(v.numloci);
  for (int l = 1; l <= v.numloci; ++l) {
    v.obsnumallele(l) = loci[static_cast<std::size_t>(l - 1)].alleles;
    v.dominantmarker(l) = static_cast<std::int8_t>(loci[static_cast<std::size_t>(l - 1)].dominant);
  }
  v.factorial.allocate(Bounds(0, 2 * n));
  double s = 0.0;
  v.factorial(0) = 0.0;
  for (int k = 1; k <= 2 * n; ++k) v.factorial(k) = (s += std::log(static_cast<double>(k)));
  v.propprntsampled(1) = 0.5;
  v.propprntsampled(2) = 0.5;
  v.fulllikelihoodmethodq = 1;
  v.fsscaleq = 1;
}

void setprior(int type, double a, double b) {
  variables.priortype = type;
  variables.ewenmeannumprnt(1) = a;
  variables.ewenmeannumprnt(2) = b;
}

// Expected number of distinct parents among n offspring under the Ewens
// sampling formula with parameter theta.
double expectedparents(double theta, int n) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += theta / (theta + i);
  return s;
}

// The theta whose expectation is the target, by bisection on a log scale (the
// expectation grows with theta).
double solvetheta(double target, int n) {
  double lo = 1e-8, hi = 1e12;
  for (int it = 0; it < 400; ++it) {
    const double mid = std::sqrt(lo * hi);
    (expectedparents(mid, n) < target ? lo : hi) = mid;
  }
  return std::sqrt(lo * hi);
}

// Fitted theta and the log constant of each sex, checked against the solved
// theta and against ln N! - ln(Gamma(theta + N) / Gamma(theta)).
void checkfit() {
  const auto& v = variables;
  const int n = v.smplsize;
  const int N = (3 - v.numsex) * n;
  for (int s = 1; s <= 2; ++s) {
    const double target = v.ewenmeannumprnt(s);
    const double theta = std::exp(v.logewentheta(s));
    // The search runs over [0.01, 100000]; n distinct parents would need an
    // infinite theta.
    const double exact = std::clamp(solvetheta(target, n), 0.01, 100000.0);
    // Brent stops within its relative tolerance 0.001 of the minimiser.
    EXPECT_NEAR(theta, exact, 2e-3 * exact) << "sex " << s;
    const double slope = (expectedparents(exact * 1.001, n) - expectedparents(exact / 1.001, n)) / 2.0;
    EXPECT_NEAR(expectedparents(theta, n), expectedparents(exact, n), 2.0 * slope + 1e-9) << "sex " << s;
    if (exact < 50000.0) {
      EXPECT_NEAR(expectedparents(exact, n), target, 1e-9);
    }
    const double logconst = std::lgamma(N + 1.0) - (std::lgamma(theta + N) - std::lgamma(theta));
    EXPECT_NEAR(v.logewenconst(s), logconst, 1e-9 * std::abs(logconst) + 1e-9) << "sex " << s;
  }
  EXPECT_EQ(v.numchild, 2);
  ASSERT_TRUE(v.sibsize.allocated());
  EXPECT_EQ(v.sibsize.ubound(1), 2);
  EXPECT_EQ(v.sibsize.ubound(2), N);
  EXPECT_EQ(v.sibsize.ubound(3), v.numsex);
}

TEST(EwensPrior, UserMeansGiveTargetsAndWeight) {
  // Type 2, full-likelihood method, two sexes, 200 offspring, codominant loci only.
  setdata(200, 2, {{5, 0}, {2, 0}, {8, 0}});
  setprior(2, 4.0, 10.0);
  setewenprior();
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(1), 0.4525483399593904);
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(2), 0.4525483399593904);
  EXPECT_EQ(variables.priortype, 1);
  EXPECT_DOUBLE_EQ(variables.ewenmeannumprnt(1), 50.0);
  EXPECT_DOUBLE_EQ(variables.ewenmeannumprnt(2), 20.0);
  checkfit();
}

TEST(EwensPrior, PriorWeightTable) {
  struct Case {
    int type, numsex, fullmethod;
    std::vector<Marker> loci;
    double fac;
  };
  // D = dominant alleles - 1 per locus, C = codominant alleles (loci with at
  // least two); frac = D/(D+C); F = (k frac + 2)^(type - 1), k = 1 (full
  // likelihood) or 1.5; fac = sqrt(100) 0.128 0.125 F / (3 - numsex), times 1.5
  // without full likelihood.
  const std::vector<Case> cases{
      {1, 2, 1, {{4, 0}}, 0.16},
      {3, 2, 1, {{2, 1}, {2, 1}, {6, 0}}, 0.16 * 2.25 * 2.25},
      {3, 1, 0, {{2, 1}, {2, 1}, {6, 0}, {1, 0}, {1, 1}}, 0.16 * 2.375 * 2.375 / 2 * 1.5},
      {2, 2, 0, {{2, 1}, {3, 0}}, 0.16 * 2.375 * 1.5},
  };
  for (const Case& c : cases) {
    setdata(100, c.numsex, c.loci);
    variables.fulllikelihoodmethodq = c.fullmethod;
    setprior(c.type, 4.0, 0.5);
    setewenprior();
    EXPECT_NEAR(variables.ewenpriorfac(1), c.fac, 1e-14) << "type " << c.type;
    EXPECT_EQ(variables.ewenpriorfac(2), variables.ewenpriorfac(1));
    // A mean below one counts as one: every offspring its own parent.
    EXPECT_DOUBLE_EQ(variables.ewenmeannumprnt(1), 25.0);
    EXPECT_DOUBLE_EQ(variables.ewenmeannumprnt(2), 100.0);
    EXPECT_EQ(variables.priortype, 1);
    checkfit();
  }
}

TEST(EwensPrior, AutomaticPrior) {
  setdata(100, 2, {{3, 0}, {2, 0}});
  setprior(4, 1000.0, 1.0);
  setewenprior();
  EXPECT_NEAR(variables.ewenpriorfac(1), 0.918963667004238, 1e-15);
  EXPECT_EQ(variables.ewenpriorfac(2), variables.ewenpriorfac(1));
  EXPECT_NEAR(variables.ewenmeannumprnt(1), 99.73906750472908, 1e-12);
  EXPECT_NEAR(variables.ewenmeannumprnt(2), 99.73906750472908, 1e-12);
  EXPECT_EQ(variables.priortype, 1);
  EXPECT_EQ(variables.fsscaleq, 1);
  checkfit();

  // A sex ratio and its inverse give the same prior; so do a ratio that is not
  // a number and an even ratio.
  struct Ratio {
    double r, same;
  };
  for (const Ratio& q : {Ratio{0.25, 4.0}, Ratio{NaN, 1.0}}) {
    setdata(300, 2, {{3, 0}});
    setprior(4, 200.0, q.same);
    setewenprior();
    const double fac = variables.ewenpriorfac(1);
    const double target = variables.ewenmeannumprnt(1);
    setdata(300, 2, {{3, 0}});
    setprior(4, 200.0, q.r);
    setewenprior();
    EXPECT_EQ(variables.ewenpriorfac(1), fac);
    EXPECT_EQ(variables.ewenmeannumprnt(1), target);
    EXPECT_FALSE(std::isnan(variables.ewenpriorfac(1)));
  }
}

TEST(EwensPrior, AutomaticPriorOneSexAndHaplodiploid) {
  // One sex, n = 100, Ne = 200 (q = 0.5): f = 0.2' e^-5 + 0.65 - 0.15' ln 0.5 - 10 e^-10;
  // target m = 0.65' e^-3.75 + (1 - e^-0.02) 0.2 + 100 - (1.003 - e^-0.005) 70 - 0.05 ln 200 / e^0.2.
  const double q = 0.5;
  setdata(100, 1, {{3, 0}});
  setprior(4, 200.0, 1.0);
  setewenprior();
  const double f1 = static_cast<double>(0.2f) * std::exp(-10 * q) + (0.65 - static_cast<double>(0.15f) * std::log(q)) -
                    10 * std::exp(-5 / q);
  EXPECT_NEAR(variables.ewenpriorfac(1), f1, 1e-15);
  const double m = static_cast<double>(0.65f) * std::exp(-7.5 * q) +
                   ((1 - std::exp(-0.01 / q)) * 0.2 + (100 - (1.003 - std::exp(-1.0 / 200)) * 70) -
                    0.05 * std::log(200.0) / std::exp(40.0 / 200));
  EXPECT_NEAR(variables.ewenmeannumprnt(1), m, 1e-12);
  checkfit();

  // Haplodiploid, two sexes, ratio 3: the ratio term 0.01' (1 - e^-q) ln(1/3) enters.
  setdata(100, 2, {{3, 0}});
  variables.haplodiploid = 1;
  setprior(4, 200.0, 3.0);
  setewenprior();
  const double f2 =
      static_cast<double>(0.01f) * (1 - std::exp(-q)) * std::log(1.0 / 3.0) +
      ((static_cast<double>(0.6f) * std::exp(-22 * q) + (0.7 - static_cast<double>(0.15f) * std::log(q))) -
       10 * std::exp(-5 / q));
  EXPECT_NEAR(variables.ewenpriorfac(1), f2, 1e-15);
  checkfit();
}

TEST(EwensPrior, AutomaticPriorSwitchedOff) {
  struct Case {
    int n;
    double ne;
  };
  // Far more offspring than Ne; and an Ne that is not a number.
  for (const Case& c : {Case{1000, 10.0}, Case{100, NaN}}) {
    setdata(c.n, 2, {{3, 0}});
    setprior(4, c.ne, 1.0);
    setewenprior();
    EXPECT_EQ(variables.priortype, 0);
    EXPECT_EQ(variables.fsscaleq, 0);
    EXPECT_FALSE(variables.sibsize.allocated());
  }
}

TEST(EwensPrior, ParentSamplingWeights) {
  // Two loci of two alleles, two of three: r = (0.5^2 0.5 + 0.02) / sqrt(100) = 0.0145.
  const std::vector<Marker> loci{{2, 0}, {3, 0}, {2, 1}, {4, 0}, {1, 0}};
  struct Case {
    int numsex;
    double p1, p2;
    double logc1, log1c1, logc2, log1c2, w1, w2;
  };
  const double r = 0.0145;
  const double l0 = std::log(0.001), l1 = std::log(0.999);
  const std::vector<Case> cases{
      {2, 0.0, 1.0, l0, l1, l1, std::log(1 - 0.999), 0.0, r},
      {2, 0.5, NaN, std::log(0.5), std::log(0.5), l0, l1, 0.125 * r, 0.0},
      {1, 0.2, 0.6, std::log(0.4), std::log(0.6), std::log(0.4), std::log(0.6), 0.064 * r, 0.064 * r},
  };
  for (const Case& c : cases) {
    setdata(100, c.numsex, loci);
    variables.propprntsampled(1) = c.p1;
    variables.propprntsampled(2) = c.p2;
    setewenprior();
    const auto& v = variables;
    EXPECT_NEAR(v.prntlogprb(1, 1), c.logc1, 1e-14);
    EXPECT_NEAR(v.prntlogprb(2, 1), c.log1c1, 1e-12);
    EXPECT_NEAR(v.prntlogprb(1, 2), c.logc2, 1e-14);
    EXPECT_NEAR(v.prntlogprb(2, 2), c.log1c2, 1e-12);
    EXPECT_NEAR(v.prntweight(1), c.w1, 1e-16);
    EXPECT_NEAR(v.prntweight(2), c.w2, 1e-16);
    // No prior: nothing else is set up.
    EXPECT_FALSE(v.sibsize.allocated());
    EXPECT_EQ(v.ewenpriorfac(1), 0.0);
  }
}

}  // namespace
}  // namespace vorpel
