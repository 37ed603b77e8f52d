// The error-rate objective against its definition (brute-force cluster
// likelihoods and candidate genotype probabilities), its range guard, the
// pruning thresholds, the monoecious role links, and the estimation runs:
// which loci are estimated, the ".ErrorRate" lines, the interval bounds
// against a profile recomputed from the definition, a search that does not
// settle (the estimates on simulated data with known rates are a calibration:
// errorrate_caltest.cpp).
#include "results/errorrate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "errorfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::errorratelines;
using testing::Triple;

// Loci with errors: three and two alleles, and a dominant locus.
const std::vector<testing::SimLocus>& errorloci() {
  static const std::vector<testing::SimLocus> loci{{3, 0, 0.02, 0.01}, {2, 0, 0.03, 0.02}, {2, 1, 0.02, 0.01}};
  return loci;
}

std::vector<Triple> clusterrows(int u) {
  const auto& v = variables;
  std::vector<Triple> rows;
  for (int i = 1; i <= v.smplsize; ++i)
    if (v.btindivloc(i, 3) == u) rows.push_back({v.btindivloc(i, 1), v.btindivloc(i, 2), i});
  return rows;
}

// ln P(observed genotype) of candidate c of sex s at locus l, by summing over
// its true genotypes; 0 for an untyped candidate.
double candidatelogl(int s, int c, int l) {
  const auto& v = variables;
  const oracle::Obs o = testing::storedobs(c + (s == 2 ? v.numcandidate(1) : 0), l, true);
  if (o.missing()) return 0.0;
  oracle::Structure st;
  oracle::Parent p;
  p.ploidy = v.ploidy(s);
  p.candidate = o;
  st.parents.push_back(p);
  return oracle::locuslogl(st, l);
}

// The objective at target 0 from its definition, with the rates already set.
double definedobjective(int l, const std::vector<double>& x) {
  const auto& v = variables;
  double f = 0.0;
  for (double r : x) f += r;
  for (int u = 1; u <= v.btnumfamily(3); ++u) {
    testing::loadstructure(clusterrows(u));
    std::int32_t flag = -1;
    preparevariable(flag, 0, 0, 0);
    EXPECT_EQ(flag, 0);
    f -= testing::oraclelocus(l);
  }
  // A monoecious candidate is one individual in both roles.
  const int lastsex = v.numsex == 1 ? 1 : 2;
  for (int s = 1; s <= lastsex; ++s)
    for (int c = 1; c <= v.numcandidate(s); ++c) {
      bool assigned = false;
      for (int r = 1; r <= 2; ++r) {
        if (r != s && v.numsex == 2) continue;
        assigned = assigned || v.knownprntq(c, r) > 0;
        for (int i = 1; i <= v.smplsize; ++i) assigned = assigned || v.btinferparent(i, r) == c;
      }
      if (!assigned) f -= candidatelogl(s, c, l);
    }
  // The stand-in loader sized the member list to its structure.
  variables.familymemtgt.reallocate(variables.smplsize);
  return f;
}

void setobjective(int l, int kind) {
  auto& v = variables;
  v.locerrrateupdate(1) = l;
  v.locerrrateupdate(2) = kind;
  v.numerrorrate = kind == 3 ? 2 : 1;
  v.loglerrorrateconst = 0.0;
  for (int i = 1; i <= 2; ++i) {
    v.rangeerrorrate(1, i) = 0.0;
    v.rangeerrorrate(2, i) = 1.0;
  }
}

// Marks the candidates unassigned as the estimation set-up does (a
// monoecious candidate in either role is assigned in both).
void markunassigned() {
  auto& v = variables;
  auto& a = annealvariables;
  for (int s = 1; s <= 2; ++s) {
    for (int c = 1; c <= v.numcandidate(s); ++c) a.unassignedcnd(c, s) = v.knownprntq(c, s) > 0 ? 0 : 1;
    for (int i = 1; i <= v.smplsize; ++i)
      if (v.btinferparent(i, s) > 0) a.unassignedcnd(v.btinferparent(i, s), s) = 0;
  }
  if (v.numsex == 1)
    for (int c = 1; c <= v.numcandidate(1); ++c)
      a.unassignedcnd(c, 1) = a.unassignedcnd(c, 2) = std::min(a.unassignedcnd(c, 1), a.unassignedcnd(c, 2));
}

