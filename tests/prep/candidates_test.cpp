// Candidate identities and the parent-conflict lists, checked against a
// direct reading of the known and excluded parents.
#include "prep/candidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testdata.hpp"

namespace vorpel {
namespace {

using testing::Data;

// Builds a sample in which the IDs alone tell the individuals of a group apart: one locus, with
// every offspring 1/2, every father 1/1 and every mother 2/2. Any match found between groups
// therefore cannot come from the genotypes.
Data withids(std::vector<std::string> offspring, std::vector<std::string> fathers, std::vector<std::string> mothers) {
  Data d;
  d.dominant = {0};
  for (auto& id : offspring) d.offspring.push_back({id, {{1, 2}}});
  for (auto& id : fathers) d.fathers.push_back({id, {{1, 1}}});
  for (auto& id : mothers) d.mothers.push_back({id, {{2, 2}}});
  return d;
}

TEST(CandidateIdentity, SameIdInBothSexes) {
  // Father 2 and mother 3 share an ID; "a" and " a" differ by a blank.
  testing::loaddata(withids({"x1", "x2"}, {"a", "shared", "zz"}, {" a", "b", "shared", "c"}));
  setcandidateidentity();
  const auto& v = variables;
  EXPECT_EQ(v.numcndinothersex(1), 1);
  EXPECT_EQ(v.numcndinothersex(2), 1);
  // The links must point both ways: entry 2 of the fathers holds mother 3, and entry 3 of the
  // mothers holds father 2. Zero means no partner.
  const int fathers[] = {0, 3, 0, 0};
  const int mothers[] = {0, 0, 2, 0};
  // The first dimension spans the larger of the two candidate counts (3 fathers, 4 mothers), so
  // the fathers' column has an unused fourth row, which must read 0 as well.
  ASSERT_EQ(v.cndinothersex.ubound(1), 4);
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(v.cndinothersex(c, 1), fathers[c - 1]) << "father " << c;
    EXPECT_EQ(v.cndinothersex(c, 2), mothers[c - 1]) << "mother " << c;
  }
  // No offspring is a candidate here, so the flag stays 0 and the three assignment arrays must not
  // be allocated.
  EXPECT_EQ(v.unknowngen, 0);
  EXPECT_EQ(v.numcndinoffspring(1), 0);
  EXPECT_EQ(v.numcndinoffspring(2), 0);
  EXPECT_FALSE(annealvariables.poassign.allocated());
  EXPECT_FALSE(annealvariables.npoassign.allocated());
  EXPECT_FALSE(annealvariables.ipoassign.allocated());
}

TEST(CandidateIdentity, OffspringThatAreCandidates) {
  // Offspring 2 is candidate mother 4; offspring 3 is candidate father 1 and
  // candidate mother 1 at once; "o1 " matches "o1" (padding to 20 characters).
  testing::loaddata(withids({"o1 ", "mum4", "both"}, {"both", "f2"}, {"both", "m2", "m3", "mum4", "o1x"}));
  setcandidateidentity();
  const auto& v = variables;
  const auto& a = annealvariables;
  EXPECT_EQ(v.offspringincnd(1, 1), 0);
  EXPECT_EQ(v.offspringincnd(1, 2), 0);
  EXPECT_EQ(v.offspringincnd(2, 1), 0);
  EXPECT_EQ(v.offspringincnd(2, 2), 4);
  EXPECT_EQ(v.offspringincnd(3, 1), 1);
  EXPECT_EQ(v.offspringincnd(3, 2), 1);
  // The reverse direction of offspringincnd: indexed by candidate and sex, it gives the offspring.
  // Both tables must agree, so offspring 3 appears under father 1 and under mother 1.
  EXPECT_EQ(v.cndinoffspring(4, 2), 2);
  EXPECT_EQ(v.cndinoffspring(1, 2), 3);
  EXPECT_EQ(v.cndinoffspring(1, 1), 3);
  EXPECT_EQ(v.cndinoffspring(2, 1), 0);
  EXPECT_EQ(v.numcndinoffspring(1), 1);
  EXPECT_EQ(v.numcndinoffspring(2), 2);
  EXPECT_EQ(v.numcndinothersex(1), 1);
  // A flag, not a count: it is 1 although two offspring are candidates, through three links.
  EXPECT_EQ(v.unknowngen, 1);
  EXPECT_EQ(a.poassign.lbound(1), 1);
  EXPECT_EQ(a.poassign.ubound(1), 2);
  EXPECT_EQ(a.poassign.ubound(2), 3);
  // This array starts at 0 while poassign starts at 1; both run up to the three offspring.
  EXPECT_EQ(a.npoassign.lbound(1), 0);
  EXPECT_EQ(a.npoassign.ubound(1), 3);
  EXPECT_EQ(a.ipoassign.ubound(1), 3);
}

// Offspring that offspring i cannot share a parent of sex s with, from the
// definition: j's known parent is excluded for i, or i's known parent is
// excluded for j.
std::set<int> conflictset(int i, int s) {
  const auto& v = variables;
  std::set<int> r;
  if (!v.excludedparent.allocated()) return r;
  // The sign of n decides how the list is read: above zero it names the excluded candidates, below
  // zero the only allowed ones, and zero means no restriction. With n = -2 and the list {1, 3},
  // candidate 4 is excluded and candidate 3 is not. An unknown parent (c below 1) never conflicts.
  auto excluded = [&](int who, int c) {
    const ExcludedList& e = v.excludedparent(who, s);
    if (e.n == 0 || c < 1) return false;
    const bool listed = std::find(e.list.begin(), e.list.end(), c) != e.list.end();
    return e.n > 0 ? listed : !listed;
  };
  // The test is symmetric in i and j, so j is in the set of i exactly when i is in the set of j.
  // Offspring i is left out even when its own known parent is on its own excluded list, which the
  // random data can produce.
  for (int j = 1; j <= v.smplsize; ++j)
    if (j != i && (excluded(i, v.indivparent(j, s)) || excluded(j, v.indivparent(i, s)))) r.insert(j);
  return r;
}

// Decodes offspring i's stored list: its own count with the shared vector.
std::set<int> storedset(int i, int s) {
  const auto& v = variables;
  if (!v.prntconflict.allocated()) return {};
  // An element of prntconflict serves two owners: its n belongs to the offspring with that index,
  // its list to the list id with that index. Reading the list at i directly would give the vector
  // of another offspring, or an empty one, so the id must be looked up first.
  const std::int32_t count = v.prntconflict(i, s).n;
  if (count == 0) return {};
  const auto& list = v.prntconflict(v.prntconflictid(i, s), s).list;
  EXPECT_EQ(static_cast<std::int32_t>(list.size()), std::abs(count)) << "offspring " << i << " sex " << s;
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // Whichever is shorter, the conflict set or its complement, is stored, so a list never exceeds
  // half the sample.
  EXPECT_LE(static_cast<std::int32_t>(list.size()), v.smplsize / 2);
  // A negative count marks a complement. It has to contain i itself, because no offspring
  // conflicts with itself; otherwise decoding would put i into its own conflict set.
  if (count < 0) {
    EXPECT_TRUE(std::binary_search(list.begin(), list.end(), i));
  }
  std::set<int> listed(list.begin(), list.end());
  if (count > 0) return listed;
  std::set<int> all;
  for (int j = 1; j <= v.smplsize; ++j)
    if (listed.count(j) == 0) all.insert(j);
  return all;
}

TEST(ParentConflict, ExamplesWithKnownAndExcludedFathers) {
  testing::loaddata(testing::plainsample(10));
  auto& v = variables;
  v.numcandidate(1) = 5;
  // Offspring 1 has known father 3, offspring 2 excludes father 3.
  v.indivparent(1, 1) = 3;
  testing::setexcluded(2, 1, 1, {3});
  setparentconflict();
  ASSERT_TRUE(v.prntconflict.allocated());
  EXPECT_EQ(v.anyprntconflictq(1), 1);
  EXPECT_EQ(v.anyprntconflictq(2), 0);
  EXPECT_EQ(v.prntconflict(1, 1).n, 1);
  EXPECT_EQ(v.prntconflict(2, 1).n, 1);
  EXPECT_EQ(v.prntconflict(v.prntconflictid(1, 1), 1).list, std::vector<std::int32_t>{2});
  EXPECT_EQ(v.prntconflict(v.prntconflictid(2, 1), 1).list, std::vector<std::int32_t>{1});
  // The two lists, {2} and {1}, differ, so they may not share an id.
  EXPECT_NE(v.prntconflictid(1, 1), v.prntconflictid(2, 1));
  for (int i = 3; i <= 10; ++i) EXPECT_EQ(v.prntconflict(i, 1).n, 0);

  // Seven offspring with known father 3 and offspring 10 excluding him: its
  // seven conflicts are stored as the complement of three, itself included;
  // the seven share one list {10}.
  testing::loaddata(testing::plainsample(10));
  v.numcandidate(1) = 5;
  for (int i = 1; i <= 7; ++i) v.indivparent(i, 1) = 3;
  testing::setexcluded(10, 1, 1, {3});
  setparentconflict();
  // Seven conflicts are more than half of ten, so the other 10 - 7 = 3 offspring are stored and
  // the count turns negative.
  EXPECT_EQ(v.prntconflict(10, 1).n, -3);
  EXPECT_EQ(v.prntconflict(v.prntconflictid(10, 1), 1).list, (std::vector<std::int32_t>{8, 9, 10}));
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(v.prntconflict(i, 1).n, 1);
    EXPECT_EQ(v.prntconflictid(i, 1), v.prntconflictid(1, 1));
  }
  EXPECT_EQ(v.prntconflict(v.prntconflictid(1, 1), 1).list, std::vector<std::int32_t>{10});
}

