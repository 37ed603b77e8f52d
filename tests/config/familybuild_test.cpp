// Family structure builders against a direct recount of the listed rows:
// structure rows (all rows, or the union-find component of the start
// father), parents and families by first appearance, members in row order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/structureloader.hpp"
#include "tests/oracle/recount.hpp"

namespace vorpel::testing {
namespace {

// Local numbers of fathers, mothers and families start at 1 while the vectors start at 0, so
// family f sits at members[f - 1] and parents[f - 1].
struct Structure {
  int nf = 0, nm = 0, count = 0, largest = 0;
  std::vector<std::vector<int>> members;    // per family, in row order
  std::vector<std::array<int, 2>> parents;  // local father and mother per family
  // Largest number of families of one father and of one mother; families are distinct parent
  // pairs, so this is the largest number of mates.
  std::array<int, 2> mates{0, 0};
  std::vector<int> jdx1, jdx2;  // one sex: the other role of each father, of each mother
  // Leads from an offspring number to its local father, mother and family; offspring outside the
  // structure have no entry.
  std::map<int, std::array<int, 3>> ids;
};

// The rows (father, mother, offspring) listed in order; start 0 = all rows.
Structure recountrows(const std::vector<std::array<int, 3>>& rows, int start) {
  const auto& v = variables;
  const bool onesex = v.numsex == 1;
  std::vector<int> in(rows.size(), 1);
  if (v.allmonogamy == 1 && v.numsex == 2) {
    // Here start 0 does not take every row: the father of the first row stands in for it. With
    // monogamous parents the rows of one father are his whole component, so no union-find is
    // needed.
    const int g0 = start > 0 ? start : rows.front()[0];
    for (std::size_t i = 0; i < rows.size(); ++i) in[i] = rows[i][0] == g0;
  } else if (start > 0) {
    oracle::Parentage p;
    p.onesex = onesex;
    for (const auto& r : rows) {
      p.father.push_back(r[0]);
      p.mother.push_back(r[1]);
    }
    const std::vector<int> comp = oracle::clusters(p);
    // comp runs parallel to rows. The search stops at the first row whose father is start and
    // relies on nonzero component labels; start is looked up in the father column only, also for
    // one sex.
    int want = 0;
    for (std::size_t i = 0; i < rows.size() && want == 0; ++i)
      if (rows[i][0] == start) want = comp[i];
    for (std::size_t i = 0; i < rows.size(); ++i) in[i] = comp[i] == want;
  }
  Structure s;
  std::map<int, int> lf, lm;
  std::map<std::pair<int, int>, int> fam;
  std::vector<int> fatherof;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!in[i]) continue;
    const auto [g, h, x] = rows[i];
    // The number size + 1 takes effect only for a new label, because a map insert leaves an
    // existing entry alone. Rows (5, 9, 1), (5, 8, 2), (5, 9, 3) make father 5 local 1, mothers 9
    // and 8 local 1 and 2, and the families {1, 3} and {2}.
    if (lf.insert({g, static_cast<int>(lf.size()) + 1}).second) fatherof.push_back(g);
    lm.insert({h, static_cast<int>(lm.size()) + 1});
    const auto [it, isnew] = fam.insert({{lf[g], lm[h]}, static_cast<int>(fam.size()) + 1});
    if (isnew) {
      s.members.emplace_back();
      s.parents.push_back({lf[g], lm[h]});
    }
    s.members[static_cast<std::size_t>(it->second) - 1].push_back(x);
    s.ids[x] = {lf[g], lm[h], it->second};
    ++s.count;
  }
  s.nf = static_cast<int>(lf.size());
  s.nm = static_cast<int>(lm.size());
  std::vector<int> mf(static_cast<std::size_t>(s.nf) + 1, 0), mm(static_cast<std::size_t>(s.nm) + 1, 0);
  for (std::size_t f = 0; f < s.members.size(); ++f) {
    s.largest = std::max(s.largest, static_cast<int>(s.members[f].size()));
    // Each family adds one to the count of its father and of its mother: families (1, 1) and (1,
    // 2) give mates 2 for the fathers and 1 for the mothers.
    s.mates[0] = std::max(s.mates[0], ++mf[static_cast<std::size_t>(s.parents[f][0])]);
    s.mates[1] = std::max(s.mates[1], ++mm[static_cast<std::size_t>(s.parents[f][1])]);
  }
  if (onesex) {
    s.jdx1.assign(static_cast<std::size_t>(s.nf), 0);
    s.jdx2.assign(static_cast<std::size_t>(s.nm), 0);
    for (int f = 1; f <= s.nf; ++f) {
      // Looks for the same individual among the mothers by its global number. Parents (4, 5) and
      // (6, 4) make individual 4 father 1 and mother 2, so jdx1[0] = 2 and jdx2[1] = 1, while the
      // entries of 5 and 6 stay 0.
      const auto it = lm.find(fatherof[static_cast<std::size_t>(f) - 1]);
      if (it == lm.end()) continue;
      s.jdx1[static_cast<std::size_t>(f) - 1] = it->second;
      s.jdx2[static_cast<std::size_t>(it->second) - 1] = f;
    }
  }
  return s;
}