struct ObjectiveCase {
  int numsex;
  bool candidates;
  unsigned seed;
};

class ObjectiveDefinition : public ::testing::TestWithParam<ObjectiveCase> {};

TEST_P(ObjectiveDefinition, EqualsRatesMinusClusterAndCandidateLogLikelihoods) {
  const ObjectiveCase k = GetParam();
  std::mt19937 rng(k.seed);
  testing::preparesmall(rng, k.numsex, errorloci(), k.candidates);
  auto& v = variables;
  markunassigned();
  ASSERT_GE(v.btnumfamily(3), 3);
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;  // never estimated
    for (int kind = 1; kind <= 3; ++kind) {
      SCOPED_TRACE("locus " + std::to_string(l) + " kind " + std::to_string(kind));
      setobjective(l, kind);
      const double d0 = v.droprate(l), e0 = v.othererrorrate(l);
      FArray<double, 1> x = farray_of<double, 1>(2);
      x(1) = 0.07;
      x(2) = 0.04;
      const double f = loglerrorrate(x);
      // The trial rates are written into the locus.
      EXPECT_EQ(v.droprate(l), kind == 2 ? d0 : 0.07);
      EXPECT_EQ(v.othererrorrate(l), kind == 1 ? e0 : (kind == 2 ? 0.07 : 0.04));
      const std::vector<double> free = kind == 3 ? std::vector<double>{0.07, 0.04} : std::vector<double>{0.07};
      const double want = definedobjective(l, free);
      EXPECT_GT(want, 0.0);
      EXPECT_NEAR(f, want, 1e-7 * std::fabs(want));
      // Measured from a target: the distance.
      v.loglerrorrateconst = want + 3.0;
      EXPECT_NEAR(loglerrorrate(x), 3.0, 1e-7 * std::fabs(want));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ObjectiveDefinition,
                         ::testing::Values(ObjectiveCase{2, false, 11}, ObjectiveCase{2, true, 12},
                                           ObjectiveCase{1, false, 13}, ObjectiveCase{1, true, 14}));

// A known parent, like an assigned one, leaves the candidate term: the
// objective drops by exactly its genotype's log probability.
TEST(LogLErrorRate, KnownParentLeavesTheCandidateTerm) {
  std::mt19937 rng(21);
  testing::preparesmall(rng, 2, errorloci(), true);
  auto& v = variables;
  const int l = 1;
  setobjective(l, 3);
  FArray<double, 1> x = farray_of<double, 1>(2);
  x(1) = 0.05;
  x(2) = 0.02;
  markunassigned();
  ASSERT_EQ(annealvariables.unassignedcnd(2, 2), 1);
  const double all = loglerrorrate(x);
  v.knownprntq(2, 2) = 1;
  markunassigned();
  const double known = loglerrorrate(x);
  EXPECT_NEAR(all - known, -candidatelogl(2, 2, l), 1e-9 * std::fabs(all));
  EXPECT_GT(all - known, 0.0);
}

struct RangeCase {
  int kind;
  double x1, x2;
};

class ObjectiveRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ObjectiveRange, OutsideTheLimitsIsTheCapWithoutTouchingTheLocus) {
  const RangeCase k = GetParam();
  std::mt19937 rng(31);
  testing::preparesmall(rng, 2, errorloci(), false);
  auto& v = variables;
  setobjective(2, k.kind);
  v.rangeerrorrate(2, 1) = 0.5;
  v.rangeerrorrate(2, 2) = 0.5;
  const double d0 = v.droprate(2), e0 = v.othererrorrate(2);
  FArray<double, 1> x = farray_of<double, 1>(2);
  x(1) = k.x1;
  x(2) = k.x2;
  EXPECT_EQ(loglerrorrate(x), 1e100);
  EXPECT_EQ(v.droprate(2), d0);
  EXPECT_EQ(v.othererrorrate(2), e0);
}

