// The equality tests of configurations against the definition (canonical
// partitions; a renaming search for one-sex species) on random pairs, and
// the cases worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "annealfixture.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "equalityoracle.hpp"

namespace vorpel {
namespace {

using testing::Sample;

// Two label sets of n members (offspring 1..n), columns chkidx1..chkidx2.
struct Pair {
  std::vector<int> a1, a2, b1, b2;
};

int compare(const Pair& p) {
  const auto& v = variables;
  const int n = static_cast<int>(p.a1.size());
  const bool two = v.chkidx1 != v.chkidx2;
  FArray<std::int32_t, 2> a, b;
  a.allocate(n, two ? 2 : 1);
  b.allocate(n, two ? 2 : 1);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    a(i, 1) = v.chkidx1 == 1 ? p.a1[k] : p.a2[k];
    b(i, 1) = v.chkidx1 == 1 ? p.b1[k] : p.b2[k];
    if (two) {
      a(i, 2) = p.a2[k];
      b(i, 2) = p.b2[k];
    }
  }
  std::vector<std::int32_t> members(static_cast<std::size_t>(n));
  std::iota(members.begin(), members.end(), 1);
  std::int32_t flag = -1;
  noneqtcluster(view(a), view(b), n, view(std::span<const std::int32_t>(members)), flag);
  EXPECT_TRUE(testing::scratchclear());
  return flag;
}

// The definition: fathers of diploid members and mothers of all members
// (only the columns compared) fall into the same classes; in a two-sex
// species without haploid fathers also with the roles exchanged; one sex:
// a renaming of the parents maps the pairs.
bool samebydefinition(const Pair& p, bool crossed) {
  const auto& v = variables;
  if (v.numsex == 1) {
    std::vector<std::pair<int, int>> a, b;
    for (std::size_t k = 0; k < p.a1.size(); ++k) {
      a.emplace_back(p.a1[k], p.a2[k]);
      b.emplace_back(p.b1[k], p.b2[k]);
    }
    return testing::samepairs(a, b);
  }
  std::vector<int> a1, b1;
  for (std::size_t k = 0; k < p.a1.size(); ++k)
    if (v.offploid(static_cast<int>(k) + 1) == 2) {
      a1.push_back(crossed ? p.a2[k] : p.a1[k]);
      b1.push_back(p.b1[k]);
    }
  const auto& a2 = crossed ? p.a1 : p.a2;
  const bool fathers = v.chkidx1 > 1 || testing::samepartition(a1, b1);
  const bool mothers = v.chkidx2 < 2 || testing::samepartition(a2, p.b2);
  return fathers && mothers;
}

// A random configuration of n members and a relabelled copy of it.
Pair randomcopy(std::mt19937& rng, int n, int labels) {
  const auto& v = variables;
  auto pick = [&](int k) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(k)); };
  Pair p;
  for (int i = 0; i < n; ++i) {
    p.a1.push_back(pick(labels));
    p.a2.push_back(v.numsex == 1 ? pick(labels) : pick(labels) + 20);
  }
  std::vector<int> perm(100);
  std::iota(perm.begin(), perm.end(), 1);
  std::shuffle(perm.begin(), perm.end(), rng);
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    p.b1.push_back(perm[static_cast<std::size_t>(p.a1[k] - 1)]);
    p.b2.push_back(perm[static_cast<std::size_t>(p.a2[k] - 1)]);
    // One sex: the two parents of an offspring in either order.
    if (v.numsex == 1 && rng() % 2 == 0) std::swap(p.b1.back(), p.b2.back());
  }
  return p;
}

struct Kind {
  std::string name;
  int numsex, haplodiploid, haploids, mono1, mono2;
};

