// The configuration prior against closed forms and against recounts of
// random configurations: the prior term of one sex, the whole prior, the
// assignment counts, the sibship-size counts, the Ewens term, the half-sib
// sizes of a loaded structure and the candidate term.
#include "config/prior.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "oracle/recount.hpp"
#include "tests/anneal/annealfixture.hpp"
#include "tests/likelihood/structureloader.hpp"

namespace vorpel {
namespace {

using testing::Sample;

// ln C(S, m) p^m (1-p)^(S-m), weighted, and the other closed-form pieces.
double binomialterm(int s, int total, int m) {
  const auto& v = variables;
  return v.prntweight(s) * (std::lgamma(total + 1.0) - std::lgamma(total - m + 1.0) - std::lgamma(m + 1.0) +
                            m * v.prntlogprb(1, s) + (total - m) * v.prntlogprb(2, s));
}

TEST(PriorValue, ClosedForms) {
  Sample s;
  s.n = 12;
  s.cand1 = 4;
  s.cand2 = 6;
  s.haploids = 2;
  testing::setsample(s);
  const auto& v = variables;
  const double n = s.n;
  // c = 0: no assignment penalty; each of the g parents unsampled.
  EXPECT_NEAR(priorvalue(1, {0, 0}, 3, 0, 0), 3 * std::log(0.7) + binomialterm(1, 10, 0), 1e-12);
  // b = 2 of N = 6 mothers assigned to c = 5 offspring, 4 mothers in all.
  const double a = std::lgamma(5.0) - std::lgamma(7.0) + 2 * std::log(0.6) + 2 * std::log(0.4);
  const double c = 0.1 * (std::log(6.0) + std::log(n)) * std::log(0.7) * std::log(6.0);
  EXPECT_NEAR(priorvalue(2, {2, 5}, 4, 0, 0), a + binomialterm(2, 12, 5) + c, 1e-12);
  // Known parents count among the offspring with a sampled parent and the parents.
  variables.numknownprnt(2) = 1;
  variables.numknownprnt(4) = 3;
  const double a2 = std::lgamma(5.0) - std::lgamma(7.0) + 2 * std::log(0.6) + 1 * std::log(0.4);
  EXPECT_NEAR(priorvalue(2, {2, 5}, 4, 0, 0), a2 + binomialterm(2, 12, 8) + c, 1e-12);
  // The pair-score penalty is five times the full-likelihood one.
  const double full = priorvalue(2, {2, 5}, 4, 0, 0);
  variables.fulllikelihoodmethodq = 0;
  EXPECT_NEAR(priorvalue(2, {2, 5}, 4, 0, 0) - full, 4 * c, 1e-12);
  // No candidates of a sex: nothing but the selfing and Ewens terms.
  variables.numcandidate(1) = 0;
  EXPECT_EQ(priorvalue(1, {0, 0}, 5, 0, 0), 0.0);
  (void)v;
}

TEST(PriorValue, SelfingTermWithoutSelfedOffspring) {
  Sample s;
  s.n = 9;
  s.numsex = 1;
  s.allowinbreeding = 1;
  testing::setsample(s);
  EXPECT_NEAR(priorvalue(1, {0, 0}, 6, 0, 0), -0.125 * 9 * std::log(9.0), 1e-12);
  EXPECT_EQ(priorvalue(2, {0, 0}, 6, 0, 0), 0.0);
  // k selfed offspring, and the candidate terms halved.
  variables.numcandidate(1) = variables.numcandidate(2) = 3;
  const double k = 2;
  const double selfing = 0.125 * (k * std::log(1 - 0.999999 / 9) + std::lgamma(10.0) - std::lgamma(3.0) -
                                  std::lgamma(8.0) - 7 * std::log(9.0));
  const double outcross = 6 * std::log(0.7) + binomialterm(1, 9, 0);
  EXPECT_NEAR(priorvalue(1, {0, 0}, 6, 0, 2), 0.5 * outcross + selfing, 1e-12);
}

TEST(PriorValue, EwensTermAndItsConditions) {
  Sample s;
  s.n = 8;
  s.priortype = 1;
  s.haploids = 8;  // no diploid offspring: no Ewens term for the fathers
  testing::setsample(s);
  auto& v = variables;
  for (int x = 1; x <= 2; ++x) {
    v.sibshipsizedist(1, x) = 2;
    v.sibshipsizedist(3, x) = 2;
  }
  auto ewens = [&](int x, int upto) {
    double t = 0.0;
    if (upto >= 1) t += 2 * (v.logewentheta(x) - std::log(1.0)) - std::log(2.0);
    if (upto >= 3) t += 2 * (v.logewentheta(x) - std::log(3.0)) - std::log(2.0);
    return v.ewenpriorfac(x) * (v.logewenconst(x) + t);
  };
  EXPECT_EQ(priorvalue(1, {0, 0}, 4, 3, 0), 0.0);
  EXPECT_NEAR(priorvalue(2, {0, 0}, 4, 3, 0), ewens(2, 3), 1e-12);
  EXPECT_NEAR(priorvalue(2, {0, 0}, 4, 2, 0), ewens(2, 1), 1e-12);
  EXPECT_EQ(priorvalue(2, {0, 0}, 4, 0, 0), 0.0);
  EXPECT_NEAR(newewenprior({3, 3}), ewens(2, 3), 1e-12);
  v.smplsizedh(1) = 0;
  v.smplsizedh(2) = 8;
  EXPECT_NEAR(priorvalue(1, {0, 0}, 4, 3, 0), ewens(1, 3), 1e-12);
  EXPECT_NEAR(newewenprior({3, 1}), ewens(1, 3) + ewens(2, 1), 1e-12);
  v.priortype = 0;
  EXPECT_EQ(priorvalue(1, {0, 0}, 4, 3, 0), 0.0);
}

// Recounts of a configuration put in the views.
struct Recount {
  std::array<int, 4> counts{};
  std::array<int, 2> parents{};
  int selfed = 0;
  std::array<std::map<int, int>, 2> sizes;  // per sex: size -> number of parents (size >= 1)
};

Recount recount(const testing::RandomConfig& c) {
  const auto& v = variables;
  Recount r;
  for (int x = 0; x < 2; ++x) {
    const auto& cand = x == 0 ? c.cand1 : c.cand2;
    std::set<int> distinct;
    for (int k : cand)
      if (k > 0) {
        distinct.insert(k);
        ++r.counts[static_cast<std::size_t>(x + 2)];
      }
    r.counts[static_cast<std::size_t>(x)] = static_cast<int>(distinct.size());
  }
  std::map<int, int> perparent[2];
  for (std::size_t i = 0; i < c.father.size(); ++i) {
    if (v.numsex == 1) {
      ++perparent[0][c.father[i]];
      ++perparent[0][c.mother[i]];  // a selfed offspring counts twice
      if (c.father[i] == c.mother[i]) ++r.selfed;
    } else {
      ++perparent[0][c.father[i]];
      ++perparent[1][c.mother[i]];
    }
  }
  for (int x = 0; x < 2; ++x) {
    int top = 0;
    for (const auto& [p, k] : perparent[v.numsex == 1 ? 0 : x]) {
      top = std::max(top, p);
      ++r.sizes[static_cast<std::size_t>(x)][k];
    }
    r.parents[static_cast<std::size_t>(x)] = top;
  }
  if (v.numsex == 1) r.parents[1] = r.parents[0];
  return r;
}

TEST(ConfigurationPrior, EqualsTheTermsOfRecountedConfigurations) {
  std::mt19937 rng(20261217);
  for (int rep = 0; rep < 60; ++rep) {
    SCOPED_TRACE(rep);
    Sample s;
    s.n = 6 + static_cast<int>(rng() % 20);
    s.numsex = rep % 3 == 2 ? 1 : 2;
    s.allowinbreeding = s.numsex == 1 && rep % 2 == 0 ? 1 : 0;
    s.cand1 = static_cast<int>(rng() % 5);
    s.cand2 = s.numsex == 1 ? s.cand1 : static_cast<int>(rng() % 5);
    s.priortype = rep % 4 < 2 ? 1 : 0;
    s.fulllikelihood = rep % 5 == 0 ? 0 : 1;
    testing::setsample(s);
    const auto c = testing::randomconfig(rng, 1 + static_cast<int>(rng() % 6), 1 + static_cast<int>(rng() % 6));
    testing::putconfig(c);
    const Recount r = recount(c);

    FArray<std::int32_t, 1> counts = farray_of<std::int32_t, 1>(4);
    findassignment(currentconfig(), counts);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(counts(k), r.counts[static_cast<std::size_t>(k - 1)]) << k;

    // The sizes of the Ewens sum: the largest half-sib family per sex.
    std::array<int, 2> maxhalf{};
    for (int x = 0; x < 2; ++x)
      for (const auto& [size, k] : r.sizes[static_cast<std::size_t>(x)])
        maxhalf[static_cast<std::size_t>(x)] = std::max(maxhalf[static_cast<std::size_t>(x)], size);
    double prior = 0.0;
    configurationprior(currentconfig(), counts, prior, maxhalf, r.parents);

    const auto& v = variables;
    double want = 0.0;
    for (int x = 1; x <= 2; ++x) {
      const int ncand = v.numcandidate(x);
      double p = 0.0;
      if (ncand >= 1) {
        const int b = r.counts[static_cast<std::size_t>(x - 1)], cc = r.counts[static_cast<std::size_t>(x + 1)];
        const int g = r.parents[static_cast<std::size_t>(x - 1)];
        const int total = x == 1 ? v.smplsizedh(2) : v.smplsize;
        p = std::lgamma(ncand - b + 1.0) - std::lgamma(ncand + 1.0) + b * v.logprior(1, x) +
            (g - b) * v.logprior(2, x) + binomialterm(x, total, cc);
        if (cc > 0)
          p += (v.fulllikelihoodmethodq != 0 ? 0.1 : 0.5) * (std::log(ncand) + std::log(v.smplsize)) *
               v.prntlogprb(1, x) * std::log(cc + 1.0);
      }
      if (v.numsex == v.allowinbreeding) {
        const double n = v.smplsize, k = r.selfed;
        p *= 0.5;
        if (x == 1)
          p += 0.125 * (k * std::log(1 - 0.999999 / n) + std::lgamma(n + 1) - std::lgamma(k + 1) -
                        std::lgamma(n - k + 1) - (n - k) * std::log(n));
      }
      if (v.priortype == 1 && x <= v.numsex) {
        double t = 0.0;
        for (const auto& [size, d] : r.sizes[static_cast<std::size_t>(x - 1)])
          t += d * (v.logewentheta(x) - std::log(size)) - std::lgamma(d + 1.0);
        p += v.ewenpriorfac(x) * (v.logewenconst(x) + t);
      }
      want += p;
    }
    EXPECT_NEAR(prior, want, 1e-9 * (1 + std::fabs(want)));
    if (v.priortype == 1) {
      // sibshipsize left the recounted sizes, zero-size entries for unused numbers.
      for (int x = 1; x <= v.numsex; ++x) {
        int nonzero = 0;
        for (const auto& [size, d] : r.sizes[static_cast<std::size_t>(x - 1)]) {
          EXPECT_EQ(v.sibshipsizedist(size, x), d) << size;
          nonzero += d;
        }
        EXPECT_EQ(v.sibshipsizedist(0, x), r.parents[static_cast<std::size_t>(x - 1)] - nonzero);
      }
      EXPECT_NEAR(
          newewenprior(maxhalf),
          prior -
              [&] {
                double rest = 0.0;
                for (int x = 1; x <= 2; ++x)
                  rest += priorvalue(x, {counts(x), counts(x + 2)}, r.parents[static_cast<std::size_t>(x - 1)], 0,
                                     r.selfed);
                return rest;
              }(),
          1e-9 * (1 + std::fabs(prior)));
    }
    EXPECT_TRUE(testing::scratchclear());
  }
}

TEST(SibshipSize, HaploidSonsAndMonogamy) {
  Sample s;
  s.n = 6;
  s.haploids = 2;
  s.priortype = 1;
  testing::setsample(s);
  auto& v = variables;
  // Sons 1, 2 in paternal families 3 and 4 of their own; diploid offspring 3..6
  // of fathers 1, 1, 2, 2 and mothers 1, 1, 1, 2.
  const int f[6] = {3, 4, 1, 1, 2, 2}, m[6] = {1, 2, 1, 1, 1, 2};
  for (int i = 1; i <= 6; ++i) {
    v.crindivloc(i, 1) = f[i - 1];
    v.crindivloc(i, 2) = m[i - 1];
  }
  // Mode 1 counts the sons' families; the vector has 4 + 2 entries.
  sibshipsize(currentconfig(), {4, 2}, 1);
  EXPECT_EQ(v.sibshipsizedist(0, 1), 2);
  EXPECT_EQ(v.sibshipsizedist(1, 1), 2);
  EXPECT_EQ(v.sibshipsizedist(2, 1), 2);
  EXPECT_EQ(v.sibshipsizedist(4, 2), 1);
  EXPECT_EQ(v.sibshipsizedist(2, 2), 1);
  // Mode 2: only the diploid offspring have fathers.
  sibshipsize(currentconfig(), {4, 2}, 2);
  EXPECT_EQ(v.sibshipsizedist(0, 1), 4);
  EXPECT_EQ(v.sibshipsizedist(1, 1), 0);
  EXPECT_EQ(v.sibshipsizedist(2, 1), 2);
  // Both sexes monogamous: the mothers' counts copy the fathers' (mode 1
  // always, mode 2 only without sons).
  v.allmonogamy = 1;
  sibshipsize(currentconfig(), {4, 2}, 2);
  EXPECT_EQ(v.sibshipsizedist(4, 2), 1);
  sibshipsize(currentconfig(), {4, 2}, 1);
  for (int z = 0; z <= 6; ++z) EXPECT_EQ(v.sibshipsizedist(z, 2), v.sibshipsizedist(z, 1)) << z;
}

TEST(HalfSibSize, LargestHalfSibFamiliesOfLoadedStructures) {
  using testing::Triple;
  struct Case {
    int numsex;
    std::vector<Triple> rows;
    std::array<int, 2> want;
  };
  const std::vector<Case> cases{
      {2, {{1, 1, 1}, {1, 2, 2}, {1, 2, 3}, {2, 2, 4}}, {3, 3}},
      {2, {{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {3, 2, 4}, {3, 2, 5}}, {3, 3}},
      // One sex: parent 1 has two offspring as father, one selfed (counted
      // in both roles) and one as mother: 4.
      {1, {{1, 2, 1}, {1, 1, 2}, {3, 1, 3}, {3, 4, 4}}, {4, 4}},
  };
  for (const Case& c : cases) {
    Sample s;
    s.n = 5;
    s.numsex = c.numsex;
    testing::setsample(s);
    testing::loadstructure(c.rows);
    std::array<std::int16_t, 2> largest{};
    FArray<std::int16_t, 1> running = farray_of<std::int16_t, 1>(4);
    running(1) = 1;
    running(2) = 9;
    halfsibsize(largest, running);
    EXPECT_EQ(largest[0], c.want[0]);
    EXPECT_EQ(largest[1], c.want[1]);
    EXPECT_EQ(running(1), c.want[0]);
    EXPECT_EQ(running(2), 9);
  }
}

TEST(ComputeParentLogl, SumsTheUnassignedCandidatesThatAreNoKnownParent) {
  std::mt19937 rng(77);
  for (int rep = 0; rep < 20; ++rep) {
    Sample s;
    s.n = 8;
    s.numsex = rep % 2 == 0 ? 2 : 1;
    s.cand1 = 5;
    s.cand2 = s.numsex == 1 ? 5 : 3;
    testing::setsample(s);
    auto& v = variables;
    const auto c = testing::randomconfig(rng, 3, 3, 0.3);
    testing::putconfig(c);
    v.knownprntq(2, 1) = 1;
    v.knownprntq(3, 2) = 1;
    double want = 0.0;
    for (int x = 1; x <= (s.numsex == 1 ? 1 : 2); ++x)
      for (int k = 1; k <= v.numcandidate(x); ++k) {
        bool used = false;
        for (int i = 0; i < s.n; ++i) {
          if (s.numsex == 1)
            used = used || c.cand1[static_cast<std::size_t>(i)] == k || c.cand2[static_cast<std::size_t>(i)] == k;
          else
            used = used || (x == 1 ? c.cand1 : c.cand2)[static_cast<std::size_t>(i)] == k;
        }
        const bool known = s.numsex == 1 ? (k == 2 || k == 3) : v.knownprntq(k, x) == 1;
        if (!used && !known) want += v.candidatelogl(k, x);
      }
    double term = 1.0;
    computeparentlogl(currentconfig(), term);
    EXPECT_DOUBLE_EQ(term, want) << rep;
    EXPECT_TRUE(testing::scratchclear());
  }
  variables.allcandidate = 0;
  double term = 1.0;
  computeparentlogl(currentconfig(), term);
  EXPECT_EQ(term, 0.0);
}

}  // namespace
}  // namespace vorpel