INSTANTIATE_TEST_SUITE_P(Points, ObjectiveRange,
                         ::testing::Values(RangeCase{1, -1e-12, 0.1}, RangeCase{2, 0.5000001, 0.1},
                                           RangeCase{3, 0.1, -0.01}, RangeCase{3, 0.1, 0.6},
                                           RangeCase{3, std::nan(""), 0.1}));

struct PrecisionCase {
  int precision, nf, nm;
  double e, prec1;
};

class PruningThresholds : public ::testing::TestWithParam<PrecisionCase> {};

TEST_P(PruningThresholds, FollowPrecisionStructureAndOtherErrorRate) {
  const PrecisionCase k = GetParam();
  variables.likelihoodprecision = k.precision;
  double p1 = 0.0, p3 = 0.0;
  errorrateprecision(k.nf, k.nm, k.e, p1, p3);
  EXPECT_NEAR(p1, k.prec1, 1e-12);
  EXPECT_NEAR(p3, k.prec1 > 0.4999 ? 0.05 : 0.1 * k.prec1, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Cases, PruningThresholds,
                         ::testing::Values(PrecisionCase{3, 1, 1, 0.0, 0.0108}, PrecisionCase{3, 12, 12, 0.0, 0.0108},
                                           PrecisionCase{3, 1, 1, 0.3, 0.0108 * std::exp(0.9)},
                                           PrecisionCase{5, 12, 12, 0.0, 0.01},  // raised for large structures
                                           PrecisionCase{5, 12, 10, 0.0,
                                                         0.05 * std::pow(0.6, 5)},  // not with 10 mothers
                                           PrecisionCase{0, 1, 1, 1.0, 0.5},        // capped
                                           PrecisionCase{0, 1, 1, std::nan(""), 0.5}));

// The objective leaves the thresholds of its last cluster.
TEST(LogLErrorRate, LeavesThePruningThresholdsOfTheLastCluster) {
  std::mt19937 rng(41);
  testing::preparesmall(rng, 2, errorloci(), false);
  auto& v = variables;
  v.likelihoodprecision = 3;
  setobjective(1, 2);
  FArray<double, 1> x = farray_of<double, 1>(1);
  x(1) = 0.3;
  loglerrorrate(x);
  EXPECT_NEAR(v.prec1, 0.0108 * std::exp(0.9), 1e-12);
  EXPECT_NEAR(v.prec3, 0.00108 * std::exp(0.9), 1e-13);
}

// A parent that is a father of one family and a mother of another in the
// same cluster is linked; parents in one role only are not.
TEST(SetMonoPrnt, LinksOnlyParentsInBothRoles) {
  std::mt19937 rng(51);
  // A = 1 fathers offspring 1, 2 with B = 2, mothers 3, 4 by C = 3; C also
  // fathers 5 with D = 4; E = 5 selfs 6 (a cluster of its own).
  const std::vector<Triple> rows{{1, 2, 1}, {1, 2, 2}, {3, 1, 3}, {3, 1, 4}, {3, 4, 5}, {5, 5, 6}};
  const testing::Data d = testing::simulate(rng, rows, 0, errorloci(), {}, 1);
  testing::preparesample(d, errorloci(), 1);
  testing::setfamilies(rows);
  auto& v = variables;
  auto& a = annealvariables;
  for (int i = 1; i <= v.smplsize; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  testing::makebest();
  ASSERT_EQ(v.btnumfamily(3), 2);
  const int c = v.crindivloc(1, 3);
  familybuild0(c, 0);
  v.parentjdx.fill(7);  // stale links of an earlier structure
  setmonoprnt(c);
  const int fa = a.indivclusterid(1, 1);  // A as father
  const int ma = a.indivclusterid(3, 2);  // A as mother
  const int fc = a.indivclusterid(3, 1);  // C, a father only
  const int mb = a.indivclusterid(1, 2);  // B, a mother only
  const int md = a.indivclusterid(5, 2);  // D, a mother only
  EXPECT_EQ(v.parentjdx(fa, 1), ma);
  EXPECT_EQ(v.parentjdx(ma, 2), fa);
  EXPECT_EQ(v.parentjdx(fc, 1), 0);
  EXPECT_EQ(v.parentjdx(mb, 2), 0);
  EXPECT_EQ(v.parentjdx(md, 2), 0);
  for (int k = 1; k <= static_cast<int>(a.selectedprntidxq3.size(1)); ++k) ASSERT_EQ(a.selectedprntidxq3(k), 0) << k;

  // The selfing parent: its father and mother entries are one individual.
  const int s = v.crindivloc(6, 3);
  familybuild0(s, 0);
  setmonoprnt(s);
  EXPECT_EQ(v.parentjdx(1, 1), 1);
  EXPECT_EQ(v.parentjdx(1, 2), 1);
}

const char* const kHeader =
    "MarkerID,StartDropRate,DropRateEst,DropRateCI95LB,DropRateCI95UB,StartOtherErrorRate,OtherErrorRateEst,"
    "OtherErrorRateCI95LB,OtherErrorRateCI95UB\n";

TEST(ErrorRateFile, HeaderAlone) {
  const testing::TempDir dir;
  variables.fname = "hdr";
  errorratefileheader();
  EXPECT_EQ(testing::readfile("hdr.ErrorRate"), kHeader);
}

// Which loci are estimated: both rates below 1e-8, a dominant locus with a
// dropout rate only and a locus of one allele are not; the dominant one
// still gets a line with its given rates. Kinds 1, 2 and 3 are estimated.
TEST(EstimateErrorRates, KindsOfLociAndTheirLines) {
  std::mt19937 rng(65);
  const std::vector<testing::SimLocus> loci{
      {3, 0, 0.0, 5e-9},   // L1 both below 1e-8
      {2, 1, 0.02, 0.0},   // L2 dominant, dropout only
      {1, 0, 0.02, 0.01},  // L3 one allele
      {3, 0, 0.03, 0.02},  // L4 both
      {3, 0, 0.04, 0.0},   // L5 dropout only
      {2, 0, 0.0, 0.03},   // L6 other error only
  };
  testing::preparesmall(rng, 2, loci, false);
  const testing::TempDir dir;  // after the preparation, which has a folder of its own
  auto& v = variables;
  v.fname = "kinds";
  ASSERT_EQ(v.obsnumallele(3), 1);
  ASSERT_EQ(v.obsnumallele(2), 2);
  errorratefileheader();
  FArray<double, 2> table;
  estimateerrorrates(table);
  const auto lines = errorratelines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"L2", "0.0200", "0.0200", "0.0200", "0.0200", "0.0000", "0.0000",
                                                "0.0000", "0.0000"}));
  const std::vector<std::string> names{"L4", "L5", "L6"};
  for (std::size_t k = 1; k < 4; ++k) {
    const auto& f = lines[k];
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[0], names[k - 1]);
    const int l = k == 1 ? 4 : (k == 2 ? 5 : 6);
    // Start values are the given rates; an estimated rate lies inside its interval.
    EXPECT_EQ(std::stod(f[1]), std::round(loci[static_cast<std::size_t>(l - 1)].drop * 1e4) / 1e4);
    EXPECT_EQ(std::stod(f[5]), std::round(loci[static_cast<std::size_t>(l - 1)].other * 1e4) / 1e4);
    for (int base : {0, 4}) {
      EXPECT_LE(table(base + 2, l), table(base + 1, l)) << l;
      EXPECT_LE(table(base + 1, l), table(base + 3, l)) << l;
    }
  }
  // The rate not estimated keeps the given rate in all four positions.
  for (int pos = 1; pos <= 4; ++pos) {
    EXPECT_EQ(table(pos + 4, 5), 0.0);
    EXPECT_EQ(table(pos, 6), 0.0);
    EXPECT_EQ(table(pos, 1), 0.0);
  }
  EXPECT_GT(table(3, 5), table(2, 5));
  EXPECT_GT(table(7, 6), table(6, 6));
}

