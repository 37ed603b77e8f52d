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

// Pair values chosen so that every offspring's best candidate of each sex
// has the LOD 1 + d and its runner-up the LOD 1 (the others -1), with the
// gaps d of the table below in turn; the thresholds 9.5, 8.5, ..., 0.5 for
// the levels 95% .. 50%, those of 95%, 75% and 50% replaced by the exact gaps
// of the offspring that should meet them. An offspring is assigned its best
// candidate at the highest level whose threshold its gap reaches, and not at
// all when the gap stays below the 50% threshold.
TEST(Parentage, GapAgainstTheThresholds) {
  testing::TempDir dir;
  testing::preparestage({"families=5", "famsize=2", "famdist=fixed", "loci=6", "alleles=4", "candfathers=1",
                         "candmothers=1", "decoyfathers=2", "decoymothers=2", "seed=5", "output=pa"});
  auto& v = variables;
  auto& sv = simuvariables;
  const int n = v.smplsize;
  ASSERT_EQ(n, 10);
  // The gap of offspring i is gaps[(i - 1) % 10]; offspring 1, 4 and 7 set
  // the thresholds of 50%, 75% and 95%.
  const double gaps[10] = {0.5, 0.45, 0.55, 5.5, 5.45, 5.55, 9.5, 9.45, 9.55, 3.0};
  singleparentlikelihood(0.0);
  FArray<double, 1> unrel;
  unrel.allocate(n);  // unrelated log likelihoods 0: the LOD is M - candidatelogl
  v.pairwiseoptionq = 1;
  const int c1 = v.numcandidate(1);
  v.prbpopair.allocate(n, 2);
  v.prbpopairtgt.allocate(c1 + v.numcandidate(2), n);
  for (FArray<double, 2>* t : {&sv.threshold2, &sv.thresholdh}) t->fill(1e9);
  // Per sex: offspring -> (assigned candidate, exact gap).
  std::map<int, std::pair<int, double>> want[2];
  for (int S = 1; S <= 2; ++S) {
    const int C = v.numcandidate(S);
    ASSERT_GE(C, 3);
    for (int i = 1; i <= n; ++i) {
      v.prbpopair(i, S) = view(v.prbpopairtgt, (S - 1) * c1 + 1, i, C);
      const int best = 1 + i % C, second = 1 + (i + 1) % C;
      std::vector<double> lod(static_cast<std::size_t>(C) + 1, -1.0);
      lod[static_cast<std::size_t>(best)] = 1.0 + gaps[(i - 1) % 10];
      lod[static_cast<std::size_t>(second)] = 1.0;
      // The LODs the stored single-precision values give.
      for (int c = 1; c <= C; ++c) {
        v.prbpopair(i, S)(c) = static_cast<float>(v.candidatelogl(c, S) + lod[static_cast<std::size_t>(c)]);
        lod[static_cast<std::size_t>(c)] = static_cast<double>(v.prbpopair(i, S)(c)) - v.candidatelogl(c, S);
      }
      want[S - 1][i] = {best, lod[static_cast<std::size_t>(best)] - lod[static_cast<std::size_t>(second)]};
    }
    for (int l = 1; l <= 10; ++l) sv.threshold(S, l) = 10.5 - l;
    sv.threshold(S, 10) = want[S - 1][1].second;
    sv.threshold(S, 5) = want[S - 1][4].second;
    sv.threshold(S, 1) = want[S - 1][7].second;
  }
  ExactSum d2;
  double w2 = 0.0;
  pairwiseparentage(unrel, d2, w2);
  for (int S = 1; S <= 2; ++S) {
    SCOPED_TRACE(S);
    std::map<std::string, std::pair<std::string, std::string>> lines;
    for (const auto& f : rows(readfile(S == 1 ? "pa.PairwisePaternity" : "pa.PairwiseMaternity")))
      lines[f[0]] = {f[1], f[2]};
    std::set<std::string> assigned;
    for (const auto& [i, w] : want[S - 1]) {
      const auto& [cand, gap] = w;
      int level = 0;
      for (int l = 10; l >= 1; --l)
        if (gap >= simuvariables.threshold(S, l)) level = l;
      const std::string id = trim(v.offspringid(i));
      SCOPED_TRACE(::testing::Message() << "offspring " << i << ", gap " << gap);
      if (level == 0) {
        EXPECT_EQ(lines.count(id), 0u);
        continue;
      }
      ASSERT_EQ(lines.count(id), 1u);
      EXPECT_EQ(lines[id].first, trimboth(v.cndparentid(cand, S)));
      EXPECT_EQ(lines[id].second, std::to_string(100 - 5 * level) + "%");
      assigned.insert(id);
    }
    EXPECT_EQ(assigned.size(), lines.size());
    EXPECT_EQ(assigned.size(), 9u);
  }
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

// A known father whose genotypes exclude him: the five lines of the message.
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
