// The initial families from the known relationships, for small projects
// whose expected columns follow from the definitions: offspring of one known
// sibship or known parent share a family, a monogamous parent binds its
// offspring's other parents, a haploid son joins a maternal sib's paternal
// family, and a candidate known in both roles of a monoecious species has one
// family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "annealfixture.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/knownrelations.hpp"

namespace vorpel {
namespace {

struct Case {
  std::string name;
  testing::Sample sample;
  std::vector<int> patsib, matsib;            // known sibship labels (empty: none)
  std::vector<int> knownfather, knownmother;  // known candidate (0 none; empty: none)
  std::vector<int> col1, col2;                // expected family columns
  int nfam1 = 0, nfam2 = 0;                   // expected crnumfamily(1..2)
  std::vector<int> infer1, infer2;            // expected inferparent (empty: all 0)
};

testing::Sample sample(int n, int numsex, int cand, int mono1, int mono2, int haploids = 0) {
  testing::Sample s;
  s.n = n;
  s.numsex = numsex;
  s.cand1 = s.cand2 = cand;
  s.monogamy1 = mono1;
  s.monogamy2 = mono2;
  s.haploids = haploids;
  s.haplodiploid = haploids > 0 ? 1 : 0;
  return s;
}

class FirstConfig : public ::testing::TestWithParam<Case> {};

TEST_P(FirstConfig, FamiliesFollowTheKnownRelations) {
  const Case& c = GetParam();
  testing::setsample(c.sample);
  auto& v = variables;
  const int n = c.sample.n;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (!c.patsib.empty()) v.knownsibship(i, 1) = c.patsib[k];
    if (!c.matsib.empty()) v.knownsibship(i, 2) = c.matsib[k];
    if (!c.knownfather.empty() && c.knownfather[k] > 0) v.indivparent(i, 1) = c.knownfather[k];
    if (!c.knownmother.empty() && c.knownmother[k] > 0) v.indivparent(i, 2) = c.knownmother[k];
  }
  setknownrelations();
  FArray<std::int32_t, 1> numassign = farray_of<std::int32_t, 1>(4);
  firstconfig(numassign);
  std::vector<int> col1, col2, infer1, infer2;
  for (int i = 1; i <= n; ++i) {
    col1.push_back(v.crindivloc(i, 1));
    col2.push_back(v.crindivloc(i, 2));
    infer1.push_back(v.inferparent(i, 1));
    infer2.push_back(v.inferparent(i, 2));
  }
  EXPECT_EQ(col1, c.col1);
  EXPECT_EQ(col2, c.col2);
  EXPECT_EQ(v.crnumfamily(1), c.nfam1);
  EXPECT_EQ(v.crnumfamily(2), c.nfam2);
  const std::vector<int> zero(static_cast<std::size_t>(n), 0);
  EXPECT_EQ(infer1, c.infer1.empty() ? zero : c.infer1);
  EXPECT_EQ(infer2, c.infer2.empty() ? zero : c.infer2);
  // numassign counts the handed-over parents.
  int assigned = 0;
  for (int x : infer1) assigned += x > 0 ? 1 : 0;
  EXPECT_EQ(numassign(3), assigned);
  EXPECT_TRUE(testing::scratchclear());
}

INSTANTIATE_TEST_SUITE_P(
    Projects, FirstConfig,
    ::testing::Values(
        // No relations: everyone alone in both sexes.
        Case{"NoRelationsDioecious", sample(4, 2, 0, 0, 0), {}, {}, {}, {}, {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 4, {}, {}},
        Case{"NoRelationsMonoecious", sample(3, 1, 0, 0, 0), {}, {}, {}, {}, {1, 2, 3}, {4, 5, 6}, 6, 6, {}, {}},
        // A known maternal sibship {1, 2, 4} whose mother is monogamous: one father too.
        Case{"MaternalSibshipMonogamousMother",
             sample(5, 2, 0, 0, 1),
             {},
             {7, 7, 0, 7, 0},
             {},
             {},
             {1, 1, 2, 1, 3},
             {1, 1, 2, 1, 3},
             3,
             3,
             {},
             {}},
        // Paternal sibships {1, 2} and {3, 4} meet in the monogamous mother of 2 and 3.
        Case{"SibshipsJoinedThroughAMonogamousMother",
             sample(5, 2, 0, 0, 1),
             {5, 5, 6, 6, 0},
             {0, 9, 9, 0, 0},
             {},
             {},
             {1, 1, 1, 1, 2},
             {1, 2, 2, 3, 4},
             2,
             4,
             {},
             {}},
        // Known father 2 of offspring 1, whose monogamous mother also bore 2:
        // offspring 2 shares the father and is handed the candidate.
        Case{"KnownFatherHandedToTheFamily",
             sample(3, 2, 3, 0, 1),
             {},
             {4, 4, 0},
             {2, 0, 0},
             {},
             {1, 1, 2},
             {1, 1, 2},
             2,
             2,
             {0, 2, 0},
             {}},
        // A haploid son (offspring 1) and his diploid maternal sib 2 with a
        // known father: the son takes the sib's paternal family, never the father.
        Case{"HaploidSonJoinsHisSibsFather",
             sample(4, 2, 2, 0, 0, 1),
             {},
             {3, 3, 0, 0},
             {0, 1, 0, 0},
             {},
             {1, 1, 2, 3},
             {1, 1, 2, 3},
             3,
             3,
             {},
             {}},
        // Monoecious: candidate 1 fathers offspring 1 and mothers offspring 3;
        // its two families are one.
        Case{"MonoeciousParentInBothRoles",
             sample(4, 1, 2, 0, 0),
             {},
             {},
             {1, 0, 0, 0},
             {0, 0, 1, 0},
             {1, 2, 3, 4},
             {5, 6, 1, 7},
             7,
             7,
             {},
             {}},
        // The same with monogamous mothers: offspring 3's father becomes the
        // candidate's family (so it is handed the candidate as father), and
        // the largest number fills the gap.
        Case{"MonoeciousParentInBothRolesMonogamous",
             sample(4, 1, 2, 0, 1),
             {},
             {},
             {1, 0, 0, 0},
             {0, 0, 1, 0},
             {1, 2, 1, 4},
             {5, 6, 1, 3},
             6,
             6,
             {0, 0, 1, 0},
             {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace vorpel