// Both rates (the estimate and the given other-error rate 0) below 1e-4:
// the lower bound is 0 without a search, the upper bound is searched.
TEST(EstimateErrorRates, LowerBoundZeroBelowTheShortcutRate) {
  std::mt19937 rng(71);
  const std::vector<testing::SimLocus> loci{{2, 0, 0.05, 0.0}};  // no dropout in the data
  testing::preparesmall(rng, 2, loci, false);
  const testing::TempDir dir;
  variables.fname = "low";
  errorratefileheader();
  FArray<double, 2> table;
  estimateerrorrates(table);
  ASSERT_LT(table(1, 1), 1e-4);
  EXPECT_EQ(table(2, 1), 0.0);
  EXPECT_GT(table(3, 1), 1e-3);
}

// The 95% interval of a rate estimated alone: its bounds lie where the
// objective at target 0 (the free rate minus the locus log likelihood) rises 2
// above its minimum, one on each side of the estimate, or at the limit of the
// rate where the objective stays within 2 of its minimum. The profile is
// recomputed from its definition (brute-force cluster likelihoods) on a grid,
// its minimum refined by golden-section search and the crossings found by
// bisection.
struct IntervalCase {
  const char* name;
  testing::SimLocus locus;  // a dropout rate alone (kind 1) or an other-error rate alone (kind 2)
  unsigned seed;
};

