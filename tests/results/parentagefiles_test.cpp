// Parentage files on simulated projects whose archive holds the true pedigree;
// the scaling of a family's shares by the mean sibling probability of its
// members, against a recount over dyad files written by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "control/text.hpp"
#include "resultfixture.hpp"
#include "results/resultstage.hpp"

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

// A sibling-dyad record as the dyad stage writes it: kind 0 for the full-sib
// file, else the half-sib kind.
struct DyadRecord {
  std::int32_t i, j, kind;
  double P;
};

void writedyads(const std::string& name, const std::vector<DyadRecord>& records, bool withkind) {
  fio::UnformattedWriter out(name);
  // i, j, the kind in the half-sib file, P.
  std::vector<unsigned char> rec(withkind ? 20 : 16);
  for (const auto& r : records) {
    std::memcpy(rec.data(), &r.i, 4);
    std::memcpy(rec.data() + 4, &r.j, 4);
    if (withkind) std::memcpy(rec.data() + 8, &r.kind, 4);
    std::memcpy(rec.data() + rec.size() - 8, &r.P, 8);
    out.write(rec.data(), rec.size());
  }
  out.finish("test");
}

// The shares of a family whose members have the same assigned candidate are
// multiplied by the mean probability of the dyad records that pair two of
// those members (full-sib records, and half-sib records of the parent's own
// kind in a haplodiploid species); a family of one such member keeps its
// shares. The stage runs once with empty dyad files (shares unscaled) and
// once with records for every pair, of several values, the half-sib records
// of both kinds; the expected means are recounted from those records.
struct ScalingCase {
  const char* name;
  std::vector<std::string> settings;
  bool alone;  // the sample has offspring alone with their assigned candidate
};

void PrintTo(const ScalingCase& c, std::ostream* os) {
  *os << c.name;
}

class ParentageScaling : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(ParentageScaling, SharesScaleByTheMeanSiblingProbabilityOfTheFamily) {
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = 13;
  par.families = 6;
  par.famsize = 3.0;
  par.loci = 6;
  for (const auto& x : GetParam().settings) sim::setparam(par, x);
  testing::runresults(par, dyads());
  const auto& v = variables;
  const int n = v.smplsize;
  const std::string fs = trim(v.fname) + ".FSDyadUF", hs = trim(v.fname) + ".HSDyadUF";

  writedyads(fs, {}, false);
  writedyads(hs, {}, true);
  parentagefiles();
  const auto plain1 = listed(".Paternity");
  const auto plain2 = v.numcandidate(2) > 0 ? listed(".Maternity") : decltype(plain1){};

  std::vector<DyadRecord> full, half;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      full.push_back({i, j, 0, 0.2 + 0.07 * ((3 * i + 5 * j) % 9)});
      for (int kind = 1; kind <= (v.haplodiploid == 1 ? 2 : 1); ++kind)
        half.push_back({i, j, kind, 0.15 + 0.05 * ((7 * i + j + 4 * kind) % 11)});
    }
  writedyads(fs, full, false);
  writedyads(hs, half, true);
  parentagefiles();

  int scaled = 0, alone = 0;
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    const auto& plain = s == 1 ? plain1 : plain2;
    const auto now = listed(s == 1 ? ".Paternity" : ".Maternity");
    for (int o = 1; o <= n; ++o) {
      const int b = v.btinferparent(o, s);
      if (b == 0 || (s == 1 && v.offploid(o) != 2)) continue;
      // The offspring of o's family that have its assigned candidate.
      std::set<int> marked;
      for (int k = 1; k <= n; ++k)
        if (v.btindivloc(k, s) == v.btindivloc(o, s) && v.btinferparent(k, s) == b) marked.insert(k);
      double sum = 0.0;
      int pairs = 0;
      auto count = [&](const std::vector<DyadRecord>& records, int kind) {
        for (const auto& r : records)
          if ((kind == 0 || r.kind == kind) && marked.count(r.i) != 0 && marked.count(r.j) != 0) sum += r.P, ++pairs;
      };
      count(full, 0);
      count(half, v.haplodiploid == 1 ? s : 0);
      const double mean = pairs > 0 ? sum / pairs : 1.0;
      const std::string id = trimboth(v.offspringid(o));
      const auto p = plain.find(id), q = now.find(id);
      ASSERT_TRUE(p != plain.end() && q != now.end()) << id;
      ASSERT_EQ(q->second.size(), p->second.size()) << id;
      for (std::size_t k = 0; k < p->second.size(); ++k) {
        EXPECT_EQ(q->second[k].first, p->second[k].first) << id;
        EXPECT_NEAR(q->second[k].second, p->second[k].second * mean, 1.01e-4) << id << " sex " << s;
      }
      ++(marked.size() > 1 ? scaled : alone);
    }
  }
  EXPECT_GT(scaled, 4);
  EXPECT_EQ(alone > 0, GetParam().alone);
  archiveconfigremoveall();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentageScaling,
    ::testing::Values(ScalingCase{"Diploid", {"candfathers=1", "decoyfathers=2", "famsize=3"}, false},
                      ScalingCase{"Haplodiploid",
                                  {"haplodiploid=1", "haploid=0.3", "candfathers=1", "candmothers=1", "decoymothers=1",
                                   "famsize=2"},
                                  true}),
    [](const ::testing::TestParamInfo<ScalingCase>& p) { return std::string(p.param.name); });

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
