// Best candidate parents: the ranking against its definition (ties, excluded
// candidates, five kept, small shares, monoecious averaging), the line format
// of the ".BestPrntCND" file, the lists of prepared samples against the
// parent-offspring values by definition, the offspring and sexes without
// lists, the reuse of the file by a later start, damaged files, and the stops.
#include "prep/bestcandidates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "pairfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Genotypes;
using testing::PairSample;
using testing::TempDir;

constexpr double kLast = 1.00000001;
const float kOut = kImpossibleMark;

// The shares of a list rise and end at the value of the last kept slot.
void expectshares(const double* prob, int count, double last) {
  for (int k = 1; k < count; ++k) EXPECT_LE(prob[k - 1], prob[k]) << "slot " << k;
  if (count > 0) {
    EXPECT_EQ(prob[count - 1], last);
  }
}

// ---- The ranking ----

struct RankCase {
  const char* name;
  std::vector<float> w;
  bool monoecious;
  std::vector<int> cand;
  std::vector<double> prob;  // the last kept share is 1.00000001
  double weight;
};

std::vector<float> tencandidates(std::vector<float> first, float rest) {
  first.resize(10, rest);
  return first;
}

const float kHalf = std::log(0.5f);

const RankCase kRankCases[] = {
    {"TiesKeepCandidateOrder",
     {kOut, kOut, 0.0f, kOut, kOut, kOut, 0.0f, kOut, kOut, -1.0f},
     false,
     {3, 7, 10},
     {0.4223187982515182, 0.8446375965030364, kLast},
     0.5},
    {"AllExcluded", tencandidates({}, kOut), false, {}, {}, 0.0},
    {"FiveKeptOfTen", tencandidates({}, -3.0f), false, {1, 2, 3, 4, 5}, {0.2, 0.4, 0.6, 0.8, kLast}, 0.25},
    {"SixEqualKeepTheFirstFive",
     tencandidates({0, 0, 0, 0, 0, 0}, kOut),
     false,
     {1, 2, 3, 4, 5},
     {0.2, 0.4, 0.6, 0.8, kLast},
     0.5 * 5.0 / 6.0},
    {"LaterLargerValuesMoveUp",
     {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5},
     false,
     {10, 9, 8, 7, 6},
     {0.6364086465588308, 0.8705303038115674, 0.9566588482478362, 0.9883437690439604, kLast},
     0.4966535745378576},
    {"SharesBelowOneIn1e8AreDropped", tencandidates({0, -2}, -25.0f), false, {1, 2}, {0.8807970779778823, kLast}, 0.5},
    // Monoecious: the best holds 2/3, the second is not negligible: both 0.75.
    {"MonoeciousAveragesTheTwoBest", tencandidates({kHalf, 0}, -25.0f), true, {2, 1}, {0.5, kLast}, 0.5},
    {"DioeciousKeepsTheirShares", tencandidates({kHalf, 0}, -25.0f), false, {2, 1}, {2.0 / 3.0, kLast}, 0.5},
    {"MonoeciousSecondTooSmall",
     tencandidates({0, std::log(0.005f)}, -25.0f),
     true,
     {1, 2},
     {0.9950248756218907, kLast},
     0.5},
};

TEST(BestCandidateList, RanksByDefinition) {
  for (const auto& c : kRankCases) {
    SCOPED_TRACE(c.name);
    const BestList b = bestcandidatelist(c.w, c.monoecious);
    ASSERT_EQ(b.count, static_cast<int>(c.cand.size()));
    for (int k = 1; k <= b.count; ++k) {
      EXPECT_EQ(b.cand[k - 1], c.cand[k - 1]) << "slot " << k;
      EXPECT_NEAR(b.prob[k - 1], c.prob[k - 1], 1e-6) << "slot " << k;
    }
    expectshares(b.prob.data(), b.count, kLast);
    if (b.count > 0) {
      EXPECT_NEAR(b.weight, c.weight, 1e-6);
    }
  }
}

