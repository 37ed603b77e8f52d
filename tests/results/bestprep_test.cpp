// Known parents spread over families, clusters merged across generations,
// full-sib family keys, the canonical parent order of a monoecious best
// configuration and the parent labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shared_data/configrecord.hpp"
#include "control/text.hpp"
#include "results/resultstage.hpp"
#include "statefixture.hpp"

namespace vorpel {
namespace {

using testing::BestState;

// The labels are returned with their padding, so the tests can check the justification to 20
// characters too.
std::vector<std::string> labels(int s) {
  std::vector<std::string> out;
  for (int i = 1; i <= variables.smplsize; ++i) out.push_back(writevar.bestparentid(i, s));
  return out;
}

std::vector<int> col(const FArray<std::int32_t, 2>& a, int j) {
  std::vector<int> out;
  for (int i = 1; i <= variables.smplsize; ++i) out.push_back(a(i, j));
  return out;
}

TEST(ParentLabels, UnsampledParentsAreNumberedPerSexAndRightJustified) {
  // The fathers alternate between two families and the mother is the same throughout, so the sexes
  // need separate counters: *1 and *2 against a single #1.
  testing::setbeststate(testing::best(2, {1, 2, 1, 2}, {1, 1, 1, 1}));
  setbestparentid();
  const std::string f1 = rjust("*1", 20), f2 = rjust("*2", 20), m1 = rjust("#1", 20);
  EXPECT_EQ(labels(1), (std::vector<std::string>{f1, f2, f1, f2}));
  EXPECT_EQ(labels(2), (std::vector<std::string>{m1, m1, m1, m1}));
}

TEST(ParentLabels, HaploidSonsHaveNoFatherAndDoNotAdvanceTheCounter) {
  // The last list is the ploidy, with offspring 1 and 3 haploid. Father family 2 occurs just in
  // the haploid offspring 3 and uses up no number, so family 3 of offspring 4 becomes *2.
  testing::setbeststate(testing::best(2, {1, 1, 2, 3}, {1, 1, 2, 2}, {}, {1, 2, 1, 2}));
  setbestparentid();
  EXPECT_EQ(labels(1), (std::vector<std::string>{rjust("*-", 20), rjust("*1", 20), rjust("*-", 20), rjust("*2", 20)}));
  EXPECT_EQ(labels(2), (std::vector<std::string>{rjust("#1", 20), rjust("#1", 20), rjust("#2", 20), rjust("#2", 20)}));
}

TEST(ParentLabels, AMonoeciousParentInBothRolesHasOneLabel) {
  // Individual 2 is the mother of offspring 1 and the father of offspring 2 and 3.
  testing::setbeststate(testing::best(1, {1, 2, 2}, {2, 3, 2}));
  setbestparentid();
  // One counter and the sign # serve both columns. Offspring 1 brings in #1 and #2, offspring 2
  // adds #3 for its mother, and offspring 3, with family 2 in both roles, shows #2 twice.
  EXPECT_EQ(labels(1), (std::vector<std::string>{rjust("#1", 20), rjust("#2", 20), rjust("#2", 20)}));
  EXPECT_EQ(labels(2), (std::vector<std::string>{rjust("#2", 20), rjust("#3", 20), rjust("#2", 20)}));
}

TEST(ParentLabels, TheLargerOfAssignedAndKnownCandidateNamesTheParent) {
  testing::setbeststate(testing::best(2, {1, 1, 2}, {1, 2, 3}, {}, {}, 3));
  auto& v = variables;
  v.btinferparent(1, 1) = 1;
  // Offspring 2 shares father family 1 with offspring 1, where the family has already received its
  // label. This known candidate 3 therefore does not change the C1 expected for both.
  v.indivparent(2, 1) = 3;
  v.btinferparent(3, 2) = 2;
  setbestparentid();
  EXPECT_EQ(labels(1), (std::vector<std::string>{rjust("C1", 20), rjust("C1", 20), rjust("*1", 20)}));
  EXPECT_EQ(labels(2), (std::vector<std::string>{rjust("#1", 20), rjust("#2", 20), rjust("D2", 20)}));
  // Now the first offspring of the family has candidate 1 assigned and candidate 3 known. The
  // larger number wins, and offspring 2 follows with C3.
  v.indivparent(1, 1) = 3;
  setbestparentid();
  EXPECT_EQ(trimboth(writevar.bestparentid(2, 1)), "C3");
}

TEST(MergeParentage, TwoSexesFillTheFamilyOfTheLowestKnownOffspring) {
  // Candidate 2 is the known father of offspring 2 (family 1) and 4 (family 2).
  testing::setbeststate(testing::best(2, {1, 1, 1, 2, 2}, {1, 2, 3, 4, 4}, {}, {}, 2));
  testing::setknown(2, 1, 2);
  testing::setknown(4, 1, 2);
  auto& v = variables;
  mergeparentage(bestconfig());
  // Offspring 2 is the lowest with this known father, so its whole family 1 receives candidate 2.
  // Offspring 4 keeps its own entry, but offspring 5 of the same family 2 stays at -1, which
  // stands for no known parent.
  EXPECT_EQ(col(v.indivparent, 1), (std::vector<int>{2, 2, 2, 2, -1}));
  EXPECT_EQ(col(v.indivparent, 2), (std::vector<int>{-1, -1, -1, -1, -1}));
}

TEST(MergeParentage, OneSexSpreadsAParentThroughBothColumns) {
  // Family 3 is the mother of offspring 1 and the father of offspring 2 and 3.
  testing::setbeststate(testing::best(1, {1, 3, 3, 4}, {3, 5, 6, 5}, {}, {}, 2));
  testing::setknown(1, 2, 2);
  auto& v = variables;
  mergeparentage(bestconfig());
  // Known as the mother of offspring 1, candidate 2 is entered as the father of offspring 2 and 3,
  // since the same family number stands in their father column.
  EXPECT_EQ(col(v.indivparent, 1), (std::vector<int>{-1, 2, 2, -1}));
  EXPECT_EQ(col(v.indivparent, 2), (std::vector<int>{2, -1, -1, -1}));
  // kdxtgt is shared scratch space, and the routine has to leave it at zero for its next user.
  for (int k = 1; k <= static_cast<int>(v.kdxtgt.size()); ++k) ASSERT_EQ(v.kdxtgt(k), 0) << "scratch left dirty";
}

// Offspring 5 of cluster 3 is candidate father 1, the known father of
// offspring 2 of cluster 1; cluster 2 stays apart.
void setgenerations() {
  // The cluster labels 3, 3, 4, 1, 1 are out of order on purpose for the renumbering: by lowest
  // offspring they become 1, 1, 2, 3, 3.
  testing::setbeststate(testing::best(2, {1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {3, 3, 4, 1, 1}, {}, 2));
  auto& v = variables;
  v.offspringincnd.allocate(5, 2);
  v.cndinoffspring.allocate(2, 2);
  // The two tables are inverse to each other, offspring 5 to candidate 1 and candidate 1 back to
  // offspring 5, and must be set together.
  v.offspringincnd(5, 1) = 1;
  v.cndinoffspring(1, 1) = 5;
}

TEST(Recluster, AnOffspringThatIsAKnownFatherJoinsTheClusters) {
  setgenerations();
  // Candidate father 1 is offspring 5, so this links the cluster of offspring 2 with that of
  // offspring 5.
  testing::setknown(2, 1, 1);
  recluster(bestconfig());
  // Clusters {1, 2} and {4, 5} join; {3} keeps its own; numbered by lowest offspring.
  EXPECT_EQ(col(variables.btindivloc, 3), (std::vector<int>{1, 1, 2, 1, 1}));
}

TEST(Recluster, AnAssignedFatherThatIsAnOffspringJoinsTheClustersToo) {
  setgenerations();
  // Here the link comes from the best configuration and not from known parentage: offspring 3
  // joins offspring 4 and 5, and the first cluster stays as it was.
  variables.btinferparent(3, 1) = 1;
  recluster(bestconfig());
  EXPECT_EQ(col(variables.btindivloc, 3), (std::vector<int>{1, 1, 2, 2, 2}));
}

TEST(Recluster, WithoutLinksOnlyTheNumberingChanges) {
  setgenerations();
  recluster(bestconfig());
  EXPECT_EQ(col(variables.btindivloc, 3), (std::vector<int>{1, 1, 2, 3, 3}));
}

TEST(FullSibKeys, KeysGroupFullSibsAndStayExactBeyondThirtyTwoBits) {
  // The size is chosen so that the keys pass 2,147,483,647, the largest signed 32-bit value: 59999
  // * 60000 + 60000 = 3,600,000,000.
  const int n = 30000;
  testing::BestState b;
  b.numsex = 1;
  b.father.assign(n, 1);
  b.mother.assign(n, 2);
  b.father[0] = 2 * n - 1, b.mother[0] = 2 * n;  // the unordered pair (2n - 1, 2n)
  b.father[1] = 2 * n, b.mother[1] = 2 * n - 1;
  b.father[2] = 2 * n - 2, b.mother[2] = 2 * n;
  testing::setbeststate(b);
  FArray<std::int64_t, 1> keys;
  findfsfamilyid(view(variables.btindivloc), keys);
  // The key is the smaller parent times 2n plus the larger one. Ordering the pair first gives
  // offspring 2, with its columns swapped, the same key. The first factor is 64 bits wide so that
  // the product here does not overflow.
  EXPECT_EQ(keys(1), std::int64_t{2 * n - 1} * (2 * n) + 2 * n);
  EXPECT_EQ(keys(1), keys(2));
  EXPECT_NE(keys(1), keys(3));
  EXPECT_EQ(keys(4), keys(5));
}

TEST(FullSibKeys, HaploidOffspringAreGroupedByMotherOnly) {
  // Offspring 1 and 2 are haploid and have different fathers but one mother, so their keys agree.
  // Diploid offspring 3 has the same two parent numbers as offspring 1 and must still get another
  // key.
  testing::setbeststate(testing::best(2, {1, 2, 1, 1}, {1, 1, 1, 2}, {}, {1, 1, 2, 2}));
  FArray<std::int64_t, 1> keys;
  findfsfamilyid(view(variables.btindivloc), keys);
  EXPECT_EQ(keys(1), keys(2));
  EXPECT_NE(keys(3), keys(1));
  EXPECT_NE(keys(3), keys(4));
}

TEST(PrepareBest, MonoeciousColumnsAreOrderedExceptForKnownSibships) {
  testing::setbeststate(testing::best(1, {3, 2, 1}, {1, 4, 3}, {2, 1, 2}));
  auto& v = variables;
  // Offspring 3 has a known sibship through its second column, so swapping its two parents would
  // detach it from that role.
  v.knownsibship(3, 2) = 1;
  v.anyknownsibshipq(2) = 1;
  // An archived record with the same columns and sparse candidates.
  ConfigRecord& r = annealvariables.configarchive.emplace_back();
  r.patrow.allocate(3);
  r.matrow.allocate(3);
  r.clusrow.allocate(3);
  // The record gets a packed copy of the same columns, which shows whether the archive is
  // rewritten in step with the best configuration.
  for (int i = 1; i <= 3; ++i) {
    r.patrow(i) = packconfig(v.btindivloc(i, 1));
    r.matrow(i) = packconfig(v.btindivloc(i, 2));
    r.clusrow(i) = packconfig(v.btindivloc(i, 3));
  }
  FArray<std::int32_t, 2> known;
  known.allocate(3, 2);
  known.fill(-1);
  FArray<std::int32_t, 1> searchclusters;
  preparebestconfig(known, searchclusters);
  // Offspring 1 changes from (3, 1) to (1, 3), with the smaller number first. Offspring 2 with (2,
  // 4) and offspring 3 with (1, 3) are already in order.
  EXPECT_EQ(col(v.btindivloc, 1), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(col(v.btindivloc, 2), (std::vector<int>{3, 4, 3}));
  // Clusters renumbered by their lowest offspring.
  EXPECT_EQ(col(v.btindivloc, 3), (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(unpackconfig(r.patrow(1)), 1);
  EXPECT_EQ(unpackconfig(r.matrow(1)), 3);
  EXPECT_EQ(unpackconfig(r.patrow(3)), 1);  // the known sibship keeps its order
  EXPECT_EQ(unpackconfig(r.matrow(3)), 3);
  // The archive is global, so the record is removed before another test can meet it.
  annealvariables.configarchive.clear();
}

TEST(PrepareBest, CandidateOffspringReclusterTheArchiveAndTheBest) {
  setgenerations();
  auto& v = variables;
  v.unknowngen = 1;
  testing::setknown(2, 1, 1);
  // These work arrays are allocated by hand with the bounds n by 3 and n by 2, because initialize
  // does not run in this test.
  v.offtgt.allocate(5, 3);
  v.prnttgt.allocate(5, 2);
  ConfigRecord& r = annealvariables.configarchive.emplace_back();
  r.patrow.allocate(5);
  r.matrow.allocate(5);
  r.clusrow.allocate(5);
  for (int i = 1; i <= 5; ++i) {
    r.patrow(i) = packconfig(v.btindivloc(i, 1));
    r.matrow(i) = packconfig(v.btindivloc(i, 2));
    r.clusrow(i) = packconfig(v.btindivloc(i, 3));
  }
  FArray<std::int32_t, 2> known;
  // The copy is taken before the call, since preparebestconfig spreads known parents over their
  // families in indivparent itself.
  known.allocate(5, 2);
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= 5; ++i) known(i, s) = v.indivparent(i, s);
  FArray<std::int32_t, 1> searchclusters;
  preparebestconfig(known, searchclusters);
  // The search's clusters numbered by first appearance, kept for the genotypes.
  EXPECT_EQ(std::vector<int>(searchclusters.storage().begin(), searchclusters.storage().end()),
            (std::vector<int>{1, 1, 2, 3, 3}));
  // The best configuration has the joined clusters, as offspring 5 is the known father of
  // offspring 2, while searchclusters above still keeps them apart.
  EXPECT_EQ(col(v.btindivloc, 3), (std::vector<int>{1, 1, 2, 1, 1}));
  std::vector<int> archived;
  // The archived clusters go through the same joining and must end up with the same numbers.
  for (int i = 1; i <= 5; ++i) archived.push_back(unpackconfig(r.clusrow(i)));
  EXPECT_EQ(archived, (std::vector<int>{1, 1, 2, 1, 1}));
  // The known father is spread over his family.
  EXPECT_EQ(col(v.indivparent, 1), (std::vector<int>{1, 1, -1, -1, -1}));
  annealvariables.configarchive.clear();
}

}  // namespace
}  // namespace vorpel
