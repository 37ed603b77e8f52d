// Focal-cluster tables against a fresh recount of the configuration, after
// loads, cache hits and the search's updates; the slot-0 load against
// familybuild; and the completed work tables of moves of every kind.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"

namespace vorpel::testing {
namespace {

// A cluster by definition: members ascending; parents and families numbered
// by first appearance among them.
struct Recount {
  std::vector<int> members;
  // Entry 0 of this and the following vectors is a placeholder, so families and joint parents are
  // addressed directly by their numbers from 1.
  std::vector<std::vector<int>> family{{}};         // members of family f
  std::vector<std::array<int, 2>> parents{{0, 0}};  // local father and mother of family f
  // Joint parents run through the fathers 1..nf and then the mothers nf + 1..nf + nm.
  std::vector<std::vector<int>> families{{}};       // families of joint parent j
  std::vector<int> firstchild{0}, number{0};        // per joint parent: first offspring, global number
  int nf = 0, nm = 0;
};

Recount recount(int c) {
  const auto& v = variables;
  Recount r;
  std::map<int, int> lf, lm;
  std::map<std::pair<int, int>, int> fam;
  std::vector<std::pair<int, int>> fathers, mothers;  // (first child, number)
  // Going through the offspring in ascending number keeps the member lists ascending, numbers
  // parents and families by first appearance, and makes i the first offspring of any parent
  // inserted in this pass.
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 3) != c) continue;
    r.members.push_back(i);
    const int g = v.crindivloc(i, 1), h = v.crindivloc(i, 2);
    if (lf.insert({g, static_cast<int>(lf.size()) + 1}).second) fathers.push_back({i, g});
    if (lm.insert({h, static_cast<int>(lm.size()) + 1}).second) mothers.push_back({i, h});
    const auto [it, isnew] = fam.insert({{lf[g], lm[h]}, static_cast<int>(fam.size()) + 1});
    if (isnew) {
      r.family.emplace_back();
      r.parents.push_back({lf[g], lm[h]});
    }
    r.family[static_cast<std::size_t>(it->second)].push_back(i);
  }
  r.nf = static_cast<int>(lf.size());
  r.nm = static_cast<int>(lm.size());
  // The joint number of a mother needs the final nf, so this waits until the scan is done. Four
  // offspring with fathers 3, 1, 2, 1 and one mother give nf = 3; the mother is joint parent 4
  // with families {1, 2, 3}, and firstchild from entry 1 on reads 1, 2, 3, 1.
  r.families.resize(static_cast<std::size_t>(r.nf + r.nm) + 1);
  for (std::size_t f = 1; f < r.parents.size(); ++f) {
    r.families[static_cast<std::size_t>(r.parents[f][0])].push_back(static_cast<int>(f));
    r.families[static_cast<std::size_t>(r.nf + r.parents[f][1])].push_back(static_cast<int>(f));
  }
  for (const auto& [x, g] : fathers) {
    r.firstchild.push_back(x);
    r.number.push_back(g);
  }
  for (const auto& [x, h] : mothers) {
    r.firstchild.push_back(x);
    r.number.push_back(h);
  }
  return r;
}