// ---- The file line ----

TEST(BestCandidateFile, LinesAreWrittenAsDocumented) {
  struct Case {
    BestList b;
    const char* line;
  };
  const Case cases[] = {
      {{}, "0"},
      {{2, {17, 4}, {0.99, kLast}, 0.5f}, "2,17,9.9000000000E-01,4,1.0000000100E+00,5.0000000000E-01"},
      {{5, {10, 2, 3, 4, 5}, {0.2, 0.4, 0.6, 0.8, kLast}, 0.25f},
       "5,10,2.0000000000E-01,2,4.0000000000E-01,3,6.0000000000E-01,4,8.0000000000E-01,5,1.0,2.5000000000E-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(bestcndline(c.b), c.line);
}

// ---- Prepared samples ----

// Loads a sample with many candidates and builds the lists through the table
// set-up; more settings after the defaults.
Genotypes prepare(
    PairSample p, const std::function<void()>& more = [] {}) {
  return testing::preparepairs(p, more);
}

PairSample manycandidates() {
  PairSample p{14, 6, 12, 10};
  p.seed = 21;
  return p;
}

// The lines of a file.
std::vector<std::string> lines(const std::string& name) {
  std::vector<std::string> out;
  std::istringstream in(testing::readfile(name));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The list in memory of offspring i and sex s.
BestList inmemory(int s, int i) {
  const auto& v = variables;
  BestList b;
  b.count = v.numbestcnd(s, i);
  for (int k = 1; k <= b.count; ++k) {
    b.cand[k - 1] = v.bestcnd(5 * s - 5 + k, i);
    b.prob[k - 1] = v.prbbestcnd(5 * s - 5 + k, i);
  }
  b.weight = b.count > 0 ? v.prbbestcnd1(s, i) : 0.0f;
  return b;
}

// Every list in memory against the parent-offspring values by definition:
// candidate c of sex s weighs exp(w(c) - max w), w(c) the pair log likelihood
// less the candidate's own; the kept ones are the largest, with their
// cumulative shares among the five largest, and the weight is half the share
// of all weight that the five hold.
void expectlistsbydefinition(const Genotypes& g) {
  const auto& v = variables;
  const int kind0 = v.numsex == 1 ? 7 : 6;
  int checked = 0;
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 9) continue;
    const int C = v.numcandidate(s);
    for (int i = 1; i <= v.smplsize; ++i) {
      SCOPED_TRACE("offspring " + std::to_string(i) + " sex " + std::to_string(s));
      const BestList b = inmemory(s, i);
      std::vector<double> w(static_cast<std::size_t>(C));
      for (int c = 1; c <= C; ++c)
        w[c - 1] = testing::pairbydefinition(g, kind0 + (v.numsex == 1 ? 0 : s), i, c) - v.candidatelogl(c, s);
      std::vector<double> sorted = w;
      std::sort(sorted.begin(), sorted.end(), std::greater<>());
      const double K = sorted[0];
      if (std::isinf(K)) {
        EXPECT_EQ(b.count, 0);
        continue;
      }
      std::vector<double> x(5);
      for (int k = 0; k < 5; ++k) x[k] = std::exp(sorted[k] - K);
      if (v.numsex == 1 && x[0] / (x[0] + x[1] + x[2] + x[3] + x[4]) > 0.5 && x[1] > 0.01 * x[0])
        x[0] = x[1] = (x[0] + x[1]) / 2;
      const double S = x[0] + x[1] + x[2] + x[3] + x[4];
      double N = 0.0;
      for (double y : w) N += std::exp(y - K);
      ASSERT_GE(b.count, 1);
      double cumulative = 0.0;
      for (int k = 1; k <= b.count; ++k) {
        EXPECT_NEAR(w[b.cand[k - 1] - 1], sorted[k - 1], 1e-4) << "slot " << k;
        cumulative += x[k - 1];
        if (k < b.count) {
          EXPECT_NEAR(b.prob[k - 1], cumulative / S, 1e-5) << "slot " << k;
        }
      }
      if (b.count < 5) {
        EXPECT_LT(x[b.count] / S, 1.01e-8);
      }
      EXPECT_NEAR(b.weight, 0.5 * S / N, 1e-5);
      expectshares(b.prob.data(), b.count, b.count == 5 ? 1.0 : kLast);
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

// The lists in memory hold exactly the values of the file's text.
void expectmemoryisthefile(const std::string& name) {
  const auto& v = variables;
  const auto text = lines(name);
  std::size_t r = 0;
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 9) continue;
    for (int i = 1; i <= v.smplsize; ++i, ++r) {
      ASSERT_LT(r, text.size());
      EXPECT_EQ(bestcndline(inmemory(s, i)), text[r]) << "line " << r + 1;
      const BestList b = inmemory(s, i);
      std::istringstream fields(text[r]);
      std::string field;
      std::vector<std::string> f;
      while (std::getline(fields, field, ',')) f.push_back(field);
      ASSERT_EQ(f.size(), b.count == 0 ? 1u : 2u * b.count + 2u) << text[r];
      for (int k = 1; k <= b.count; ++k) EXPECT_EQ(b.prob[k - 1], std::strtod(f[2 * k].c_str(), nullptr));
      if (b.count > 0) {
        EXPECT_EQ(b.weight, static_cast<float>(std::strtod(f.back().c_str(), nullptr)));
      }
    }
  }
  EXPECT_EQ(r, text.size());
}

TEST(BestCandidates, ListsFollowTheParentOffspringValues) {
  struct Case {
    const char* name;
    int numsex, quicksearch, allowinbreeding;
  };
  // The pair stage's parent-offspring values (pairwise option) or the step's
  // own; a monoecious sample, with and without selfing.
  const Case cases[] = {
      {"PairStageValues", 2, 1, 0}, {"OwnValues", 2, 0, 0}, {"Monoecious", 1, 1, 0}, {"MonoeciousSelfing", 1, 0, 1}};
  std::string dioeciousfile;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PairSample p = manycandidates();
    p.numsex = c.numsex;
    if (c.numsex == 1) p.mothers = p.fathers, p.samecandidates = 1;
    const Genotypes g = prepare(p, [&] {
      variables.quicksearchq = c.quicksearch;
      variables.allowinbreeding = c.allowinbreeding;
    });
    const auto& v = variables;
    EXPECT_EQ(v.pairwiseoptionq, c.quicksearch);
    expectlistsbydefinition(g);
    expectmemoryisthefile("fixture.BestPrntCND");
    // The step's own values are freed once the lists are built.
    EXPECT_EQ(v.prbpopairtgt.allocated(), c.quicksearch == 1);
    if (c.numsex == 2) {
      const std::string text = testing::readfile("fixture.BestPrntCND");
      if (dioeciousfile.empty()) dioeciousfile = text;
      EXPECT_EQ(text, dioeciousfile);
    }
  }
}

// Offspring with a known parent of the sex, haploid sons (fathers) and
// offspring with every candidate excluded have no list: the line "0".
// Excluded candidates never enter a list.
TEST(BestCandidates, SkippedOffspringAndExcludedCandidates) {
  TempDir dir;
  PairSample p = manycandidates();
  p.haplodiploid = 1;  // offspring 3, 6, 9, 12 haploid
  prepare(p, [] {
    auto& v = variables;
    v.indivparent(1, 1) = 4;
    v.indivparent(2, 2) = 7;
    testing::setexcluded(4, 1, 5, {1, 2, 3, 4, 5});
    testing::setexcluded(5, 2, -2, {4, 7});
    std::vector<std::int32_t> all(12);
    std::iota(all.begin(), all.end(), 1);
    testing::setexcluded(7, 1, 12, all);
  });
  const auto& v = variables;
  const auto text = lines("fixture.BestPrntCND");
  ASSERT_EQ(text.size(), 2u * 14u);
  auto line = [&](int s, int i) { return text[static_cast<std::size_t>((s - 1) * 14 + i - 1)]; };
  for (const auto& [s, i] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{1, 3}, std::pair{1, 6}, std::pair{1, 7}}) {
    EXPECT_EQ(line(s, i), "0") << s << "," << i;
    EXPECT_EQ(v.numbestcnd(s, i), 0);
  }
  EXPECT_NE(line(2, 3), "0");  // a haploid son has candidate mothers
  EXPECT_NE(line(2, 1), "0");
  for (int k = 1; k <= v.numbestcnd(1, 4); ++k) EXPECT_GT(v.bestcnd(k, 4), 5);
  ASSERT_GE(v.numbestcnd(2, 5), 1);
  for (int k = 1; k <= v.numbestcnd(2, 5); ++k) EXPECT_TRUE(v.bestcnd(5 + k, 5) == 4 || v.bestcnd(5 + k, 5) == 7);
}

