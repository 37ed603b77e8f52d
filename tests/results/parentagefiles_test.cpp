// Parentage files on simulated projects whose archive holds the true pedigree.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/text.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// Listed candidates per offspring ID: (candidate ID, probability).
std::map<std::string, std::vector<std::pair<std::string, double>>> listed(const char* suffix) {
  std::map<std::string, std::vector<std::pair<std::string, double>>> out;
  const auto all = lines(testing::readfile(trim(variables.fname) + suffix));
  for (std::size_t k = 1; k < all.size(); ++k) {
    const auto f = split(all[k]);
    auto& l = out[f[0]];
    for (std::size_t c = 1; c + 1 < f.size(); c += 2) l.emplace_back(f[c], std::stod(f[c + 1]));
  }
  return out;
}

testing::RunOptions dyads() {
  testing::RunOptions o;
  o.compdyadprob = 1;
  return o;
}

TEST(ParentageFiles, AssignedAndKnownParentsComeFirst) {
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = 21;
  par.families = 6;
  par.loci = 8;
  for (const char* s : {"candfathers=0.7", "decoyfathers=2", "candmothers=0.5", "knownfathers=2", "haplodiploid=1",
                        "haploid=0.3", "exclfathers=3"})
    sim::setparam(par, s);
  const auto run = testing::runresults(par, dyads());
  const auto& v = variables;
  const auto fathers = listed(".Paternity");
  int assigned = 0;
  for (int i = 1; i <= v.smplsize; ++i) {
    const std::string id = trimboth(v.offspringid(i));
    const auto it = fathers.find(id);
    if (v.offploid(i) != 2) {
      EXPECT_EQ(it, fathers.end()) << "haploid " << id;
      continue;
    }
    const int c = run.truth.cand1[static_cast<std::size_t>(i - 1)];
    if (v.indivparent(i, 1) > 0) {
      ASSERT_NE(it, fathers.end()) << id;
      ASSERT_EQ(it->second.size(), 1u);
      EXPECT_EQ(it->second[0].first, trimboth(v.cndparentid(v.indivparent(i, 1), 1)));
      EXPECT_EQ(it->second[0].second, 1.0);
      continue;
    }
    if (c == 0) continue;
    ASSERT_NE(it, fathers.end()) << id;
    ++assigned;
    EXPECT_EQ(it->second[0].first, trimboth(v.cndparentid(c, 1))) << id;
    EXPECT_LE(it->second.size(), 9u);
    for (std::size_t k = 0; k < it->second.size(); ++k) {
      EXPECT_GE(it->second[k].second, 0.0005) << id;
      if (k > 0) {
        EXPECT_LE(it->second[k].second, it->second[k - 1].second) << id;
      }
      // An excluded candidate is never listed.
      for (int x = 1; x <= v.numcandidate(1); ++x)
        if (trimboth(v.cndparentid(x, 1)) == it->second[k].first && v.excludedparent.allocated()) {
          const auto& e = v.excludedparent(i, 1);
          const bool inlist = std::find(e.list.begin(), e.list.end(), x) != e.list.end();
          EXPECT_FALSE(e.n > 0 ? inlist : (e.n < 0 && !inlist)) << id << " lists excluded " << x;
        }
    }
  }
  EXPECT_GT(assigned, 0);
  archiveconfigremoveall();
}

TEST(ParentageFiles, WithoutAssignedCandidatesOnlyTheHeader) {
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = 4;
  par.families = 4;
  par.loci = 5;
  sim::setparam(par, "decoymothers=3");
  testing::runresults(par, dyads());
  EXPECT_EQ(testing::readfile(trim(variables.fname) + ".Maternity"), "OffspringID,InferredMum1,ProbMum1\n");
  EXPECT_FALSE(std::filesystem::exists(trim(variables.fname) + ".Paternity"));
  archiveconfigremoveall();
}

TEST(ParentageFiles, TrueRelationsOfASimulatedSampleAreRecovered) {
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = 8;
  par.families = 20;
  par.famsize = 3.0;
  par.loci = 15;
  for (const char* s : {"candfathers=0.6", "decoyfathers=3", "alleles=8"}) sim::setparam(par, s);
  const auto run = testing::runresults(par, dyads());
  const auto& v = variables;
  const int n = v.smplsize;
  // True full-sib pairs: P >= 0.9 for at least 90% of them.
  std::map<std::pair<std::string, std::string>, double> fs;
  for (const auto& l : lines(testing::readfile(trim(v.fname) + ".FullSibDyad")))
    if (const auto f = split(l); f.size() == 3 && f[0] != "OffspringID1") fs[{f[0], f[1]}] = std::stod(f[2]);
  int pairs = 0, sure = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      if (run.truth.father[a] != run.truth.father[b] || run.truth.mother[a] != run.truth.mother[b]) continue;
      ++pairs;
      sure += fs[{trimboth(v.offspringid(i)), trimboth(v.offspringid(j))}] >= 0.9 ? 1 : 0;
    }
  ASSERT_GT(pairs, 10);
  EXPECT_GE(sure, 0.9 * pairs) << sure << " of " << pairs;
  // The true sampled father ranks first for at least 90% of his offspring.
  const auto fathers = listed(".Paternity");
  int sampled = 0, first = 0;
  for (int i = 1; i <= n; ++i) {
    const int c = run.truth.cand1[static_cast<std::size_t>(i - 1)];
    if (c == 0) continue;
    ++sampled;
    const auto it = fathers.find(trimboth(v.offspringid(i)));
    first += it != fathers.end() && it->second[0].first == trimboth(v.cndparentid(c, 1)) ? 1 : 0;
  }
  ASSERT_GT(sampled, 10);
  EXPECT_GE(first, 0.9 * sampled) << first << " of " << sampled;
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
