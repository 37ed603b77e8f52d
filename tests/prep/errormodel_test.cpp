#include "prep/errormodel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace vorpel {
namespace {

// Error code from its verbal definition: how the observed pair relates to the
// true pair as multisets of alleles.
int codebydefinition(int t1, int t2, int o1, int o2) {
  const bool thom = t1 == t2, ohom = o1 == o2;
  const std::set<int> t{t1, t2};
  auto in = [&](int a) { return t.count(a) > 0; };
  if (ohom) {
    if (!in(o1)) return 4;
    return thom ? 5 : 2;
  }
  const int shared = (in(o1) ? 1 : 0) + (in(o2) ? 1 : 0);
  if (shared == 0) return 7;
  if (thom) return 6;
  return shared == 2 ? 1 : 3;
}

TEST(ErrorModel, CodesFollowTheirDefinitionForEveryPairOfFiveAlleles) {
  for (int t1 = 1; t1 <= 5; ++t1)
    for (int t2 = 1; t2 <= 5; ++t2)
      for (int o1 = 1; o1 <= 5; ++o1)
        for (int o2 = 1; o2 <= 5; ++o2)
          EXPECT_EQ(configgtop(t1, t2, o1, o2), codebydefinition(t1, t2, o1, o2))
              << t1 << "/" << t2 << " seen as " << o1 << "/" << o2;
  // Dominant phenotypes carry the true-genotype code.
  EXPECT_EQ(configgtop(1, 1, 1, 0), 1);
  EXPECT_EQ(configgtop(1, 2, 2, 0), 2);
  EXPECT_EQ(configgtop(2, 2, 1, -1), 3);
}

// For every true genotype the probabilities of all distinct observed genotypes
// (every unordered pair of the n alleles) add up to one.
TEST(ErrorModel, ObservedGenotypesOfEveryTrueGenotypeSumToOne) {
  for (int n : {2, 3, 4, 7, 12})
    for (double dr : {0.0, 1e-6, 0.05, 0.3, 0.9})
      for (double e : {0.0, 1e-7, 0.01, 0.2, 0.6}) {
        const double E = errscale(n, e);
        for (int t1 = 1; t1 <= std::min(n, 3); ++t1)
          for (int t2 = t1; t2 <= std::min(n, 3); ++t2) {
            double sum = 0.0;
            for (int o1 = 1; o1 <= n; ++o1)
              for (int o2 = o1; o2 <= n; ++o2) sum += prbg_p(o1, o2, t1, t2, n, dr, E, 0);
            EXPECT_NEAR(sum, 1.0, 1e-13) << "n=" << n << " dr=" << dr << " e=" << e << " true " << t1 << "/" << t2;
          }
        // Haploid: the observed alleles of one true allele.
        for (int t = 1; t <= std::min(n, 2); ++t) {
          double sum = 0.0;
          for (int o = 1; o <= n; ++o) sum += prbg_p(o, 0, t, 0, n, dr, E, 0);
          EXPECT_NEAR(sum, 1.0, 1e-14);
        }
        // Dominant: the two phenotypes of each true genotype, each a probability.
        if (n == 2) {
          for (auto [t1, t2] : {std::pair{1, 1}, {1, 2}, {2, 2}}) {
            const double p1 = prbg_p(1, 0, t1, t2, n, dr, E, 0), p2 = prbg_p(2, 0, t1, t2, n, dr, E, 0);
            EXPECT_NEAR(p1 + p2, 1.0, 1e-15);
            EXPECT_GE(p1, -1e-15);
            EXPECT_GE(p2, -1e-15);
          }
        }
      }
}

// P(observed | true) by enumerating the typing process: each true allele is read
// as itself with probability m = 1 - E + E/n and as each other allele with
// h = E/n; a heterozygous reading then loses one allele to dropout, showing each
// of its homozygotes with probability dr/(1 + dr). Returns the table of the
// unordered observed genotypes, obs[o1][o2] with o1 <= o2.
std::vector<std::vector<double>> typingprocess(int t1, int t2, int n, double dr, double E) {
  const double h = E / n, m = 1 - E + h;
  std::vector<std::vector<double>> obs(n + 1, std::vector<double>(n + 1, 0.0));
  for (int r1 = 1; r1 <= n; ++r1)
    for (int r2 = 1; r2 <= n; ++r2) {
      const double p = (r1 == t1 ? m : h) * (r2 == t2 ? m : h);
      if (r1 == r2) {
        obs[r1][r1] += p;
        continue;
      }
      obs[std::min(r1, r2)][std::max(r1, r2)] += p * (1 - dr) / (1 + dr);
      obs[r1][r1] += p * dr / (1 + dr);
      obs[r2][r2] += p * dr / (1 + dr);
    }
  return obs;
}

// Every code, codominant and dominant, against the enumerated process.
TEST(ErrorModel, ClosedFormMatchesTheEnumeratedTypingProcess) {
  std::set<int> codes;
  for (double dr : {0.0, 0.01, 0.2, 0.7})
    for (double E : {0.0, 1e-3, 0.05, 0.3}) {
      for (int n : {2, 3, 5})
        for (int t1 = 1; t1 <= n; ++t1)
          for (int t2 = t1; t2 <= n; ++t2) {
            const auto obs = typingprocess(t1, t2, n, dr, E);
            for (int o1 = 1; o1 <= n; ++o1)
              for (int o2 = o1; o2 <= n; ++o2) {
                codes.insert(configgtop(t1, t2, o1, o2));
                EXPECT_NEAR(prbg_p(o1, o2, t1, t2, n, dr, E, 0), obs[o1][o2], 1e-15)
                    << "n=" << n << " dr=" << dr << " E=" << E << " true " << t1 << "/" << t2 << " seen as " << o1
                    << "/" << o2;
              }
          }
      // Dominant: phenotype 1 is any observed genotype that carries allele 1.
      for (auto [t1, t2] : {std::pair{1, 1}, {1, 2}, {2, 2}}) {
        const auto obs = typingprocess(t1, t2, 2, dr, E);
        const double shows1 = obs[1][1] + obs[1][2];
        EXPECT_NEAR(prbg_p(1, 0, t1, t2, 2, dr, E, 0), shows1, 1e-15) << "dr=" << dr << " E=" << E << " " << t1 << t2;
        EXPECT_NEAR(prbg_p(2, 0, t1, t2, 2, dr, E, 0), obs[2][2], 1e-15)
            << "dr=" << dr << " E=" << E << " " << t1 << t2;
      }
    }
  EXPECT_EQ(codes, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(ErrorModel, ErrorFreeLimits) {
  // No errors at all: only the true genotype itself is seen.
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(prbg_p(1, 2, 1, 2, 4, 0.0, 0.0, c), (c == 1 || c == 5) ? 1.0 : 0.0) << c;
  // Dropout only: a heterozygote shows itself or one of its homozygotes.
  const double dr = 0.2;
  const std::vector<double> want{(1 - dr) / (1 + dr), dr / (1 + dr), 0, 0, 1, 0, 0};
  for (int c = 1; c <= 7; ++c) EXPECT_NEAR(prbg_p(1, 2, 1, 2, 4, dr, 0.0, c), want[c - 1], 1e-16) << c;
  // Dominant phenotypes without other errors.
  EXPECT_EQ(prbg_p(1, 0, 2, 2, 2, dr, 0.0, 0), 0.0);
  EXPECT_EQ(prbg_p(2, 0, 2, 2, 2, dr, 0.0, 0), 1.0);
  EXPECT_NEAR(prbg_p(2, 0, 1, 2, 2, dr, 0.0, 0), dr / (1 + dr), 1e-16);
  EXPECT_EQ(prbg_p(1, 0, 1, 1, 2, dr, 0.0, 0), 1.0);
  // Haploid.
  EXPECT_EQ(prbg_p(3, 0, 3, 0, 5, 0.0, 0.0, 0), 1.0);
  EXPECT_EQ(prbg_p(2, 0, 3, 0, 5, 0.0, 0.0, 0), 0.0);
}

TEST(ErrorModel, EffectiveOtherErrorRate) {
  EXPECT_EQ(errscale(7, 0.0), 0.0);
  // With four alleles the blend weight is exactly 0.75.
  for (double e : {0.01, 0.3}) EXPECT_DOUBLE_EQ(errscale(4, e), 0.25 * e + 0.75 * (1 - std::exp(-e)));
  // Two alleles: the weight sqrt(1.125) exceeds one and the same formula applies.
  const double b = std::sqrt(1.125);
  EXPECT_DOUBLE_EQ(errscale(2, 0.1), 0.1 * (1 - b) + b * (1 - std::exp(-0.1)));
}

}  // namespace
}  // namespace vorpel
