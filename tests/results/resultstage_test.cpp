// The result stage on simulated projects whose archive holds the true
// pedigree first: the best-configuration files show the true families and
// clusters up to relabelling.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/text.hpp"
#include "oracle/recount.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

// Parent names stay text because they are labels to compare, not numbers to match; only the
// cluster column is converted.
struct Row {
  std::string id, father, mother;
  int cluster = 0;
};

// A final newline gives no extra element, so the size is the number of lines. Empty text, which is
// also what a missing file reads as, gives no lines at all.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

// The rows of ".BestConfig" (fixed columns 20, 21, 21, 14).
std::vector<Row> bestconfig(const std::string& name) {
  std::vector<Row> rows;
  const auto all = lines(testing::readfile(name));
  // Row 0 is the header. The columns start at 0, 20, 41 (20+21) and 62 (41+21), and a line shorter
  // than 62 characters makes substr throw. With no lines the loop is skipped, and the caller's row
  // count check fails.
  for (std::size_t k = 1; k < all.size(); ++k) {
    const std::string& s = all[k];
    rows.push_back({trimboth(s.substr(0, 20)), trimboth(s.substr(20, 21)), trimboth(s.substr(41, 21)),
                    std::stoi(s.substr(62, 14))});
  }
  return rows;
}

// Whether two labellings of the same items make the same partition.
template <class A, class B>
::testing::AssertionResult samepartition(const std::vector<A>& a, const std::vector<B>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  std::map<A, B> ab;
  std::map<B, A> ba;
  // try_emplace keeps an existing entry, so the first sighting of a label sets its partner and
  // later ones are compared with it. Both directions are needed: a = {1,1} with b = {x,y} fails in
  // ab, while a = {1,2} with b = {x,x} passes ab and fails only in ba.
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!(ab.try_emplace(a[k], b[k]).first->second == b[k]))
      return ::testing::AssertionFailure() << "item " << k << " splits a group";
    if (!(ba.try_emplace(b[k], a[k]).first->second == a[k]))
      return ::testing::AssertionFailure() << "item " << k << " joins two groups";
  }
  return ::testing::AssertionSuccess();
}

// The name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores. The settings are key=value texts.
struct Case {
  const char* name;
  std::vector<std::string> settings;
};

class ResultStage : public ::testing::TestWithParam<Case> {};