TEST(BestCandidates, OnlySexesWithMoreThanNineCandidates) {
  struct Case {
    int fathers, mothers, lo, hi;
  };
  const Case cases[] = {{9, 10, 6, 10}, {10, 9, 1, 5}, {10, 10, 1, 10}, {9, 9, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fathers) + " fathers, " + std::to_string(c.mothers) + " mothers");
    TempDir dir;
    PairSample p = manycandidates();
    p.fathers = c.fathers, p.mothers = c.mothers;
    prepare(p);
    const auto& v = variables;
    if (c.lo == 0) {
      EXPECT_FALSE(v.bestcnd.allocated());
      EXPECT_FALSE(v.numbestcnd.allocated());
      EXPECT_FALSE(std::filesystem::exists("fixture.BestPrntCND"));
      continue;
    }
    EXPECT_EQ(v.bestcnd.lbound(1), c.lo);
    EXPECT_EQ(v.bestcnd.ubound(1), c.hi);
    EXPECT_EQ(v.prbbestcnd.lbound(1), c.lo);
    EXPECT_EQ(lines("fixture.BestPrntCND").size(), static_cast<std::size_t>(14 * (c.hi - c.lo + 1) / 5));
    for (int i = 1; i <= 14; ++i) {
      if (c.fathers <= 9) {
        EXPECT_EQ(v.numbestcnd(1, i), 0);
      }
      if (c.mothers <= 9) {
        EXPECT_EQ(v.numbestcnd(2, i), 0);
      }
    }
    expectmemoryisthefile("fixture.BestPrntCND");
  }
}