TEST(NoneqtCluster, RandomPairsAgainstTheDefinition) {
  const std::vector<Kind> kinds{{"dioecious", 2, 0, 0, 0, 0},          {"haplodiploid", 2, 1, 3, 0, 0},
                                {"monoecious", 1, 0, 0, 0, 0},         {"monogamous fathers", 2, 0, 0, 1, 0},
                                {"monogamous mothers", 2, 1, 2, 0, 1}, {"all monogamous", 2, 0, 0, 1, 1}};
  std::mt19937 rng(2029);
  for (const Kind& k : kinds) {
    int differ = 0, crossed = 0;
    for (int rep = 0; rep < 150; ++rep) {
      SCOPED_TRACE(k.name + " " + std::to_string(rep));
      Sample s;
      s.n = 3 + static_cast<int>(rng() % 8);
      s.numsex = k.numsex;
      s.haplodiploid = k.haplodiploid;
      s.haploids = std::min(k.haploids, s.n - 1);
      s.monogamy1 = k.mono1;
      s.monogamy2 = k.mono2;
      testing::setsample(s);
      Pair p = randomcopy(rng, s.n, 1 + static_cast<int>(rng() % 4));
      ASSERT_TRUE(samebydefinition(p, false));
      EXPECT_EQ(compare(p), 0);
      // Exchanged fathers and mothers (two sexes, two columns).
      if (k.numsex == 2 && variables.chkidx1 != variables.chkidx2) {
        Pair x = p;
        std::swap(x.b1, x.b2);
        if (samebydefinition(x, true)) {
          ++crossed;
          if (k.haplodiploid == 0) {
            EXPECT_EQ(compare(x), 0);
          }
        }
      }
      // One offspring moved in one column to another family, old or new.
      const auto i = static_cast<std::size_t>(rng() % static_cast<unsigned>(s.n));
      auto& col = rng() % 2 == 0 || k.numsex == 1 ? p.b1 : p.b2;
      col[i] = rng() % 2 == 0 ? col[(i + 1) % col.size()] : 97;
      const bool cross = k.numsex == 2 && k.haplodiploid == 0 && variables.chkidx1 != variables.chkidx2;
      const bool same = samebydefinition(p, false) || (cross && [&] {
                          Pair x = p;
                          std::swap(x.b1, x.b2);
                          return samebydefinition(x, true);
                        }());
      if (!same) {
        ++differ;
        EXPECT_EQ(compare(p), 1);
      } else if (samebydefinition(p, false)) {
        EXPECT_EQ(compare(p), 0);
      }
    }
    EXPECT_GT(differ, 30) << k.name;
  }
}

TEST(NoneqtCluster, DocumentedCases) {
  Sample s;
  s.n = 3;
  testing::setsample(s);
  // Fathers and mothers exchanged: the same pedigree in a diploid species.
  const Pair crossed{{1, 1, 2}, {1, 2, 2}, {1, 2, 2}, {1, 1, 2}};
  EXPECT_EQ(compare(crossed), 0);
  variables.haplodiploid = 1;
  EXPECT_EQ(compare(crossed), 1);

  s.numsex = 1;
  testing::setsample(s);
  EXPECT_EQ(compare({{3}, {5}, {5}, {3}}), 0);
  // A selfed offspring counts its parent twice.
  EXPECT_EQ(compare({{4, 4, 1}, {4, 6, 2}, {7, 7, 5}, {7, 8, 6}}), 0);
  EXPECT_EQ(compare({{4, 4, 1}, {4, 6, 2}, {7, 7, 5}, {8, 9, 6}}), 1);

  // Only haploid members: their maternal pairs alone decide.
  s.numsex = 2;
  s.haplodiploid = 1;
  s.haploids = 3;
  testing::setsample(s);
  EXPECT_EQ(compare({{1, 2, 3}, {1, 1, 2}, {9, 9, 9}, {4, 4, 5}}), 0);
  EXPECT_EQ(compare({{1, 2, 3}, {1, 1, 2}, {9, 9, 9}, {4, 5, 5}}), 1);
}

TEST(NoneqtSelfingAndDiffInferPrnt, PairsOfColumns) {
  Sample s;
  s.n = 3;
  testing::setsample(s);
  auto make = [](std::vector<std::array<int, 2>> rows) {
    FArray<std::int32_t, 2> t;
    t.allocate(static_cast<std::int64_t>(rows.size()), 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      t(static_cast<int>(i) + 1, 1) = rows[i][0];
      t(static_cast<int>(i) + 1, 2) = rows[i][1];
    }
    return t;
  };
  std::int32_t flag = -1;
  auto a = make({{1, 1}, {2, 3}, {0, 4}});
  auto b = make({{5, 5}, {3, 2}, {4, 0}});
  noneqtselfing(view(a), view(b), 3, flag);
  EXPECT_EQ(flag, 0);
  diffinferprnt(view(a), view(b), 3, flag);
  EXPECT_EQ(flag, 1);  // (1, 1) against (5, 5)
  auto c = make({{1, 1}, {3, 2}, {4, 0}});
  diffinferprnt(view(a), view(c), 3, flag);
  EXPECT_EQ(flag, 0);
  auto d = make({{1, 1}, {3, 2}, {0, 0}});
  diffinferprnt(view(a), view(d), 3, flag);
  EXPECT_EQ(flag, 1);  // (0, 4) equals only a pair of 4 and 0
  auto e = make({{1, 2}, {2, 3}, {0, 4}});
  noneqtselfing(view(a), view(e), 3, flag);
  EXPECT_EQ(flag, 1);
}