void PrintTo(const IntervalCase& c, std::ostream* os) {
  *os << c.name;
}

// Twelve full-sib families of five offspring by parents of their own: a profile
// steep enough to have its crossings inside the range, each cluster small
// enough for the brute-force likelihood. Each genotype is replaced by a random
// one with the given chance.
void preparefamilies(std::mt19937& rng, const testing::SimLocus& locus, double replaced) {
  std::vector<Triple> rows;
  for (int f = 1; f <= 12; ++f)
    for (int k = 1; k <= 5; ++k) rows.push_back({f, f, static_cast<int>(rows.size()) + 1});
  testing::SimOptions o;
  o.replaced = replaced;
  testing::preparesample(testing::simulate(rng, rows, 0, {locus}, o), {locus}, 1);
  testing::setfamilies(rows);
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  v.markerid.reallocate(1);
  v.markerid(1) = "L1";
  testing::makebest();
}

class ErrorRateInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(ErrorRateInterval, BoundsWhereTheProfileRisesTwoAboveItsMinimum) {
  const IntervalCase& c = GetParam();
  std::mt19937 rng(c.seed);
  preparefamilies(rng, c.locus, 0.1);
  const testing::TempDir dir;
  auto& v = variables;
  v.fname = "interval";
  const double d0 = v.droprate(1), e0 = v.othererrorrate(1);
  const int kind = d0 > 0.0 ? 1 : 2;
  errorratefileheader();
  FArray<double, 2> table;
  estimateerrorrates(table);
  const int base = kind == 1 ? 0 : 4;
  const double est = table(base + 1, 1), low = table(base + 2, 1), up = table(base + 3, 1);