// A later start takes the lists from the file (and leaves candidatelogl as it
// is); a file that does not hold valid lists for this sample is rebuilt.
TEST(BestCandidates, ALaterStartReadsTheFileOrRebuildsIt) {
  TempDir dir;
  prepare(manycandidates());
  auto& v = variables;
  const std::string name = "fixture.BestPrntCND";
  const std::string original = testing::readfile(name);
  const auto text = lines(name);

  auto restart = [&](const std::vector<std::string>& file) {
    std::string joined;
    for (const auto& l : file) joined += l + "\n";
    testing::writefile(name, joined);
    v.bestcnd.deallocate(), v.numbestcnd.deallocate(), v.prbbestcnd.deallocate(), v.prbbestcnd1.deallocate();
    v.candidatelogl.fill(7.0);
    setgetbestcnd();
  };

  // Offspring 2's fathers: a list of the file's own, read as written; blank lines are passed over.
  std::vector<std::string> edited = text;
  edited[1] = "2,11,2.5000000000E-01,3,1.0000000100E+00,1.2500000000E-01";
  edited.insert(edited.begin() + 5, "");
  restart(edited);
  EXPECT_EQ(v.numbestcnd(1, 2), 2);
  EXPECT_EQ(v.bestcnd(1, 2), 11);
  EXPECT_EQ(v.bestcnd(2, 2), 3);
  EXPECT_EQ(v.prbbestcnd(1, 2), 0.25);
  EXPECT_EQ(v.prbbestcnd(2, 2), kLast);
  EXPECT_EQ(v.prbbestcnd1(1, 2), 0.125f);
  EXPECT_EQ(v.candidatelogl(1, 1), 7.0);

  struct Damage {
    const char* name;
    std::size_t line;
    const char* text;  // nullptr: the file ends before this line
  };
  const Damage damages[] = {
      {"CountAboveFive", 0, "6,1,0.1,2,0.2,3,0.3,4,0.4,5,0.5,6,1.0,0.2"},
      {"NegativeCount", 3, "-1"},
      {"CandidateZero", 4, "1,0,1.0000000100E+00,0.5"},
      {"CandidateBeyondTheSex", 20, "1,11,1.0000000100E+00,0.5"},  // mothers: 10 candidates
      {"FallingShares", 6, "3,1,0.6,2,0.5,3,1.0000000100E+00,0.4"},
      {"LastShareBelowOne", 7, "2,1,0.5,2,0.9,0.4"},
      {"WeightMissing", 8, "1,3,1.0000000100E+00"},
      {"NotANumber", 9, "x"},
      {"Short", 27, nullptr},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<std::string> bad = text;
    if (d.text == nullptr)
      bad.resize(d.line);
    else
      bad[d.line] = d.text;
    restart(bad);
    EXPECT_EQ(testing::readfile(name), original);
    EXPECT_NE(v.candidatelogl(1, 1), 7.0);  // recomputed
    expectmemoryisthefile(name);
  }
}