// The current and the best configuration set up equal, one cluster slot each
// cluster (slots of one member each), then changed one way at a time.
class EqualConfigTest : public ::testing::Test {
 protected:
  void setup(int numsex, int candidates) {
    Sample s;
    s.n = 4;
    s.numsex = numsex;
    s.cand1 = s.cand2 = candidates;
    testing::setsample(s);
    auto& v = variables;
    // Full sibs 1 and 2, then two lone offspring; one sex: parents 1..6, no selfing.
    const int shift = numsex == 1 ? 3 : 0;
    const int f[4] = {1, 1, 2, 3}, m[4] = {1 + shift, 1 + shift, 2 + shift, 3 + shift}, c[4] = {1, 1, 2, 3};
    for (int i = 1; i <= 4; ++i) {
      v.crindivloc(i, 1) = f[i - 1];
      v.crindivloc(i, 2) = m[i - 1];
      v.crindivloc(i, 3) = c[i - 1];
      v.btindivloc(i, 1) = f[i - 1] + 10;
      v.btindivloc(i, 2) = m[i - 1] + 10;
      v.btindivloc(i, 3) = c[i - 1];
      v.inferparent(i, 1) = v.btinferparent(i, 1) = candidates > 0 ? i % 2 : 0;
    }
    v.crnumfamily(1) = v.btnumfamily(1) = 3 + shift;
    v.crnumfamily(2) = v.btnumfamily(2) = 3 + shift;
    v.crnumfamily(3) = v.btnumfamily(3) = 3;
    v.indivcluster.allocate(4);
    const std::vector<std::vector<std::int16_t>> slots{{1, 2}, {3}, {4}};
    for (int k = 1; k <= 3; ++k) {
      const auto& list = slots[static_cast<std::size_t>(k - 1)];
      v.indivcluster(k).allocate(static_cast<std::int64_t>(list.size()));
      std::copy(list.begin(), list.end(), v.indivcluster(k).data());
    }
    v.btloglikelihood = -100.0;
  }
  int test() {
    std::int32_t flag = -1;
    equalconfigtest(flag);
    EXPECT_TRUE(testing::scratchclear());
    return flag;
  }
};

TEST_F(EqualConfigTest, LogLikelihoodMargin) {
  setup(2, 0);
  auto& v = variables;
  v.crloglikelihood = v.btloglikelihood + 0.1;
  EXPECT_EQ(test(), 1);
  v.crloglikelihood = v.btloglikelihood + 0.1000001;
  EXPECT_EQ(test(), 0);
}

TEST_F(EqualConfigTest, EachDifferenceCounts) {
  setup(2, 3);
  auto& v = variables;
  v.crloglikelihood = v.btloglikelihood;
  EXPECT_EQ(test(), 1);
  v.inferparent(2, 1) = 3;
  EXPECT_EQ(test(), 0);
  setup(2, 3);
  v.crloglikelihood = v.btloglikelihood;
  v.crindivloc(2, 2) = 4;  // offspring 2 a half sib of 1 instead of a full sib
  v.crnumfamily(2) = 4;
  v.btnumfamily(2) = 4;
  EXPECT_EQ(test(), 0);
  setup(2, 3);
  v.crloglikelihood = v.btloglikelihood;
  v.btindivloc(2, 3) = 2;  // the best configuration has 2 apart from 1, in the cluster of 3
  EXPECT_EQ(test(), 0);
}

TEST_F(EqualConfigTest, MonoeciousCandidatesComparedFromTwoOn) {
  setup(1, 1);
  auto& v = variables;
  v.crloglikelihood = v.btloglikelihood;
  v.inferparent(1, 1) = 0;
  v.inferparent(1, 2) = 1;  // one candidate: not compared
  EXPECT_EQ(test(), 1);
  setup(1, 2);
  v.crloglikelihood = v.btloglikelihood;
  std::swap(v.inferparent(1, 1), v.inferparent(1, 2));  // the same unordered pair
  EXPECT_EQ(test(), 1);
  v.inferparent(1, 2) = 2;
  EXPECT_EQ(test(), 0);
  // Selfing must agree.
  setup(1, 0);
  v.crloglikelihood = v.btloglikelihood;
  v.crindivloc(3, 2) = 2;
  EXPECT_EQ(test(), 0);
}

}  // namespace
}  // namespace vorpel
