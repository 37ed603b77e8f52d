// Recount oracles: hand-worked configurations, and random ones checked against
// definitions that share nothing with the recounts (clusters as the connected
// components of the transitive closure of "shares a parent", pair counts from
// the sibship sizes).
#include "oracle/recount.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpel {
namespace {

using oracle::PairCounts;
using oracle::Parentage;

struct Case {
  std::string name;
  Parentage c;
  std::vector<int> clusters;
  PairCounts pairs;
  std::map<int, int> fullsib, paternal, maternal;
};

TEST(Recount, HandWorkedConfigurations) {
  const std::vector<Case> cases{
      // o1-o2 share father 1, o2-o3 mother 2; o4-o5 father 3; o6 alone.
      {"two sexes",
       {{1, 1, 2, 3, 3, 4}, {1, 2, 2, 3, 4, 5}, false},
       {1, 1, 1, 2, 2, 3},
       {0, 2, 1},
       {{1, 6}},
       {{1, 2}, {2, 2}},
       {{1, 4}, {2, 1}}},
      // Full sibs o1, o2, o4; o3 a maternal half sib; haploid sons o5, o6 of
      // mother 7 (no father) and o7 of mother 1.
      {"haploid sons",
       {{5, 5, 6, 5, 0, 0, 0}, {1, 1, 1, 1, 7, 7, 1}, false},
       {1, 1, 1, 1, 2, 2, 1},
       {3, 0, 8},
       {{1, 2}, {2, 1}, {3, 1}},
       {{1, 1}, {3, 1}},
       {{2, 1}, {5, 1}}},
      // One sex: individual 1 selfs (o1, o2), fathers o3 with 2 and mothers o4
      // with 3; 4 x 5 is another cluster; o6 is selfed by 6.
      {"one sex with selfing",
       {{1, 1, 1, 3, 4, 6}, {1, 1, 2, 1, 5, 6}, true},
       {1, 1, 1, 1, 2, 3},
       {1, 5, 0},
       {{1, 4}, {2, 1}},
       {{1, 5}, {4, 1}},
       {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(oracle::clusters(k.c), k.clusters);
    EXPECT_EQ(oracle::paircounts(k.c), k.pairs);
    EXPECT_EQ(oracle::sibshipsizes(k.c, 0), k.fullsib);
    EXPECT_EQ(oracle::sibshipsizes(k.c, 1), k.paternal);
    EXPECT_EQ(oracle::sibshipsizes(k.c, 2), k.maternal);
  }
}

// Random configurations of 40 offspring with few parents (so that clusters
// chain), checked against the transitive closure and the pair identities
//   full-sib pairs = sum over families of C(n, 2),
//   paternal half-sib pairs = sum over fathers of C(n, 2) - full-sib pairs.
TEST(Recount, RandomConfigurationsAgreeWithDefinitions) {
  unsigned state = 12345;
  auto next = [&](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  };
  for (int trial = 0; trial < 30; ++trial) {
    const int n = 40;
    Parentage c;
    for (int i = 0; i < n; ++i) {
      c.father.push_back(next(5) == 0 ? 0 : 1 + next(12));
      c.mother.push_back(1 + next(12));
    }
    // Transitive closure of "shares a parent".
    std::vector<std::vector<char>> linked(n, std::vector<char>(n, 0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        linked[i][j] = i == j || (c.father[i] > 0 && c.father[i] == c.father[j]) || c.mother[i] == c.mother[j];
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) linked[i][j] = linked[i][j] || (linked[i][k] && linked[k][j]);
    const auto cl = oracle::clusters(c);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ASSERT_EQ(cl[i] == cl[j], linked[i][j] != 0) << trial << ": " << i << ", " << j;

    auto pairs = [](const std::map<int, int>& sizes) {
      long long total = 0;
      for (const auto& [size, count] : sizes) total += static_cast<long long>(count) * size * (size - 1) / 2;
      return total;
    };
    // Full-sib families of offspring with a father.
    Parentage withfather;
    for (int i = 0; i < n; ++i)
      if (c.father[i] > 0) {
        withfather.father.push_back(c.father[i]);
        withfather.mother.push_back(c.mother[i]);
      }
    const long long full = pairs(oracle::sibshipsizes(withfather, 0));
    const PairCounts got = oracle::paircounts(c);
    EXPECT_EQ(got.fullsib, full);
    EXPECT_EQ(got.paternalhalfsib, pairs(oracle::sibshipsizes(c, 1)) - full);
    EXPECT_EQ(got.maternalhalfsib, pairs(oracle::sibshipsizes(c, 2)) - full);
  }
}

}  // namespace
}  // namespace vorpel