TEST(BestCandidates, GetbestcndReadsTheDocumentedExample) {
  TempDir dir;
  auto& v = variables;
  v.smplsize = 1;
  v.numcandidate(1) = 20;
  v.numcandidate(2) = 3;
  v.bestcnd.allocate(5, 1), v.prbbestcnd.allocate(5, 1), v.numbestcnd.allocate(2, 1), v.prbbestcnd1.allocate(2, 1);
  v.numbestcnd.fill(0);
  testing::writefile("x.BestPrntCND", "2,17,9.9000000000E-01,4,1.0000000100E+00,4.9950000000E-01\n");
  std::int32_t ok = 0;
  getbestcnd("x.BestPrntCND", ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(v.numbestcnd(1, 1), 2);
  EXPECT_EQ(v.bestcnd(1, 1), 17);
  EXPECT_EQ(v.bestcnd(2, 1), 4);
  EXPECT_EQ(v.prbbestcnd(1, 1), 0.99);
  EXPECT_EQ(v.prbbestcnd(2, 1), kLast);
  EXPECT_EQ(v.prbbestcnd1(1, 1), 0.4995f);
  getbestcnd("absent.BestPrntCND", ok);
  EXPECT_EQ(ok, 0);
}

TEST(BestCandidates, OutOfMemoryStops) {
  TempDir dir;
  testhooks::bestcndfailalloc = true;
  const std::string text = testing::errorfileof([] { prepare(manycandidates(), [] { variables.quicksearchq = 0; }); });
  testhooks::bestcndfailalloc = false;
  EXPECT_NE(text.find("Program stopped due to insufficient memory!"), std::string::npos) << text;
  EXPECT_NE(text.find("Program stopped in subroutine SetGetBestCnd"), std::string::npos) << text;
}

TEST(BestCandidates, AFailedLoadStopsNamingTheFile) {
  TempDir dir;
  prepare(manycandidates());
  const auto text = lines("fixture.BestPrntCND");
  testing::writefile("fixture.BestPrntCND", text[0] + "\n");
  const std::string message = testing::errorfileof([] { loadbestcnd("fixture.BestPrntCND"); });
  EXPECT_NE(message.find("Error in reading file fixture.BestPrntCND"), std::string::npos) << message;
  EXPECT_NE(message.find("Program stopped in subroutine SetGetBestCnd"), std::string::npos) << message;
}

}  // namespace
}  // namespace vorpel
