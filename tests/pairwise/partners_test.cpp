// Offspring partner lists: the ".PairCluster" file from the pair loop and
// setcluster reading it back, including files it must refuse.
#include "pairwise/partners.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

// Replaces the whole shared state, so lists left by an earlier test can't leak in. Only the sample
// size and the file stem are set, and both the writer and setcluster depend on them, so call this
// before either one.
void records(int n) {
  auto& v = variables;
  v = Variables{};
  v.smplsize = n;
  v.fname = "pc";
}

// Lines of the file; partners of offspring i as read back.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  // A last line without a newline is still returned, and a final newline adds no empty entry, so
  // the size equals the number of records.
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
// Empty both when no lists exist at all and when only offspring i has none; tests that must tell
// these apart check paircluster.allocated() as well.
std::vector<int> listof(int i) {
  const auto& pc = variables.paircluster;
  std::vector<int> out;
  if (!pc.allocated() || !pc(i).allocated()) return out;
  for (int k = 1; k <= static_cast<int>(pc(i).size()); ++k) out.push_back(pc(i)(k));
  return out;
}

// 100 offspring, cap 2: lists in increasing order; three partners give "0".
TEST(PartnerLists, FileAndReadBack) {
  testing::TempDir dir;
  records(100);
  {
    PartnerLists p(100);
    ASSERT_TRUE(p.on());
    // Each pair is added once but counts for both members: 3 reaches two partners, 9 and 40 one
    // each. Offspring 5 reaches three, above the cap, while 6, 7 and 8 each still list 5.
    p.add(3, 9);
    p.add(3, 40);
    p.add(5, 6);
    p.add(5, 7);
    p.add(5, 8);
    p.exchange();
  }
  // The pair loop leaves its result in the file alone; the shared lists appear only once
  // setcluster has read it.
  EXPECT_FALSE(variables.paircluster.allocated());
  const auto l = lines(testing::readfile("pc.PairCluster"));
  ASSERT_EQ(l.size(), 100u);
  // The vector counts from 0 and offspring from 1, so l[2] is the line of offspring 3.
  EXPECT_EQ(l[2], "2,9,40");
  EXPECT_EQ(l[8], "1,3");
  EXPECT_EQ(l[39], "1,3");
  EXPECT_EQ(l[4], "0");  // three partners, cap 2
  EXPECT_EQ(l[5], "1,5");
  EXPECT_EQ(l[0], "0");
  setcluster();
  EXPECT_EQ(listof(3), (std::vector<int>{9, 40}));
  EXPECT_EQ(listof(9), (std::vector<int>{3}));
  // Offspring 5 went over the cap and offspring 1 had no partner; both lines are "0", so they
  // can't be told apart after reading.
  EXPECT_TRUE(listof(5).empty());
  EXPECT_TRUE(listof(1).empty());
}

TEST(PartnerLists, OffBelowFiftyOffspring) {
  records(49);
  PartnerLists p(49);
  EXPECT_FALSE(p.on());
  EXPECT_FALSE(variables.paircluster.allocated());
}

TEST(PartnerLists, MissingFileLeavesNoLists) {
  testing::TempDir dir;
  records(60);
  // Without a file even the outer array stays unallocated, unlike the empty file among the corrupt
  // cases below.
  setcluster();
  EXPECT_FALSE(variables.paircluster.allocated());
}

// Corrupt files: reading stops at the bad line, lists before it stay, no crash.
struct CorruptCase {
  const char* name;
  const char* text;
  // 0 when no line at all could be read.
  int lastgood;  // offspring whose list was read last (its list is {2})
};

class CorruptPairCluster : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptPairCluster, ReadingStops) {
  testing::TempDir dir;
  records(4);
  testing::writefile("pc.PairCluster", GetParam().text);
  setcluster();
  ASSERT_TRUE(variables.paircluster.allocated());
  if (GetParam().lastgood >= 1) {
    EXPECT_EQ(listof(1), (std::vector<int>{2}));
  }
  // With lastgood at most 1, lists 2 to 4 must all be empty. Where a third line "1,1" follows the
  // bad one, it would be valid for offspring 3, so a list there would show that reading went on.
  for (int i = 2; i <= 4; ++i) EXPECT_TRUE(listof(i).empty() || i <= GetParam().lastgood) << i;
}