std::vector<int> viewlist(const FView<std::int16_t>& w, int len) {
  std::vector<int> out;
  for (int e = 1; e <= len; ++e) out.push_back(w(e));
  return out;
}

// Lists the rows of indivloc1 named in indivordertgt(1)(1..n) and points the builder at them.
std::vector<std::array<int, 3>> listrows(int n) {
  auto& v = variables;
  auto& a = annealvariables;
  std::vector<std::array<int, 3>> rows;
  for (int i = 1; i <= n; ++i) {
    // i is the place in the list and r the row of indivloc1, and the two differ after a shuffle.
    // Column 3, the cluster, is left out because the recount finds components by itself.
    const int r = v.indivordertgt(1)(i);
    rows.push_back({a.indivloc1(r, 1), a.indivloc1(r, 2), a.indivloc1(r, 4)});
  }
  // The selection is the first n entries of the order array, so the caller has to fill that prefix
  // before the call.
  v.indivorder = view(v.indivordertgt(1), 1, n);
  return rows;
}

class Builders : public ::testing::TestWithParam<DataKind> {};

TEST_P(Builders, FamilybuildEqualsARecountOfTheRows) {
  const DataKind kind = GetParam();
  auto& v = variables;
  auto& a = annealvariables;
  TestRng rng(3 + static_cast<int>(kind));
  const int n = 80;
  setuprun(kind, n);
  loadconfiguration(randompedigree(kind, n, rng));
  for (int t = 0; t < 200; ++t) {
    // A random selection of rows in random order, with shuffled row numbers.
    copyconfiguration();
    for (int i = 1; i <= n; ++i) v.indivordertgt(1)(i) = i;
    // A shuffle from the top down: entry i is swapped with one drawn from 1..i. The order stays a
    // permutation, so a prefix of any length lists distinct rows.
    for (int i = n; i > 1; --i) std::swap(v.indivordertgt(1)(i), v.indivordertgt(1)(rng.uniform(1, i)));
    const int len = rng.uniform(1, n);
    const auto rows = listrows(len);
    // A nonzero start is the father of a listed row, so the expected structure has at least one
    // member.
    const int start = rng.chance(0.3) ? 0 : rows[static_cast<std::size_t>(rng.uniform(0, len - 1))][0];
    const Structure want = recountrows(rows, start);
    const std::string where = std::string(kindname(kind)) + " case " + std::to_string(t);

    std::int32_t count = 0, largest = 0;
    familybuild(view(annealvariables.indivloc1), start, len, 1, count, largest, 1, 0, 0, 0);
    ASSERT_EQ(count, want.count) << where;
    ASSERT_EQ(largest, want.largest) << where;
    ASSERT_EQ(v.nparent(1), want.nf) << where;
    ASSERT_EQ(v.nparent(2), want.nm) << where;
    ASSERT_EQ(v.numberfsfamily, static_cast<int>(want.members.size())) << where;
    ASSERT_EQ(a.maxnumpartner(1), want.mates[0]) << where;
    ASSERT_EQ(a.maxnumpartner(2), want.mates[1]) << where;
    for (std::size_t f = 0; f < want.members.size(); ++f) {
      const auto& mem = want.members[f];
      const int len1 = static_cast<int>(mem.size());
      ASSERT_EQ(viewlist(a.familymember(static_cast<int>(f) + 1), len1), mem) << where;
      const int i1 = want.parents[f][0], j1 = want.parents[f][1];
      ASSERT_EQ(v.nchild(i1, j1), len1) << where;
      ASSERT_EQ(viewlist(v.familystructure(i1, j1), len1), mem) << where;
    }
    int total = 0;
    // The cells of the expected families have been compared already, so an equal total shows that
    // the other cells of the father by mother table add up to zero.
    for (int i = 1; i <= v.nparent(1); ++i)
      for (int j = 1; j <= v.nparent(2); ++j) total += v.nchild(i, j);
    ASSERT_EQ(total, want.count) << where;
    if (v.numsex == 1) {
      for (int f = 1; f <= want.nf; ++f)
        ASSERT_EQ(v.parentjdx(f, 1), want.jdx1[static_cast<std::size_t>(f) - 1]) << where;
      for (int m = 1; m <= want.nm; ++m)
        ASSERT_EQ(v.parentjdx(m, 2), want.jdx2[static_cast<std::size_t>(m) - 1]) << where;
    }

    // Local ids with build 0 (a single family always gets (1, 1, 1)).
    for (int i = 1; i <= n; ++i)
      for (int col = 1; col <= 3; ++col) a.indivclusterid(i, col) = -7;
    // The ids were just set to -7, which no local number can equal since those start at 1, so an
    // id left alone is told apart from a written one.
    const int recordids = rng.uniform(0, 1);
    familybuild(view(annealvariables.indivloc1), start, len, 1, count, largest, 0, recordids, 0, 0);
    const bool single = want.nf == 1 && want.nm == 1;
    for (const auto& [x, id] : want.ids)
      for (int col = 1; col <= 3; ++col)
        ASSERT_EQ(a.indivclusterid(x, col), single      ? 1
                                            : recordids ? id[static_cast<std::size_t>(col) - 1]
                                                        : -7)
            << where;
  }
}