TEST_P(ResultStage, BestFilesShowTheTruePedigree) {
  // Must exist before the run, since the result files are read back by relative name from the
  // current folder.
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = 11;
  par.families = 8;
  par.famsize = 3.0;
  par.loci = 5;
  // Applied after the common values above, so a case can override them.
  for (const auto& s : GetParam().settings) sim::setparam(par, s);
  testing::RunOptions o;
  o.alternatives = {-101.0, -102.5};
  const testing::ResultRun run = testing::runresults(par, o);
  const auto& v = variables;
  const int n = v.smplsize;
  const testing::LabelConfig& truth = run.truth;

  const std::vector<Row> rows = bestconfig(trim(v.fname) + ".BestConfig");
  // Fatal on a mismatch, because the loops below index rows by offspring number.
  ASSERT_EQ(static_cast<int>(rows.size()), n);
  // A monoecious configuration shows the smaller parent number (as numbered
  // in the archive, by first appearance) in the father column.
  testing::LabelConfig shown = truth;
  if (v.numsex == 1) {
    // The new number is worked out before the insertion, so the first parent gets 1, and a
    // repeated parent keeps its number. Fathers {7,3} and mothers {5,7} give 7=1, 5=2, 3=3:
    // offspring 1 stays as it is, and offspring 2 is swapped to show 7 as father.
    std::map<int, int> number;
    for (int i = 0; i < n; ++i)
      for (int x : {truth.father[static_cast<std::size_t>(i)], truth.mother[static_cast<std::size_t>(i)]})
        number.try_emplace(x, static_cast<int>(number.size()) + 1);
    for (std::size_t k = 0; k < shown.father.size(); ++k)
      if (number[shown.mother[k]] < number[shown.father[k]]) std::swap(shown.father[k], shown.mother[k]);
  }
  std::vector<std::string> fathers, mothers;
  std::vector<int> truefathers, truemothers;
  // The shared arrays count from 1 and the vectors from 0, hence the i - 1. Row order must equal
  // offspring order.
  for (int i = 1; i <= n; ++i) {
    const Row& r = rows[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(r.id, trimboth(v.offspringid(i)));
    const auto k = static_cast<std::size_t>(i - 1);
    // A haploid offspring has no father, so it is checked for the marker and left out of the
    // father partition. The father lists can therefore be shorter than the mother lists.
    if (v.offploid(i) != 2) {
      EXPECT_EQ(r.father, "*-") << i;
    } else {
      fathers.push_back(r.father);
      truefathers.push_back(shown.father[k]);
    }
    mothers.push_back(r.mother);
    truemothers.push_back(shown.mother[k]);
  }
  if (v.numsex == 1) {
    // One pool of parents: a label names one individual in either column.
    fathers.insert(fathers.end(), mothers.begin(), mothers.end());
    // Appended in the same order as the labels, so item k still means the same parent in both
    // lists. Two separate checks would miss a parent labelled one way as father and another way as
    // mother.
    truefathers.insert(truefathers.end(), truemothers.begin(), truemothers.end());
    EXPECT_TRUE(samepartition(fathers, truefathers));
  } else {
    EXPECT_TRUE(samepartition(fathers, truefathers));
    EXPECT_TRUE(samepartition(mothers, truemothers));
  }

  // Clusters: the recount oracle numbers them by first member, as the files do.
  oracle::Parentage p;
  p.onesex = v.numsex == 1;
  p.father = truth.father;
  p.mother = truth.mother;
  const std::vector<int> clusters = oracle::clusters(p);
  const auto clusterlines = lines(testing::readfile(trim(v.fname) + ".BestCluster"));
  ASSERT_EQ(static_cast<int>(clusterlines.size()), n + 1);
  EXPECT_EQ(clusterlines[0].size(), 87u);
  int previous = 0;
  for (std::size_t k = 1; k < clusterlines.size(); ++k) {
    const int c = std::stoi(clusterlines[k].substr(0, 12));
    EXPECT_GE(c, previous);
    previous = c;
  }
  // Compared number by number, not as a partition, since both sides use the same numbering.
  for (int i = 1; i <= n; ++i)
    EXPECT_EQ(rows[static_cast<std::size_t>(i - 1)].cluster, clusters[static_cast<std::size_t>(i - 1)]);

  // The sorted copy keeps every cluster in one run, in increasing cluster number.
  const std::vector<Row> ordered = bestconfig(trim(v.fname) + ".BestConfig_Ordered");
  ASSERT_EQ(ordered.size(), rows.size());
  for (std::size_t k = 1; k < ordered.size(); ++k) EXPECT_LE(ordered[k - 1].cluster, ordered[k].cluster);

  // Full-sib families: members listed per family, as in the truth.
  const auto fslines = lines(testing::readfile(trim(v.fname) + ".BestFSFamily"));
  // Maps each member to the line that lists it. The size check below then requires n different IDs
  // over all lines.
  std::map<std::string, int> family;
  for (std::size_t k = 1; k < fslines.size(); ++k) {
    std::istringstream members(fslines[k].substr(42));
    for (std::string id; std::getline(members, id, ',');) family[id] = static_cast<int>(k);
  }
  ASSERT_EQ(static_cast<int>(family.size()), n);
  std::vector<int> got;
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    got.push_back(family[trimboth(v.offspringid(i))]);
    // A haploid offspring gets father 0, so its family depends on the mother alone. With one sex
    // the pair is put in ascending order, so parents (3,5) and (5,3) count as one family.
    const int f = v.offploid(i) == 2 ? truth.father[k] : 0;
    const int m = truth.mother[k];
    expected.emplace_back(v.numsex == 1 ? std::min(f, m) : f, v.numsex == 1 ? std::max(f, m) : m);
  }
  EXPECT_TRUE(samepartition(got, expected));

  // No error-rate estimation: the header alone.
  EXPECT_EQ(lines(testing::readfile(trim(v.fname) + ".ErrorRate")).size(), 1u);
  const auto freq = lines(testing::readfile(trim(v.fname) + ".AlleleFreq"));
  ASSERT_FALSE(freq.empty());
  EXPECT_EQ(freq[0], "MarkerID,AlleleID,InitialFreq,UpdatedFreq");
  archiveconfigremoveall();
}

// The cases reach the different branches of the test: two separate parent pools, one shared pool
// with selfing, and haploid offspring without a father.
INSTANTIATE_TEST_SUITE_P(
    Species, ResultStage,
    ::testing::Values(Case{"dioecious", {"candfathers=0.5", "candmothers=0.5", "decoyfathers=1", "knownfathers=2"}},
                      Case{"monogamous", {"maxmatings=1,1", "candmothers=0.5"}},
                      Case{"monoecious", {"numsex=1", "selfing=0.3", "candfathers=0.5", "knownfathers=1"}},
                      Case{"haplodiploid", {"haplodiploid=1", "haploid=0.4", "candmothers=0.5"}}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