  markunassigned();
  auto profile = [&](double x) {
    setlocusrates(1, kind == 1 ? x : d0, kind == 2 ? x : e0);
    return definedobjective(1, {x});
  };
  // The minimum: the best grid point, then golden sections around it.
  const double U = 1.0;
  const int N = 16;
  int at = 0;
  double gbest = 1e300;
  double gbound = 0.0;  // at the upper limit
  for (int k = 0; k <= N; ++k) {
    const double g = profile(U * k / N);
    if (g < gbest) gbest = g, at = k;
    if (k == N) gbound = g;
  }
  double a = U * std::max(at - 1, 0) / N, b = U * std::min(at + 1, N) / N;
  const double r = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = b - r * (b - a), x2 = a + r * (b - a), g1 = profile(x1), g2 = profile(x2);
  for (int it = 0; it < 18; ++it) {
    if (g1 < g2) {
      b = x2, x2 = x1, g2 = g1;
      x1 = b - r * (b - a), g1 = profile(x1);
    } else {
      a = x1, x1 = x2, g1 = g2;
      x2 = a + r * (b - a), g2 = profile(x2);
    }
  }
  const double xmin = g1 < g2 ? x1 : x2, gmin = std::min({gbest, g1, g2});
  // The crossing of gmin + 2 between an inside point and an outside one.
  auto crossing = [&](double inside, double outside) {
    for (int it = 0; it < 15; ++it) {
      const double m = 0.5 * (inside + outside);
      (profile(m) < gmin + 2.0 ? inside : outside) = m;
    }
    return 0.5 * (inside + outside);
  };
  const double wantlow = profile(0.0) < gmin + 2.0 ? 0.0 : crossing(xmin, 0.0);
  const double wantup = gbound < gmin + 2.0 ? U : crossing(xmin, U);
  // Both bounds inside the range, so that the test sees the crossings.
  ASSERT_GT(wantlow, 0.0);
  ASSERT_LT(wantup, U);
  const double width = wantup - wantlow;
  EXPECT_NEAR(est, xmin, 0.002 * width);
  EXPECT_NEAR(low, wantlow, 0.002 * width);
  EXPECT_NEAR(up, wantup, 0.002 * width);
  EXPECT_NEAR(profile(low), gmin + 2.0, 0.05);
  EXPECT_NEAR(profile(up), gmin + 2.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates, ErrorRateInterval,
                         ::testing::Values(IntervalCase{"OtherError", {5, 0, 0.0, 0.05}, 83},
                                           IntervalCase{"Dropout", {5, 0, 0.05, 0.0}, 83}),
                         [](const ::testing::TestParamInfo<IntervalCase>& p) { return std::string(p.param.name); });

// An objective that decreases at every call never lets powell settle.
int descending = 0;
double neversettles(const FArray<double, 1>&) {
  return -static_cast<double>(++descending);
}

struct ObjectiveSeam {
  ObjectiveSeam() { errorrateobjective = &neversettles; }
  ~ObjectiveSeam() { errorrateobjective = &loglerrorrate; }
};

TEST(EstimateErrorRates, ASearchThatDoesNotSettleKeepsTheGivenRates) {
  std::mt19937 rng(71);
  const std::vector<testing::SimLocus> loci{{3, 0, 0.03, 0.02}, {2, 0, 0.05, 0.0}};
  testing::preparesmall(rng, 2, loci, false);
  const testing::TempDir dir;
  auto& v = variables;
  v.fname = "stuck";
  v.displayq = 1;
  errorratefileheader();
  FArray<double, 2> table;
  std::string screen;
  {
    const ObjectiveSeam seam;
    screen = testing::capturestdout([&] { estimateerrorrates(table); });
  }
  EXPECT_NE(screen.find("marker L1"), std::string::npos) << screen;
  EXPECT_NE(screen.find("marker L2"), std::string::npos) << screen;
  const auto lines = errorratelines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::vector<std::string>{"L1", "0.0300", "0.0300", "0.0300", "0.0300", "0.0200", "0.0200",
                                                "0.0200", "0.0200"}));
  EXPECT_EQ(v.droprate(1), 0.03);
  EXPECT_EQ(v.othererrorrate(1), 0.02);
  EXPECT_EQ(v.droprate(2), 0.05);
}

}  // namespace
}  // namespace vorpel
