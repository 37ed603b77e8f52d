// Pairwise parentage on simulated projects: candidates assigned by LOD, the
// confidence levels from the thresholds, known parents at 100%, the exact
// file layout, and the stop on a known parent that cannot be the parent.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

using testing::readfile;
using testing::rows;

const char* const kHeader = "OffspringID,CandidateID,Confidence,#OffGtype,#PrntGtype,#PairGtype,#ExcLoci\n";

std::vector<std::string> project(std::vector<std::string> more) {
  std::vector<std::string> s{"families=12",   "famsize=4",      "loci=20",        "alleles=8", "candfathers=1",
                             "candmothers=1", "decoyfathers=4", "decoymothers=4", "seed=3",    "output=pa"};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

// True parents' IDs of each offspring ID.
std::map<std::string, std::array<std::string, 2>> parentsof(const sim::Simulation& s) {
  std::map<std::string, std::array<std::string, 2>> out;
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    out[x.id] = {x.father >= 0 ? s.indiv[static_cast<std::size_t>(x.father)].id : "",
                 s.indiv[static_cast<std::size_t>(x.mother)].id};
  }
  return out;
}

// Thresholds 9, 8, ..., 0 for levels 95% .. 50% in every set.
void steppedthresholds() {
  for (FArray<double, 2>* t : {&simuvariables.threshold, &simuvariables.threshold2, &simuvariables.thresholdh})
    for (int s = 1; s <= 2; ++s)
      for (int l = 1; l <= 10; ++l) (*t)(s, l) = 10.0 - l;
}

TEST(Parentage, TrueParentsWithTheirConfidence) {
  testing::TempDir dir;
  const auto s = testing::preparestage(project({}));
  auto& v = variables;
  FArray<double, 1> unrel;
  unrel.allocate(v.smplsize);
  singleindivlikelihood(0.0, v.smplsize, 0, unrel);
  steppedthresholds();
  ExactSum d2;
  double w2 = 0.0;
  pairwiseparentage(unrel, d2, w2);
  EXPECT_GT(w2, 0.0);
  EXPECT_GT(d2.value(), 0.0);
  const auto truth = parentsof(s);
  const std::set<std::string> confidences{"95%", "90%", "85%", "80%", "75%", "70%", "65%", "60%", "55%", "50%"};
  for (int S = 1; S <= 2; ++S) {
    const std::string text = readfile(S == 1 ? "pa.PairwisePaternity" : "pa.PairwiseMaternity");
    ASSERT_EQ(text.rfind(kHeader, 0), 0u);
    const auto r = rows(text);
    int correct = 0;
    for (const auto& f : r) {
      ASSERT_EQ(f.size(), 7u);
      EXPECT_EQ(confidences.count(f[2]), 1u) << f[2];
      correct += truth.at(f[0])[static_cast<std::size_t>(S - 1)] == f[1] ? 1 : 0;
      // Locus counts: typed offspring and candidate loci of the 20, no error.
      EXPECT_EQ(f[3], "20");
      EXPECT_EQ(f[4], "20");
      EXPECT_EQ(f[5], "20");
      EXPECT_EQ(f[6], "0");
    }
    EXPECT_GE(r.size(), 40u);
    EXPECT_GE(correct, 0.95 * static_cast<double>(r.size()));
  }
}

// Every DELTA at or above the 95% threshold: all assignments at 95%; the
// thresholds above every DELTA: nothing assigned.
TEST(Parentage, LevelsFollowTheThresholds) {
  testing::TempDir dir;
  testing::preparestage(project({}));
  auto& v = variables;
  FArray<double, 1> unrel;
  unrel.allocate(v.smplsize);
  singleindivlikelihood(0.0, v.smplsize, 0, unrel);
  ExactSum d2;
  double w2 = 0.0;
  pairwiseparentage(unrel, d2, w2);  // all thresholds 0
  for (const auto& f : rows(readfile("pa.PairwisePaternity"))) EXPECT_EQ(f[2], "95%");
  simuvariables.threshold.fill(1e9);
  pairwiseparentage(unrel, d2, w2);
  EXPECT_EQ(readfile("pa.PairwisePaternity"), kHeader);
}

TEST(Parentage, NoCandidateFathersNoPaternityFile) {
  testing::TempDir dir;
  testing::preparestage(project({"candfathers=0", "decoyfathers=0"}));
  pairrelation();
  EXPECT_FALSE(std::filesystem::exists("pa.PairwisePaternity"));
  EXPECT_TRUE(std::filesystem::exists("pa.PairwiseMaternity"));
}

TEST(Parentage, KnownParentAtHundredPercent) {
  testing::TempDir dir;
  const auto s = testing::preparestage(project({"knownfathers=3"}));
  pairrelation();
  int known = 0;
  for (const auto& f : rows(readfile("pa.PairwisePaternity"))) {
    if (f[2] != "100%") continue;
    ++known;
    EXPECT_EQ(parentsof(s).at(f[0])[0], f[1]);
  }
  EXPECT_EQ(known, 3);
}

// A known father whose genotypes exclude him: the five documented lines.
TEST(Parentage, MismatchedKnownParentStops) {
  testing::TempDir dir;
  const auto s = testing::preparestage(project({}), [] {
    // Offspring 1's known father: a decoy (unrelated) candidate.
    auto& v = variables;
    v.indivparent(1, 1) = v.numcandidate(1);
  });
  const std::string text = testing::errorfileof([] { pairrelation(); });
  EXPECT_NE(text.find("Offspring " + trim(variables.offspringid(1)) + " & known parent "), std::string::npos) << text;
  EXPECT_NE(text.find(" have mismatched genotypes, possibly at loci: "), std::string::npos);
  EXPECT_NE(text.find("!\nTo run the program, you have to:\n  1. Check and correct the known relationship, or\n"
                      "  2. Allow for genotyping errors (false alleles) in data\nProgram stops!\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Program stopped in subroutine PairwiseInference"), std::string::npos);
}

}  // namespace
}  // namespace vorpel