TEST_P(Builders, HalfSibFamiliesEqualARecount) {
  const DataKind kind = GetParam();
  if (kind == DataKind::monoecious) GTEST_SKIP() << "two sexes only";
  auto& v = variables;
  auto& a = annealvariables;
  TestRng rng(31 + static_cast<int>(kind));
  const int n = 60;
  setuprun(kind, n);
  loadconfiguration(randompedigree(kind, n, rng));
  copyconfiguration();
  // Rows are listed by descending offspring number, so the members of each family are expected in
  // descending order and parents are numbered from the highest offspring down.
  for (int i = 1; i <= n; ++i) v.indivordertgt(1)(i) = n + 1 - i;
  const auto rows = listrows(n);
  for (int t = 0; t < 40; ++t) {
    const int sex = rng.uniform(1, 2);
    const int parent = v.crindivloc(rng.uniform(1, n), sex);
    std::vector<int> order;
    std::map<int, std::vector<int>> byother;
    for (const auto& r : rows)
      if (r[static_cast<std::size_t>(sex) - 1] == parent) {
        // Index of the other parent in a row: 2 - 1 = 1, the mother, for sex 1, and 2 - 2 = 0, the
        // father, for sex 2.
        const int b = r[static_cast<std::size_t>(2 - sex)];
        // Keeps the order of first appearance, which the map loses because it sorts by label.
        if (!byother.count(b)) order.push_back(b);
        byother[b].push_back(r[2]);
      }
    std::int32_t count = 0, largest = 0;
    familybuild1(view(annealvariables.indivloc1), count, sex, largest, 1, 0, n, parent);
    ASSERT_EQ(v.nparent(sex), 1);
    ASSERT_EQ(v.nparent(3 - sex), static_cast<int>(order.size()));
    ASSERT_EQ(a.maxnumpartner(sex), static_cast<int>(order.size()));
    ASSERT_EQ(a.maxnumpartner(3 - sex), 1);
    int total = 0, most = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const auto& mem = byother[order[k]];
      const int f = static_cast<int>(k) + 1, len = static_cast<int>(mem.size());
      total += len;
      most = std::max(most, len);
      // The given parent is the only one of its sex, so its families fill the first row of the
      // table for a father and the first column for a mother.
      ASSERT_EQ(sex == 1 ? v.nchild(1, f) : v.nchild(f, 1), len);
      ASSERT_EQ(viewlist(a.familymember(f), len), mem);
      ASSERT_EQ(viewlist(sex == 1 ? v.familystructure(1, f) : v.familystructure(f, 1), len), mem);
    }
    ASSERT_EQ(count, total);
    ASSERT_EQ(largest, most);
  }
}

// GoogleTest needs unique test names of letters, digits and underscores, so each DataKind must
// have its own such kindname. The plain TEST cases below run once and are not repeated per kind.
INSTANTIATE_TEST_SUITE_P(AllKinds, Builders, ::testing::ValuesIn(kAllKinds),
                         [](const auto& param) { return std::string(kindname(param.param)); });

