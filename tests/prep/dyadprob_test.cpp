// Pair genotype probabilities checked against a direct enumeration of the
// identity states: each state is a set of partitions of the four allele
// copies (x1, x2, y1, y2) into classes identical by descent; every class draws
// its allele independently from the frequencies.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "control/shared_data/dyadprbvariables.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {
namespace {

struct Partition {
  double weight;
  std::vector<int> cls;  // class of each allele copy
};

// The partitions of each of Jacquard's states (diploid X and Y).
std::vector<Partition> statepartitions(int s) {
  switch (s) {
    case 1: return {{1.0, {0, 0, 0, 0}}};
    case 2: return {{1.0, {0, 0, 1, 1}}};
    case 3: return {{0.5, {0, 0, 0, 1}}, {0.5, {0, 0, 1, 0}}};
    case 4: return {{1.0, {0, 0, 1, 2}}};
    case 5: return {{0.5, {0, 1, 0, 0}}, {0.5, {1, 0, 0, 0}}};
    case 6: return {{1.0, {0, 1, 2, 2}}};
    case 7: return {{0.5, {0, 1, 0, 1}}, {0.5, {0, 1, 1, 0}}};
    case 8:
      return {{0.25, {0, 1, 0, 2}}, {0.25, {0, 1, 2, 0}}, {0.25, {0, 1, 1, 2}}, {0.25, {0, 1, 2, 1}}};
    default: return {{1.0, {0, 1, 2, 3}}};
  }
}

// A haploid Y has one copy y: identical to both of X's (1), to neither with X
// inbred (2), to one of X's (8), to none (9).
std::vector<Partition> haploidpartitions(int s) {
  switch (s) {
    case 1: return {{1.0, {0, 0, 0}}};
    case 2: return {{1.0, {0, 0, 1}}};
    case 8: return {{0.5, {0, 1, 0}}, {0.5, {0, 1, 1}}};
    case 9: return {{1.0, {0, 1, 2}}};
    default: return {};
  }
}

using Gt = std::pair<int, int>;  // unordered genotype, smaller allele first
Gt unordered(int a, int b) { return a <= b ? Gt{a, b} : Gt{b, a}; }

// P(unordered X, unordered Y) (Y = (y, 0) when haploid) by enumerating the
// alleles of every identity class of every partition.
std::map<std::pair<Gt, Gt>, double> enumerate(const std::vector<Partition>& parts, const std::vector<double>& p) {
  std::map<std::pair<Gt, Gt>, double> out;
  const int k = static_cast<int>(p.size());
  for (const auto& part : parts) {
    int nclass = 0;
    for (int c : part.cls) nclass = std::max(nclass, c + 1);
    std::vector<int> allele(static_cast<std::size_t>(nclass), 0);
    int combos = 1;
    for (int c = 0; c < nclass; ++c) combos *= k;
    for (int code = 0; code < combos; ++code) {
      double prob = part.weight;
      int rest = code;
      for (int c = 0; c < nclass; ++c) {
        allele[c] = rest % k + 1;
        rest /= k;
        prob *= p[allele[c] - 1];
      }
      const auto& cl = part.cls;
      const Gt x = unordered(allele[cl[0]], allele[cl[1]]);
      const Gt y = cl.size() == 4 ? unordered(allele[cl[2]], allele[cl[3]]) : Gt{allele[cl[2]], 0};
      out[{x, y}] += prob;
    }
  }
  return out;
}

void setfrequencies(const std::vector<double>& p) {
  dyadprbvariables = DyadPrbVariables{};
  for (std::size_t i = 0; i < p.size(); ++i) dyadprbvariables.afr(static_cast<int>(i + 1)) = p[i];
}

std::vector<Gt> allgenotypes(int k) {
  std::vector<Gt> g;
  for (int a = 1; a <= k; ++a)
    for (int b = a; b <= k; ++b) g.push_back({a, b});
  return g;
}

IdentityCoef basis(int s) {
  IdentityCoef d;
  d(s) = 1.0;
  return d;
}

TEST(PairGenotypeProb, EveryIdentityStateMatchesEnumeration) {
  const std::vector<double> p{0.1, 0.2, 0.3, 0.4};
  setfrequencies(p);
  for (int s = 1; s <= 9; ++s) {
    auto expected = enumerate(statepartitions(s), p);
    double total = 0.0;
    for (const Gt& x : allgenotypes(4)) {
      for (const Gt& y : allgenotypes(4)) {
        // Both allele orders of a heterozygote describe the same genotype.
        const double got = prbgdyad(x.second, x.first, y.first, y.second, basis(s));
        const double want = expected[{x, y}];
        EXPECT_NEAR(got, want, 1e-15) << "state " << s << " X " << x.first << "/" << x.second
                                                  << " Y " << y.first << "/" << y.second;
        total += got;
      }
    }
    EXPECT_NEAR(total, 1.0, 1e-14) << "state " << s;
  }
}

TEST(PairGenotypeProb, HaploidSecondMemberMatchesEnumeration) {
  const std::vector<double> p{0.15, 0.25, 0.6};
  setfrequencies(p);
  for (int s : {1, 2, 8, 9}) {
    auto expected = enumerate(haploidpartitions(s), p);
    double total = 0.0;
    for (const Gt& x : allgenotypes(3)) {
      for (int y = 1; y <= 3; ++y) {
        const double got = prbgdyad(x.first, x.second, y, 0, basis(s));
        EXPECT_NEAR(got, (expected[{x, Gt{y, 0}}]), 1e-15) << "state " << s;
        total += got;
      }
    }
    EXPECT_NEAR(total, 1.0, 1e-14) << "state " << s;
  }
}

TEST(PairGenotypeProb, FullSibsAtTwoAlleles) {
  // Full sibs: a quarter identical in both alleles, a half in one, a quarter in none.
  setfrequencies({0.7, 0.3});
  IdentityCoef fs;
  fs(7) = 0.25;
  fs(8) = 0.5;
  fs(9) = 0.25;
  EXPECT_NEAR(prbgdyad(1, 1, 1, 1, fs), 0.354025, 1e-15);
  EXPECT_NEAR(prbgdyad(1, 1, 1, 2, fs), 0.12495, 1e-15);
  EXPECT_NEAR(prbgdyad(1, 2, 1, 2, fs), 0.2541, 1e-15);
  EXPECT_NEAR(prbgdyad(1, 1, 2, 2, fs), 0.011025, 1e-15);
}

}  // namespace
}  // namespace vorpel