// A conflict needs a known parent of one offspring to meet the excluded list of another. Either
// half alone gives none, and both arrays must then be unallocated, not merely filled with zeros.
TEST(ParentConflict, NothingToStoreFreesTheLists) {
  struct Case {
    bool known, lists;
  };
  // Known parents without excluded lists, and excluded lists without known parents.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    testing::loaddata(testing::plainsample(6));
    auto& v = variables;
    v.numcandidate(1) = v.numcandidate(2) = 4;
    if (c.known) v.indivparent(2, 1) = v.indivparent(3, 2) = 1;
    if (c.lists) testing::setexcluded(1, 1, 2, {1, 2});
    setparentconflict();
    EXPECT_EQ(v.anyprntconflictq(1), 0);
    EXPECT_EQ(v.anyprntconflictq(2), 0);
    EXPECT_FALSE(v.prntconflict.allocated());
    EXPECT_FALSE(v.prntconflictid.allocated());
  }
}

TEST(ParentConflict, StoredListsEqualTheConflictSetsOfRandomData) {
  // The fixed seed repeats the same 300 trials in each run, so a reported trial number can be
  // reproduced. Adding or removing a draw changes all the data after it.
  std::mt19937 gen(20240611);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 2 + static_cast<int>(gen() % 14);
    testing::loaddata(testing::plainsample(n));
    auto& v = variables;
    // Entry 0 is a filler so that nc can be indexed by sex, 1 or 2; each sex gets 1 to 6
    // candidates, and samples have 2 to 15 offspring.
    const int nc[3] = {0, 1 + static_cast<int>(gen() % 6), 1 + static_cast<int>(gen() % 6)};
    v.numcandidate(1) = nc[1];
    v.numcandidate(2) = nc[2];
    bool anylist = false;
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= n; ++i) {
        if (gen() % 3 == 0) v.indivparent(i, s) = 1 + static_cast<int>(gen() % nc[s]);
        if (gen() % 3 == 0) {
          std::vector<std::int32_t> list;
          for (int c = 1; c <= nc[s]; ++c)
            if (gen() % 2 == 0) list.push_back(c);
          // An empty list would give a count of 0, which already means no restriction, so the
          // offspring is left without one.
          if (list.empty()) continue;
          // The same list is used at random as the excluded candidates or, with a negative count,
          // as the only allowed ones, so that both readings are exercised.
          const int count = gen() % 2 == 0 ? static_cast<int>(list.size()) : -static_cast<int>(list.size());
          testing::setexcluded(i, s, count, list);
          anylist = true;
        }
      }
    // Every tenth trial drops the excluded lists after the known parents are set, which covers the
    // case where conflictset returns early and no conflict may be stored.
    if (trial % 10 == 0 && anylist) v.excludedparent.deallocate();
    setparentconflict();

    bool any[3] = {false, false, false};
    for (int s = 1; s <= 2; ++s) {
      for (int i = 1; i <= n; ++i) {
        const std::set<int> want = conflictset(i, s);
        any[s] = any[s] || !want.empty();
        ASSERT_EQ(storedset(i, s), want) << "trial " << trial << " offspring " << i << " sex " << s;
      }
      EXPECT_EQ(v.anyprntconflictq(s), any[s] ? 1 : 0);
    }
    // Without any conflict in either sex the arrays are freed, and the element checks below would
    // have nothing to read.
    if (!v.prntconflict.allocated()) continue;
    // Equal lists are stored once: distinct ids hold distinct lists.
    for (int s = 1; s <= 2; ++s) {
      // Ids are numbered separately for each sex, hence a new set each time. The key is the list
      // without its sign: an offspring with conflicts {1, 2} and one whose complement is {1, 2}
      // must share one id, since the sign sits in each offspring's own count.
      std::set<std::vector<std::int32_t>> seen;
      int ids = 0;
      // The highest id in use is taken only from offspring with conflicts; a count of 0 refers to
      // no list.
      for (int i = 1; i <= n; ++i)
        if (v.prntconflict(i, s).n != 0) ids = std::max<int>(ids, v.prntconflictid(i, s));
      for (int k = 1; k <= ids; ++k) EXPECT_TRUE(seen.insert(v.prntconflict(k, s).list).second);
      // Elements past the last id still carry counts of offspring but must hold no vector. With
      // ten offspring and two distinct lists, elements 3 to 10 are empty.
      for (int k = ids + 1; k <= n; ++k) EXPECT_TRUE(v.prntconflict(k, s).list.empty());
    }
  }
}

}  // namespace
}  // namespace vorpel