// The sample is 4, so a count of 9 and a partner 77 are out of range. "1,2" on the second line
// pairs offspring 2 with itself, and "2,1" promises two partners but gives one.
INSTANTIATE_TEST_SUITE_P(Cases, CorruptPairCluster,
                         ::testing::Values(CorruptCase{"CountAboveSample", "1,2\n9,1,2,3,4,1,2,3,4,1\n1,1\n", 1},
                                           CorruptCase{"PartnerOutOfRange", "1,2\n1,77\n1,1\n", 1},
                                           CorruptCase{"PartnerItself", "1,2\n1,2\n1,1\n", 1},
                                           CorruptCase{"NegativeCount", "1,2\n-3\n1,1\n", 1},
                                           CorruptCase{"NotANumber", "1,2\nx\n1,1\n", 1},
                                           CorruptCase{"Truncated", "1,2\n2,1", 1}, CorruptCase{"Empty", "", 0}),
                         [](const ::testing::TestParamInfo<CorruptCase>& p) { return std::string(p.param.name); });

// The file of a whole stage: one line per offspring, "0" or "k,p1,...,pk"
// with k at most C, partners increasing, and symmetric unless a line is "0";
// 49 offspring make none.
struct StageCase {
  const char* name;
  std::vector<std::string> settings;
  bool file;
};

class PairClusterOfStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(PairClusterOfStage, Invariants) {
  testing::TempDir dir;
  testing::preparestage(GetParam().settings);
  pairrelation();
  const int n = variables.smplsize;
  ASSERT_EQ(std::filesystem::exists("pc.PairCluster"), GetParam().file);
  if (!GetParam().file) return;
  // Integer division: 50 offspring give a cap of 1 and 100 give 2.
  const int cap = n / 50;
  const auto l = lines(testing::readfile("pc.PairCluster"));
  ASSERT_EQ(static_cast<int>(l.size()), n);
  std::vector<std::vector<int>> lists(static_cast<std::size_t>(n) + 1);
  int nonzero = 0;
  for (int i = 1; i <= n; ++i) {
    std::istringstream in(l[static_cast<std::size_t>(i - 1)]);
    std::string field;
    std::getline(in, field, ',');
    const int k = std::stoi(field);
    ASSERT_LE(k, cap);
    auto& li = lists[static_cast<std::size_t>(i)];
    while (std::getline(in, field, ',')) li.push_back(std::stoi(field));
    ASSERT_EQ(static_cast<int>(li.size()), k) << l[static_cast<std::size_t>(i - 1)];
    // Strictly increasing, so a partner listed twice fails too.
    for (std::size_t m = 1; m < li.size(); ++m) EXPECT_LT(li[m - 1], li[m]);
    nonzero += k > 0 ? 1 : 0;
  }
  // Without this, a file of nothing but "0" lines would pass the other checks.
  EXPECT_GT(nonzero, 0);
  for (int i = 1; i <= n; ++i)
    for (const int p : lists[static_cast<std::size_t>(i)]) {
      // Symmetry can't be required of a partner over the cap: its own line is "0" although others
      // still name it, as with offspring 5 in the first test.
      const auto& back = lists[static_cast<std::size_t>(p)];
      if (back.empty()) continue;  // its line is "0"
      EXPECT_NE(std::find(back.begin(), back.end(), i), back.end()) << i << " " << p;
    }
}

// Families times family size gives samples of 49, 50 and 100, which covers both sides of the 50
// limit and caps of 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairClusterOfStage,
    ::testing::Values(
        StageCase{"FortyNine", {"families=7", "famsize=7", "famdist=fixed", "loci=12", "output=pc"}, false},
        StageCase{
            "Fifty", {"families=25", "famsize=2", "famdist=fixed", "loci=12", "output=pc", "maxmatings=1,1"}, true},
        StageCase{
            "Hundred", {"families=50", "famsize=2", "famdist=fixed", "loci=20", "output=pc", "maxmatings=1,1"}, true}),
    [](const ::testing::TestParamInfo<StageCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
