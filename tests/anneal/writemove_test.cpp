// The numbering of a configuration after an accepted offspring move, on
// small hand-worked moves: new parents, splits, vacated fathers, mothers and
// clusters, the highest monoecious parent taking a vacated number, the one
// numbering of two monogamous sexes.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "anneal/scorework.hpp"

namespace vorpel {
namespace {

using Triple = std::array<int, 3>;  // father, mother, cluster

struct NumberingCase {
  const char* name;
  int numsex;
  bool onenumbering;
  std::vector<Triple> before;                    // offspring 1..n
  std::array<int, 3> count;                      // fathers, mothers, highest cluster number given to a row
  std::vector<std::array<int, 4>> rows2, rows1;  // father, mother, cluster, offspring
  std::vector<std::size_t> moved;
  std::vector<Triple> after;
  std::array<int, 3> countafter;
  std::vector<int> clustermap;  // 0..count(3)
};

class Numbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(Numbering, MatchesTheHandWorkedMove) {
  const auto& c = GetParam();
  MoveNumbering m;
  m.numsex = c.numsex;
  m.onenumbering = c.onenumbering;
  for (auto& col : m.col) col.assign(c.before.size() + 1, 0);
  for (std::size_t i = 0; i < c.before.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k) m.col[k][i + 1] = c.before[i][k];
  m.count = c.count;
  for (const auto& r : c.rows2) m.rows2.push_back({r[0], r[1], r[2], r[3]});
  for (const auto& r : c.rows1) m.rows1.push_back({r[0], r[1], r[2], r[3]});
  m.moved = c.moved;
  std::vector<std::int32_t> map;
  ASSERT_TRUE(renumbermove(m, map));
  for (std::size_t i = 0; i < c.after.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_EQ(m.col[k][i + 1], c.after[i][k]) << "offspring " << i + 1 << " column " << k + 1;
  EXPECT_EQ(m.count, c.countafter);
  EXPECT_EQ(map, c.clustermap);
}

const NumberingCase kNumbering[] = {
    // The only member of cluster 2 joins the family of cluster 3: father,
    // mother and cluster 2 are vacated and the numbers above move down.
    {"lonemoverjoinsanothercluster",
     2,
     false,
     {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {3, 3, 3}},
     {3, 3, 3},
     {{3, 3, 3, 2}, {3, 3, 3, 3}, {3, 3, 3, 4}},
     {},
     {0},
     {{1, 1, 1}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
     {2, 2, 2},
     {0, 1, 0, 2}},
    // Two offspring of father 1 join cluster 2; the half-sibs they leave
    // behind fall apart: the second part takes the number after the count.
    {"splitbehind",
     2,
     false,
     {{1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {3, 1, 1}, {4, 3, 2}},
     {4, 3, 3},
     {{4, 3, 2, 1}, {4, 3, 2, 2}, {4, 3, 2, 5}},
     {{2, 2, 1, 3}, {3, 1, 3, 4}},
     {0, 1},
     {{3, 3, 2}, {3, 3, 2}, {1, 2, 1}, {2, 1, 3}, {3, 3, 2}},
     {3, 3, 3},
     {0, 1, 2, 3}},
    // A new family in a new cluster: the proposal's parent numbers become the
    // next numbers after the counts.
    {"newfamily",
     2,
     false,
     {{1, 1, 1}, {1, 1, 1}},
     {1, 1, 2},
     {{7, 9, 2, 2}},
     {{1, 1, 1, 1}},
     {0},
     {{1, 1, 1}, {2, 2, 2}},
     {2, 2, 2},
     {0, 1, 2}},
    // Monoecious: the mover leaves parents 1 and 2; the parents of the highest
    // numbers take the vacated ones, the selfed parent 3 keeps its number.
    {"monoecioushighesttakesvacated",
     1,
     false,
     {{1, 2, 1}, {3, 3, 2}, {4, 5, 3}, {4, 5, 3}},
     {5, 5, 3},
     {{4, 5, 3, 1}, {4, 5, 3, 3}, {4, 5, 3, 4}},
     {},
     {0},
     {{2, 1, 2}, {3, 3, 1}, {2, 1, 2}, {2, 1, 2}},
     {3, 3, 2},
     {0, 0, 1, 2}},
    // Monoecious new parents are numbered in the order met, father column
    // first; the vacated mother number then goes to the highest parent.
    {"monoeciousnewparentsinordermet",
     1,
     false,
     {{1, 1, 1}, {1, 2, 1}},
     {2, 2, 2},
     {{4, 3, 2, 2}},
     {{1, 1, 1, 1}},
     {0},
     {{1, 1, 1}, {3, 2, 2}},
     {3, 3, 2},
     {0, 1, 2}},
    // Both sexes monogamous: father, mother and cluster are one numbering.
    {"onenumbering",
     2,
     true,
     {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
     {3, 3, 3},
     {{3, 3, 3, 1}, {3, 3, 3, 3}},
     {},
     {0},
     {{2, 2, 2}, {1, 1, 1}, {2, 2, 2}},
     {2, 2, 2},
     {0, 0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Moves, Numbering, ::testing::ValuesIn(kNumbering),
                         [](const auto& p) { return std::string(p.param.name); });

// A monoecious numbering that does not start at 1 (here the parents 2 and 3
// of a move that lists no mover, so nothing closes the gap) is refused.
TEST(NumberingCheck, MonoeciousNumberingWithoutParentOneIsRefused) {
  MoveNumbering m;
  m.numsex = 1;
  m.col = {std::vector<std::int32_t>{0, 2, 2}, {0, 3, 3}, {0, 1, 1}};
  m.count = {3, 3, 1};
  m.rows2 = {{2, 3, 1, 1}, {2, 3, 1, 2}};
  std::vector<std::int32_t> map;
  EXPECT_FALSE(renumbermove(m, map));
}

}  // namespace
}  // namespace vorpel
