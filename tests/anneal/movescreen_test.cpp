// The cheap screens of a proposed move: the trio check of new candidate
// parents against the genotypes at error-free loci, and the selfing change
// of moved offspring.
#include "anneal/movescreen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anneal/chain.hpp"
#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"

namespace vorpel {
namespace {

using Pair = std::pair<int, int>;

struct TrioCase {
  const char* name;
  int dominant;     // the tested locus is dominant (1 band, 2 none)
  double drop;      // dropout rate of the tested locus
  int listed;       // parentage changes listed: 1 father, 2 mother, 3 both
  Pair o, f, m;     // genotypes at the tested locus (0 = untyped)
  bool compatible;  // expected outcome
};

class TrioCheck : public ::testing::TestWithParam<TrioCase> {};

// Offspring 1 anchors the allele codes and has no candidate; offspring 2 is
// tested with candidate father 1 and candidate mother 1. Locus 2 is an
// error-free codominant locus at which the trio fits.
TEST_P(TrioCheck, ExcludesOnlyAtErrorFreeTypedLoci) {
  const TrioCase& c = GetParam();
  testing::Data d;
  d.dominant = {c.dominant, 0};
  d.droprate = {c.drop, 0.0};
  d.offspring = {{"anchor", {{1, 1}, {1, 1}}, 2}, {"child", {c.o, {1, 2}}, 2}};
  d.fathers = {{"dad", {c.f, {1, 1}}, 2}};
  d.mothers = {{"mum", {c.m, {2, 2}}, 2}};
  testing::preparesample(d, {{4, c.dominant, c.drop, 0.0}, {2, 0, 0.0, 0.0}}, 0);
  auto& v = variables;
  auto& a = annealvariables;
  v.inferparent.reallocate(2, 2);
  v.inferparent.fill(0);
  a.indivparentage.reallocate(2, 2);
  a.inferparentage.reallocate(2, 2, 2);
  a.inferparentage.fill(0);
  a.numindivparentage.fill(0);
  for (int s = 1; s <= 2; ++s) {
    if ((c.listed & s) != 0) {
      a.numindivparentage(s) = 1;
      a.indivparentage(1, s) = 2;
      a.inferparentage(1, s, 2) = 1;
    } else {
      v.inferparent(2, s) = 1;
    }
  }
  double result = 1.0;
  checktriocompatability(result, a.numindivparentage(1) + a.numindivparentage(2));
  EXPECT_EQ(result, c.compatible ? 0.0 : kImpossibleLogL);
}

const TrioCase kTrios[] = {
    {"oneallelefromeach", 0, 0.0, 1, {1, 2}, {1, 3}, {2, 4}, true},
    {"fatherexcludes", 0, 0.0, 1, {1, 2}, {3, 4}, {2, 2}, false},
    {"homozygoteneedsboth", 0, 0.0, 1, {1, 1}, {1, 2}, {2, 3}, false},
    {"untypedmotherskipped", 0, 0.0, 1, {1, 2}, {3, 3}, {0, 0}, true},
    {"errorlocusskipped", 0, 0.05, 1, {1, 2}, {3, 3}, {4, 4}, true},
    {"motherlistedfatherassigned", 0, 0.0, 2, {1, 2}, {3, 3}, {1, 2}, false},
    {"bothlisted", 0, 0.0, 3, {1, 3}, {3, 3}, {1, 2}, true},
    {"bandfromnoband", 1, 0.0, 1, {1, 1}, {2, 2}, {2, 2}, false},
    {"nobandfromdiploidband", 1, 0.0, 1, {2, 2}, {1, 1}, {2, 2}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrioCheck, ::testing::ValuesIn(kTrios),
                         [](const auto& p) { return std::string(p.param.name); });

// Moved offspring: one stops being selfed, one becomes selfed, one keeps its
// status; sigma is current minus proposed single terms.
TEST(SelfChange, CurrentMinusProposedSingleTerms) {
  auto& v = variables;
  auto& a = annealvariables;
  v = Variables{};
  a = AnnealVariables{};
  v.smplsize = 3;
  v.crindivloc.allocate(3, 3);
  v.indivlogl.allocate(3);
  v.indivloglself.allocate(3);
  a.indivloc2.allocate(3, 4);
  a.indivlocidx.allocate(3, 3);
  a.numindivlocidx.allocate(3);
  a.numindivlocidx.fill(0);
  const int now[3][2] = {{1, 1}, {1, 2}, {2, 3}};
  const int later[3][2] = {{1, 2}, {2, 2}, {3, 4}};
  for (int i = 1; i <= 3; ++i) {
    v.crindivloc(i, 1) = now[i - 1][0];
    v.crindivloc(i, 2) = now[i - 1][1];
    v.indivlogl(i) = -10.0 * i;
    v.indivloglself(i) = -12.5 * i;
    // Rows in reverse order: the index list names them.
    const int r = 4 - i;
    a.indivloc2(r, 1) = later[i - 1][0];
    a.indivloc2(r, 2) = later[i - 1][1];
    a.indivloc2(r, 4) = i;
    a.indivlocidx(i, 3) = r;
  }
  a.numindivlocidx(3) = 3;
  double sigma = 1.0;
  logl_change_self(sigma);
  // Offspring 1 leaves selfing: self - outbred = -2.5; offspring 2 becomes
  // selfed: outbred - self = +5; offspring 3 is outbred before and after.
  EXPECT_DOUBLE_EQ(sigma, -2.5 + 5.0);
  a.numindivlocidx(3) = 0;
  logl_change_self(sigma);
  EXPECT_EQ(sigma, 0.0);
}

struct DeviateCase {
  const char* name;
  int Tmr;
  std::vector<double> lnscript;  // ln of the scripted deviates
  double lnu;                    // ln of the deviate the bound uses
};

class BoundDeviate : public ::testing::TestWithParam<DeviateCase> {};

// The deviate of the acceptance bound never lies at or below ulow: ln u is at
// least about -11.43 at the first temperature and -6.91 from the 56th on.
TEST_P(BoundDeviate, RedrawnAtOrBelowTheTemperaturesLowerLimit) {
  const DeviateCase& c = GetParam();
  ChainState st;
  st.Tmr = c.Tmr;
  temperatureconstants(st, 0.92);
  std::vector<double> script;
  for (const double x : c.lnscript) script.push_back(std::exp(x));
  ran2script(script);
  ran2resetcount();
  const double u = drawabove(st.ulow);
  EXPECT_EQ(ran2drawcount(), static_cast<std::int64_t>(script.size()));
  ran2unscript();
  EXPECT_NEAR(std::log(u), c.lnu, 1e-12);
}

const DeviateCase kDeviates[] = {
    {"first_below", 1, {-11.44, -11.42}, -11.42},
    {"first_above", 1, {-11.42}, -11.42},
    {"t55_keeps", 55, {-6.92}, -6.92},
    {"t56_below", 56, {-6.92, -6.90}, -6.90},
    {"t80_below", 80, {-7.5, -6.95, -0.1}, -0.1},
};

INSTANTIATE_TEST_SUITE_P(Temperatures, BoundDeviate, ::testing::ValuesIn(kDeviates),
                         [](const auto& p) { return std::string(p.param.name); });

// n <= 2 offspring give D = 1 without a draw; n = 3 gives each of 1, 2, 3
// and nothing else, never decreasing in the deviate; larger n stay within
// 1..n(n-1)/2.
TEST(PairDivisor, BetweenOneAndThePairCount) {
  for (const int n : {0, 1, 2}) {
    ran2resetcount();
    EXPECT_EQ(pairdivisor(n), 1);
    EXPECT_EQ(ran2drawcount(), 0);
  }
  for (const int n : {3, 10}) {
    std::set<int> seen;
    int last = 0;
    for (int k = 1; k <= 999; ++k) {
      ran2script({k / 1000.0});
      const int D = pairdivisor(n);
      ran2unscript();
      EXPECT_GE(D, last);
      last = D;
      seen.insert(D);
    }
    EXPECT_EQ(*seen.begin(), 1);
    EXPECT_EQ(*seen.rbegin(), n * (n - 1) / 2);
    if (n == 3) {
      EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
    }
  }
}

}  // namespace
}  // namespace vorpel