::testing::AssertionResult focal1matches(int c) {
  const auto& a = annealvariables;
  const Recount r = recount(c);
  const int nfam = static_cast<int>(r.family.size()) - 1;
  // A cluster with members has at least one father and one mother, so a sum of two means exactly
  // one of each and a single family.
  const bool one = r.nf + r.nm <= 2;
  auto fail = [c](const std::string& what) { return ::testing::AssertionFailure() << "cluster " << c << ": " << what; };
  if (a.numberfsfamily1 != nfam || a.nparent1(1) != r.nf || a.nparent1(2) != r.nm) return fail("counts");
  // These offsets turn a number within one sex into a joint number: father p is joint parent p,
  // mother p is joint parent nf + p.
  if (a.lparent1(1) != 0 || a.lparent1(2) != r.nf) return fail("lparent1");
  if (a.sibloc1(0) != 0) return fail("sibloc1(0)");
  for (int f = 1; f <= nfam; ++f) {
    std::vector<int> got;
    // sibloc1(f) is the last position of family f. Families of 2 and 3 members give sibloc1 = 0,
    // 2, 5, so family 2 takes positions 3..5 of familymember1.
    for (int j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) got.push_back(a.familymember1(j));
    if (got != r.family[static_cast<std::size_t>(f)]) return fail("members of family " + std::to_string(f));
    if (!one && a.numfamilymember1(f) != static_cast<int>(got.size())) return fail("numfamilymember1");
    if ((*a.familyidx1)(f, 1) != r.parents[static_cast<std::size_t>(f)][0] ||
        (*a.familyidx1)(f, 2) != r.parents[static_cast<std::size_t>(f)][1])
      return fail("familyidx1");
  }
  // One family: the fixed one-family mating tables (0, 1) and (1, 1).
  if (nfam == 1 && (a.locpartner1 != &a.locpartner1tgt || a.partner1 != &a.partner1tgt || (*a.locpartner1)(1) != 0 ||
                    (*a.locpartner1)(2) != 1 || (*a.partner1)(1) != 1 || (*a.partner1)(2) != 1))
    return fail("one-family tables");
  if (one && a.numfamilymember1(1) != static_cast<int>(r.members.size())) return fail("numfamilymember1");
  if (a.familymember1.size(1) != static_cast<std::int64_t>(r.members.size())) return fail("familymember1 size");
  for (int j = 1; j <= r.nf + r.nm; ++j) {
    const int s = j <= r.nf ? 1 : 2;
    const int p = s == 1 ? j : j - r.nf;
    const auto& fams = r.families[static_cast<std::size_t>(j)];
    if (a.numpartner1(p, s) != static_cast<int>(fams.size())) return fail("numpartner1");
    std::vector<int> got;
    // locpartner1(j) counts the entries of partner1 before those of parent j. In the one-family
    // tables the father reads entry 1 and the mother entry 2, and both hold family 1.
    for (int e = (*a.locpartner1)(j) + 1; e <= (*a.locpartner1)(j) + a.numpartner1(p, s); ++e)
      got.push_back((*a.partner1)(e));
    if (got != fams) return fail("partner1 of parent " + std::to_string(j));
    // For the last parent this reads entry nf + nm + 1, the end of its list. A single family is
    // left out, as its two offsets have been compared above.
    if (nfam > 1 && (*a.locpartner1)(j + 1) != (*a.locpartner1)(j) + a.numpartner1(p, s)) return fail("locpartner1");
    if (a.parentchd(j) != r.firstchild[static_cast<std::size_t>(j)]) return fail("parentchd " + std::to_string(j));
    if (a.parentidx1(j) != r.number[static_cast<std::size_t>(j)]) return fail("parentidx1 " + std::to_string(j));
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult focal2matches(int c) {
  const auto& a = annealvariables;
  const Recount r = recount(c);
  const int nfam = static_cast<int>(r.family.size()) - 1;
  auto fail = [c](const std::string& what) { return ::testing::AssertionFailure() << "cluster " << c << ": " << what; };
  if (a.numberfsfamily2 != nfam || a.nparent2(1) != r.nf || a.nparent2(2) != r.nm) return fail("counts");
  // Unlike sibloc1, familymemberloc2(f) is the offset before family f, so the end of the last
  // family needs an extra entry nfam + 1, which holds the number of members.
  if (a.familymemberloc2.size(1) != nfam + 1 || a.familymemberloc2(nfam + 1) != static_cast<int>(r.members.size()))
    return fail("familymemberloc2");
  for (int f = 1; f <= nfam; ++f) {
    std::vector<int> got;
    for (int j = a.familymemberloc2(f) + 1; j <= a.familymemberloc2(f) + a.numfamilymember2(f); ++j)
      got.push_back(a.familymember2(j));
    if (got != r.family[static_cast<std::size_t>(f)]) return fail("members of family " + std::to_string(f));
    // The blocks follow each other without gaps, so with the total checked above they cover the
    // whole member list.
    if (a.familymemberloc2(f + 1) != a.familymemberloc2(f) + a.numfamilymember2(f)) return fail("blocks");
    if (a.familyidx2(f, 1) != r.parents[static_cast<std::size_t>(f)][0] ||
        a.familyidx2(f, 2) != r.parents[static_cast<std::size_t>(f)][1])
      return fail("familyidx2");
  }
  for (int j = 1; j <= r.nf + r.nm; ++j)
    if (a.parentidx2(j) != r.number[static_cast<std::size_t>(j)]) return fail("parentidx2");
  return ::testing::AssertionSuccess();
}

// The likelihood structure of the slot-0 load equals familybuild of the
// cluster's rows sorted by offspring number.
::testing::AssertionResult structurematches(int c) {
  auto& v = variables;
  auto& a = annealvariables;
  int m = 0;
  copyconfiguration();
  for (int i = 1; i <= v.smplsize; ++i)
    if (v.crindivloc(i, 3) == c) v.indivordertgt(1)(++m) = i;
  v.indivorder = view(v.indivordertgt(1));
  std::int32_t count = 0, largest = 0;
  familybuild(view(a.indivloc1), 0, m, 1, count, largest, 1, 0, 0, 0);
  const int nf = v.nparent(1), nm = v.nparent(2);
  // Copied out because the slot-0 load below writes the same tables. Only filled cells get a key,
  // so a family in a wrong or additional cell makes the two maps differ, as does another order of
  // members.
  std::map<std::pair<int, int>, std::vector<int>> want;
  for (int i = 1; i <= nf; ++i)
    for (int j = 1; j <= nm; ++j)
      for (int e = 1; e <= v.nchild(i, j); ++e) want[{i, j}].push_back(v.familystructure(i, j)(e));
  // The first m entries held the cluster's offspring; the identity order is put back before the
  // slot-0 load.
  for (int i = 1; i <= v.smplsize; ++i) v.indivordertgt(1)(i) = i;

  familybuild0(c, 0);
  if (v.nparent(1) != nf || v.nparent(2) != nm) return ::testing::AssertionFailure() << "nparent";
  std::map<std::pair<int, int>, std::vector<int>> got;
  for (int i = 1; i <= nf; ++i)
    for (int j = 1; j <= nm; ++j)
      for (int e = 1; e <= v.nchild(i, j); ++e) got[{i, j}].push_back(v.familystructure(i, j)(e));
  if (got != want) return ::testing::AssertionFailure() << "families of cluster " << c;
  return ::testing::AssertionSuccess();
}

class FocalLoads : public ::testing::TestWithParam<DataKind> {};

TEST_P(FocalLoads, EqualAFreshRecountAfterLoadsAndCacheHits) {
  const DataKind kind = GetParam();
  auto& v = variables;
  auto& a = annealvariables;
  TestRng rng(77 + static_cast<int>(kind));
  setuprun(kind, 120);
  loadconfiguration(randompedigree(kind, 120, rng));
  for (int step = 0; step < 60; ++step) {
    // Step 0 checks the configuration as loaded. Later steps change it first, with the full
    // likelihood bookkeeping at odd steps and the pairwise one at even steps.
    if (step > 0) applychanges(randomchanges(rng), step % 2 ? Method::fulllikelihood : Method::pairwise, rng);
    const int nclusters = v.crnumfamily(3);
    for (int t = 0; t < 4; ++t) {
      const int c = rng.uniform(1, nclusters);
      // Has to be read before the load, which makes c the cached cluster. Afterwards
      // focalclusteridx(1) is 0 for a hit and the slot of c for an actual load.
      const bool cached = a.lastfamilyid(1) == c;
      familybuild0(c, 1);
      EXPECT_EQ(a.focalclusteridx(1), cached ? 0 : v.indivclusterindex(c));
      ASSERT_TRUE(focal1matches(c)) << kindname(kind) << " step " << step;
      // Nothing has been loaded into the first focal cluster since, so this call must be a hit and
      // leave the tables as they were.
      familybuild0(c, 1);
      EXPECT_EQ(a.focalclusteridx(1), 0);
      ASSERT_TRUE(focal1matches(c)) << kindname(kind) << " step " << step << " after a cache hit";
      const int h = rng.uniform(1, nclusters);
      familybuild0(h, 2);
      ASSERT_TRUE(focal2matches(h)) << kindname(kind) << " step " << step;
      // This refills indivloc1, the order list and the likelihood structure, none of which the
      // focal checks above read.
      ASSERT_TRUE(structurematches(c)) << kindname(kind) << " step " << step;
    }
  }
}

// For each host kind and data kind, the rows the proposal stage writes plus
// the rows of the member routines hold each member of the touched clusters once.
TEST_P(FocalLoads, CompletedMovesHoldEveryMemberOnce) {
  const DataKind kind = GetParam();
  TestRng rng(501 + static_cast<int>(kind));
  setuprun(kind, 90);
  loadconfiguration(randompedigree(kind, 90, rng));
  for (int hostkind = 1; hostkind <= 3; ++hostkind) {
    int tried = 0;
    for (int t = 0; t < 150; ++t) {
      MoveSpec move;
      // A configuration may offer no move of this host kind. Such draws are skipped, and tried
      // counts the others so that the loop cannot pass without having completed a move.
      if (!randommove(hostkind, rng, move)) continue;
      ++tried;
      FilledMove filled = fillmove(move);
      completemove(move, filled);
      ASSERT_TRUE(workrowsmatch(move)) << kindname(kind) << " host kind " << hostkind << " mover " << move.mover
                                       << (move.label ? " label" : "") << (move.newmating ? " newmating" : "");
      // Later moves then start from other clusters. The change is made only if a move was found at
      // this t, since a failed draw has already left the pass.
      if (t % 10 == 0) applychanges(randomchanges(rng), Method::fulllikelihood, rng);
    }
    // When every parent is monogamous a cluster is one father with one mother, so a move within
    // the own cluster need not exist and zero tries are accepted.
    if (kind != DataKind::allmonogamous || hostkind != 1) {
      EXPECT_GT(tried, 0);
    }
  }
}

// Small configurations of the focal loads' edge cases, checked by hand.
struct FocalCase {
  const char* name;
  DataKind kind;
  std::vector<std::pair<int, int>> parents;  // (father, mother) of offspring 1..n
  std::function<void()> check;
};

void loadlabels(DataKind kind, const std::vector<std::pair<int, int>>& parents) {
  // The lists of ParentLabels begin with an unused entry 0, so the first push lands at index 1,
  // offspring 1. setuprun has to come before loadconfiguration because it resets the records that
  // the load fills.
  ParentLabels p;
  for (const auto& [g, h] : parents) {
    p.father.push_back(g);
    p.mother.push_back(h);
    p.ploidy.push_back(2);
  }
  setuprun(kind, static_cast<int>(parents.size()));
  loadconfiguration(p);
}

TEST(FocalLoads, EdgeCases) {
  auto& v = variables;
  auto& a = annealvariables;
  // The checks hold v and a by reference and run in the loop at the end of this test. Each case
  // gets its own setuprun there, so the order of the cases does not matter.
  const std::vector<FocalCase> cases{
      {"one-offspring mover cluster",
       DataKind::polygamous,
       {{1, 1}, {2, 2}, {2, 2}},
       [&] {
         familybuild0(1, 1);
         EXPECT_EQ(a.nparent1(1), 1);
         EXPECT_EQ(a.nparent1(2), 1);
         EXPECT_EQ(a.numberfsfamily1, 1);
         EXPECT_EQ(a.sibloc1(1), 1);
         EXPECT_EQ(a.familymember1(1), 1);
         EXPECT_EQ((*a.familyidx1)(1, 1), 1);
         EXPECT_EQ((*a.familyidx1)(1, 2), 1);
         EXPECT_EQ(a.numpartner1(1, 1), 1);
         EXPECT_EQ(a.numpartner1(1, 2), 1);
         EXPECT_EQ(a.parentchd(1), 1);
         EXPECT_EQ(a.parentchd(2), 1);
       }},
      {"half-sib cluster of one mother and three fathers",
       DataKind::polygamous,
       {{3, 1}, {1, 1}, {2, 1}, {1, 1}},
       [&] {
         familybuild0(1, 1);
         EXPECT_EQ(a.nparent1(1), 3);
         EXPECT_EQ(a.nparent1(2), 1);
         // Fathers 3, 1 and 2 appear in this order and become local 1, 2 and 3 with one family
         // each, so family f has father f. The mother follows them as joint parent 4.
         for (int f = 1; f <= 3; ++f) EXPECT_EQ((*a.familyidx1)(f, 1), f);
         EXPECT_EQ(a.parentchd(4), 1);
         EXPECT_TRUE(focal1matches(1));
       }},
      {"two loads in a row",
       DataKind::polygamous,
       {{1, 1}, {1, 2}, {2, 2}},
       [&] {
         familybuild0(1, 1);
         EXPECT_EQ(a.focalclusteridx(1), 1);
         familybuild0(1, 1);
         EXPECT_EQ(a.focalclusteridx(1), 0);
         EXPECT_TRUE(focal1matches(1));
       }},
      {"a rebuild of every slot leaves no stale focal tables behind",
       DataKind::polygamous,
       {{1, 1}, {1, 1}, {2, 2}, {3, 2}},
       [&] {
         // The one-family cluster of offspring 1 sits in focal slot 1; the
         // rebuild also builds the half-sib cluster whose mother has two mates.
         const int c = v.crindivloc(1, 3);
         familybuild0(c, 1);
         // The number c stays the same across the rebuild, so matching numbers alone do not show
         // that the focal tables still belong to c. Its single family needs the fixed one-family
         // tables, while the half-sib cluster needs longer mate lists; focal1matches tells them
         // apart.
         setinitcluster();
         familybuild0(c, 1);
         EXPECT_TRUE(focal1matches(c));
       }},
      {"slot-0 load of one offspring after a larger structure",
       DataKind::polygamous,
       {{1, 1}, {1, 2}, {2, 2}, {3, 3}},
       [&] {
         familybuild0(1, 0);
         // Cluster 1 has two fathers and two mothers. The next load, of offspring 4 alone, has to
         // bring both counts down to 1, and its one cell still lists the global offspring number.
         EXPECT_EQ(v.nchild.size(1), 2);
         familybuild0(2, 0);
         EXPECT_EQ(v.nparent(1), 1);
         EXPECT_EQ(v.nparent(2), 1);
         EXPECT_EQ(v.nchild(1, 1), 1);
         EXPECT_EQ(v.familystructure(1, 1)(1), 4);
       }},
      {"new host cluster: only the stay-behind families",
       DataKind::polygamous,
       {{1, 1}, {1, 2}, {1, 2}, {2, 2}},
       [&] {
         // All four offspring form one cluster with fathers and mothers 1 and 2, so parents 3 and
         // 3 and cluster 2 are the next free numbers. Family (1, 1) shares the mover's father and
         // family (2, 2) its mother.
         MoveSpec move;
         move.mover = 2;
         move.hostkind = 3;
         move.host1 = 3;
         move.host2 = 3;
         move.hostcluster = 2;
         move.movers = {2};
         FilledMove filled = fillmove(move);
         // Offspring 3 stays behind in the mover's family; the families of
         // father 1 and mother 2 are touched, so nothing is left to append.
         const int before = a.numindiv(1) + a.numindiv(2);
         completemove(move, filled);
         EXPECT_EQ(a.numindiv(1) + a.numindiv(2), before);
         EXPECT_TRUE(workrowsmatch(move));
       }},
      {"one sex: host families sharing a host parent in either role stay out",
       DataKind::monoecious,
       {{1, 2}, {3, 4}, {4, 5}, {6, 3}, {7, 8}},
       [&] {
         // Offspring 5 moves into cluster 2 (parents 3..6) with host pair (4, 9):
         // the families (3, 4) and (4, 5) share parent 4 as mother and as
         // father; (6, 3) shares none and is appended by addclustermember.
         MoveSpec move;
         move.mover = 5;
         move.hostkind = 2;
         move.host1 = 4;
         // The load numbers the individuals 1..8 in one sequence for both roles, so 9 is a new
         // one.
         move.host2 = 9;
         move.hostcluster = 2;
         move.movers = {5};
         FilledMove filled = fillmove(move);
         // Counts the rows that fillmove has already written to indivloc2, so the difference below
         // is what the completion appended.
         const int written = a.numindiv(2);
         completemove(move, filled);
         EXPECT_EQ(a.numindiv(2) - written, 1);
         EXPECT_EQ(a.indivloc2(a.numindiv(2), 4), 4);
         EXPECT_TRUE(workrowsmatch(move));
       }},
      {"negative flags are reset and their families left out",
       DataKind::polygamous,
       {{1, 1}, {1, 2}, {1, 3}},
       [&] {
         familybuild0(1, 1);
         a.numindiv.fill(0);
         // The father's three families carry the three kinds of flag. Only family 3, with flag 0,
         // is appended; families 1 and 2 are left out, and the -1 of family 2 returns to 0.
         a.selectedfamily(1) = 1;
         a.selectedfamily(2) = -1;
         a.selectedfamily(3) = 0;
         // The rows are read back from indivloc1, so indivlocprt has to refer to it before the
         // call. With numindiv at zero the first appended row is row 1.
         v.indivlocprt = view(a.indivloc1);
         addclustermember2(1, a.numindiv);
         EXPECT_EQ(a.numindiv(1), 1);
         EXPECT_EQ(a.indivloc1(1, 4), 3);
         EXPECT_EQ(a.selectedfamily(2), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadlabels(c.kind, c.parents);
    c.check();
  }
}

// EdgeCases is a plain TEST that names the kind of each configuration itself, so it runs once and
// is not repeated for these kinds.
INSTANTIATE_TEST_SUITE_P(AllKinds, FocalLoads, ::testing::ValuesIn(kAllKinds),
                         [](const auto& param) { return std::string(kindname(param.param)); });

}  // namespace
}  // namespace vorpel::testing