// Rows of a small structure straight into indivloc1, the builder's order over them.
void putrows(const std::vector<std::array<int, 3>>& rows) {
  auto& v = variables;
  auto& a = annealvariables;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    a.indivloc1(r, 1) = rows[i][0];
    a.indivloc1(r, 2) = rows[i][1];
    a.indivloc1(r, 3) = 1;
    a.indivloc1(r, 4) = rows[i][2];
    v.indivordertgt(1)(r) = r;
  }
  // Called for setting indivorder; the returned rows are not needed.
  listrows(static_cast<int>(rows.size()));
}

// A father with three mates listed as (mate 2, mate 1, mate 3): mothers and
// families numbered in that order of appearance.
TEST(Builders, ThreeMatesInOrderOfAppearance) {
  auto& v = variables;
  auto& a = annealvariables;
  setuprun(DataKind::polygamous, 3);
  putrows({{1, 2, 1}, {1, 1, 2}, {1, 3, 3}});
  std::int32_t count = 0, largest = 0;
  familybuild(view(a.indivloc1), 0, 3, 1, count, largest, 1, 0, 0, 0);
  EXPECT_EQ(v.nparent(1), 1);
  EXPECT_EQ(v.nparent(2), 3);
  EXPECT_EQ(a.maxnumpartner(1), 3);
  EXPECT_EQ(a.maxnumpartner(2), 1);
  EXPECT_EQ(largest, 1);
  // Mothers 2, 1 and 3 become local 1, 2 and 3, so offspring m sits in cell (1, m). Numbering by
  // label would put offspring 2 into cell (1, 1).
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(v.familystructure(1, m)(1), m);
}

// One sex: a selfed single family links its father and mother entries.
TEST(Builders, SelfedSingleFamilyLinksItsRoles) {
  auto& v = variables;
  setuprun(DataKind::monoecious, 2);
  putrows({{4, 4, 1}, {4, 4, 2}});
  std::int32_t count = 0, largest = 0;
  familybuild(view(annealvariables.indivloc1), 0, 2, 1, count, largest, 1, 0, 0, 0);
  EXPECT_EQ(v.parentjdx(1, 1), 1);
  EXPECT_EQ(v.parentjdx(1, 2), 1);
  // Parents 4 and 5 are different individuals, so both links have to return to 0 from the 1 that
  // the previous build set.
  putrows({{4, 5, 1}, {4, 5, 2}});
  familybuild(view(annealvariables.indivloc1), 0, 2, 1, count, largest, 1, 0, 0, 0);
  EXPECT_EQ(v.parentjdx(1, 1), 0);
  EXPECT_EQ(v.parentjdx(1, 2), 0);
}

// The engine tests' loader: a one-sex structure of individual 1 selfing
// offspring 3 and fathering offspring 1 and 5 with 2, given out of order.
TEST(Builders, TriplesLoadTheStructureThroughTheSlot) {
  auto& v = variables;
  auto& a = annealvariables;
  setuprun(DataKind::monoecious, 6);
  // By ascending offspring number the rows are (1, 2, 1), (1, 1, 3), (1, 2, 5), so mother 2
  // becomes local 1 and mother 1 local 2. In the order given here the first family would list 5
  // before 1.
  EXPECT_EQ(loadtriples({{1, 2, 5}, {1, 1, 3}, {1, 2, 1}}), 3);
  EXPECT_EQ(v.nparent(1), 1);
  EXPECT_EQ(v.nparent(2), 2);
  EXPECT_EQ(v.numberfsfamily, 2);
  EXPECT_EQ(a.maxnumpartner(1), 2);
  EXPECT_EQ(v.nchild(1, 1), 2);
  EXPECT_EQ(v.nchild(1, 2), 1);
  EXPECT_EQ(viewlist(v.familystructure(1, 1), 2), (std::vector<int>{1, 5}));
  EXPECT_EQ(viewlist(v.familystructure(1, 2), 1), (std::vector<int>{3}));
  // Father 1 is mother 2 of the structure (its selfed family).
  EXPECT_EQ(v.parentjdx(1, 1), 2);
  EXPECT_EQ(v.parentjdx(2, 2), 1);
  // A second load replaces the first.
  EXPECT_EQ(loadtriples({{2, 1, 4}}), 1);
  // Numbering starts anew: father 2 and mother 1 both become local 1, and the count of mothers
  // falls from 2 to 1.
  EXPECT_EQ(v.nparent(1), 1);
  EXPECT_EQ(v.nparent(2), 1);
  EXPECT_EQ(viewlist(v.familystructure(1, 1), 1), (std::vector<int>{4}));
}

}  // namespace
}  // namespace vorpel::testing
