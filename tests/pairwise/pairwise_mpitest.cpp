// The pairwise stage under several processes: the per-process parts merged in
// rank order, the merged pair files and partner lists byte for byte those of a
// one-process run, also with more processes than pairs, and the maternal half
// sibs next to an excluded paternal sibship.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/mergefile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

namespace fs = std::filesystem;
using testing::readfile;
using testing::rows;
using testing::writefile;

// One folder seen by every process (the processes share the file system).
class SharedDir {
 public:
  SharedDir() {
    std::int32_t pid = par::rank() == 0 ? static_cast<std::int32_t>(::getpid()) : 0;
    par::broadcast(&pid, sizeof pid, 0);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / ("vorpel-shared-" + name + "-" + std::to_string(pid));
    if (par::rank() == 0) {
      fs::remove_all(path_);
      fs::create_directories(path_);
    }
    par::barrier();
  }
  ~SharedDir() {
    par::barrier();
    std::error_code ec;
    if (par::rank() == 0) fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

const char* const kSuffix[] = {".OffGenotype",       ".DadGenotype",         ".MumGenotype",
                               ".AlleleFreq",        ".PairwiseFullSibDyad", ".PairwiseHalfSibDyad",
                               ".PairwiseCloneDyad", ".PairwisePaternity",   ".PairwiseMaternity"};

// Synthetic parts of every kind: kinds 0-2 with process 0's main file, an
// empty line, a line of blanks and a line of 3000 characters in each part;
// kinds 3, 4 and 7 a part on every process, with an "@" that stays; kind 5 a
// part on process 0 only; kinds 6 and 8 no part at all (no main file).
TEST(MergeFile, PartsInRankOrderThenDeleted) {
  SharedDir dir;
  auto& v = variables;
  v.fname = dir.file("mg");
  const int P = v.numthreads, r = v.threadid;
  const std::string longline(3000, 'x');
  for (int e = 0; e <= 8; ++e) {
    const std::string name = v.fname + kSuffix[e];
    const std::string tag = "k" + std::to_string(e) + "p" + std::to_string(r);
    if (e <= 2) {
      if (r == 0)
        writefile(name, "head0\n");
      else
        writefile(name + itoc(r), tag + "\n\n   \n" + longline + "\n");
    } else if (e == 3 || e == 4 || e == 7) {
      writefile(name + itoc(r), tag + "  \n@x\n");
    } else if (e == 5 && r == 0) {
      writefile(name + itoc(r), tag + "\n");
    }
  }
  mergefile(0, 3);
  mergefile(4, 8);
  par::barrier();
  for (int e = 0; e <= 8; ++e) {
    const std::string name = v.fname + kSuffix[e];
    std::string want;
    if (e <= 2) {
      want = "head0\n";
      for (int p = 1; p < P; ++p)
        want += "k" + std::to_string(e) + "p" + std::to_string(p) + "\n\n\n" + longline + "\n";
    } else if (e == 3 || e == 4 || e == 7) {
      for (int p = 0; p < P; ++p) want += "k" + std::to_string(e) + "p" + std::to_string(p) + "\n@x\n";
    } else if (e == 5) {
      want = "k5p0\n";
    }
    if (e == 6 || e == 8) {
      EXPECT_FALSE(fs::exists(name)) << name;
    } else {
      EXPECT_EQ(readfile(name), want) << name;
    }
    for (int p = 0; p < P; ++p) EXPECT_FALSE(fs::exists(name + itoc(p))) << name << p;
  }
}

struct StageFiles {
  std::vector<std::string> text;  // "" for an absent file
  std::vector<bool> present;
  std::string mid;
};

const char* const kStageFiles[] = {".PairwiseFullSibDyad", ".PairwiseHalfSibDyad", ".PairwiseCloneDyad",
                                   ".PairCluster",         ".PairwisePaternity",   ".PairwiseMaternity"};

StageFiles stagefiles(const std::string& base) {
  StageFiles f;
  for (const char* s : kStageFiles) {
    f.present.push_back(fs::exists(base + s));
    f.text.push_back(readfile(base + s));
  }
  f.mid = readfile(trim(variables.midfilename(5)));
  return f;
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  for (double x; in >> x;) out.push_back(x);
  return out;
}

struct StageCase {
  const char* name;
  std::vector<std::string> settings;
};

class PairStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(PairStage, SameFilesAsOneProcess) {
  const auto& settings = GetParam().settings;
  SharedDir shared;
  StageFiles together;
  {
    testing::TempDir local;
    testing::preparestage(settings, [&] { variables.fname = shared.file("st"); });
    pairrelation();
    par::barrier();
    together = stagefiles(shared.file("st"));
    if (variables.numknownprnt(2) > 0) {
      EXPECT_GT(simuvariables.threshold2(1, 1), 0.0);
    }
  }
  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;
  StageFiles alone;
  {
    const par::SoloScope solo;
    v.threadid = 0;
    v.numthreads = 1;
    testing::TempDir local;
    testing::preparestage(settings, [] { variables.fname = "st"; });
    pairrelation();
    alone = stagefiles("st");
  }
  v.threadid = rank;
  v.numthreads = size;
  for (std::size_t k = 0; k < alone.text.size(); ++k) {
    EXPECT_EQ(together.present[k], alone.present[k]) << kStageFiles[k];
    EXPECT_EQ(together.text[k], alone.text[k]) << kStageFiles[k];
  }
  EXPECT_TRUE(alone.present[0]);
  // The starting values too: their statistics are summed exactly and the
  // parentage thresholds simulated by process 0 alone.
  const auto a = numbers(alone.mid), b = numbers(together.mid);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(alone.mid, together.mid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairStage,
    ::testing::Values(StageCase{"DyadTablesWithClones",
                                {"families=12", "famsize=5", "fathers=8", "loci=10", "clones=3", "cloneinference=1",
                                 "knownfathers=3", "knownpatsibs=2", "error=0.01", "method=1"}},
                      StageCase{"PairMatrices", {"families=12", "famsize=5", "fathers=8", "loci=10", "method=2"}},
                      StageCase{"HaplodiploidMonogamous",
                                {"haplodiploid=1", "families=10", "famsize=3", "maxmatings=1,1", "loci=8"}},
                      StageCase{"FewerPairsThanProcesses", {"families=1", "famsize=2", "famdist=fixed", "loci=6"}}),
    [](const ::testing::TestParamInfo<StageCase>& p) { return std::string(p.param.name); });

// A correct excluded paternal sibship rules out a common father only: every
// excluded pair of maternal half sibs (a mother with two fathers' families)
// that the half-sib file lists for the project without the exclusions stays
// listed with them, with the dyad tables and with the pair matrices.
class ExcludedPaternalSibship : public ::testing::TestWithParam<StageCase> {};

TEST_P(ExcludedPaternalSibship, MaternalHalfSibsStayListed) {
  SharedDir shared;
  auto halfsibfile = [&](const std::vector<std::string>& settings, sim::Simulation& s) {
    testing::TempDir local;
    s = testing::preparestage(settings, [&] { variables.fname = shared.file("ex"); });
    pairrelation();
    par::barrier();
    return testing::pairsof(readfile(shared.file("ex") + ".PairwiseHalfSibDyad"));
  };
  std::vector<std::string> settings = GetParam().settings;
  sim::Simulation s;
  const auto before = halfsibfile(settings, s);
  settings.push_back("exclpatsibs=3");
  const auto after = halfsibfile(settings, s);
  ASSERT_GT(s.excludedsib[0].size(), 0u);
  int kept = 0;
  for (const auto& [o, others] : s.excludedsib[0])
    for (const int q : others) {
      const auto& x = s.indiv[static_cast<std::size_t>(o)];
      const auto& y = s.indiv[static_cast<std::size_t>(q)];
      ASSERT_NE(x.father, y.father);
      const auto [a, b] = std::minmax(x.id, y.id);
      if (x.mother != y.mother || before.count({a, b}) == 0) continue;
      EXPECT_EQ(after.count({a, b}), 1u) << a << "," << b;
      ++kept;
    }
  EXPECT_GT(kept, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExcludedPaternalSibship,
                         ::testing::Values(StageCase{"DyadTables",
                                                     {"families=6", "famsize=4", "famdist=fixed", "fathers=6",
                                                      "mothers=4", "loci=40", "alleles=8", "seed=3", "method=1"}},
                                           StageCase{"PairMatrices",
                                                     {"families=6", "famsize=4", "famdist=fixed", "fathers=6",
                                                      "mothers=4", "loci=40", "alleles=8", "seed=3", "method=2"}}),
                         [](const ::testing::TestParamInfo<StageCase>& p) { return std::string(p.param.name); });

// With candidates the thresholds come from replicates divided over the
// processes, so they depend on the number of processes; every process holds
// the same ones, the pair files still equal the one-process files, and the
// 95% assignments agree with the one-process run for at least 95% of offspring.
std::map<std::string, std::string> at95(const std::string& text) {
  std::map<std::string, std::string> out;
  for (const auto& f : rows(text))
    if (f.size() == 7 && std::stoi(f[2]) >= 95) out[f[0]] = f[1];
  return out;
}

class PairStageCandidates : public ::testing::TestWithParam<StageCase> {};

TEST_P(PairStageCandidates, SameThresholdsEverywhereAndAgreeingAssignments) {
#ifndef NDEBUG
  // A simulated calibration of 200 offspring: minutes under the sanitizers, so
  // it runs in the optimised build only.
  GTEST_SKIP() << "runs in the optimised build";
#endif
  const std::vector<std::string>& settings = GetParam().settings;
  SharedDir shared;
  StageFiles together;
  std::vector<double> mine;
  {
    testing::TempDir local;
    testing::preparestage(settings, [&] { variables.fname = shared.file("st"); });
    pairrelation();
    par::barrier();
    together = stagefiles(shared.file("st"));
    for (const FArray<double, 2>* t : {&simuvariables.threshold, &simuvariables.threshold2, &simuvariables.thresholdh})
      for (std::size_t k = 0; k < t->size(); ++k) mine.push_back(t->data()[k]);
  }
  std::vector<double> all(mine.size() * static_cast<std::size_t>(par::size()));
  par::allgather(mine.data(), mine.size(), all.data());
  for (int r = 1; r < par::size(); ++r)
    for (std::size_t k = 0; k < mine.size(); ++k) EXPECT_EQ(all[r * mine.size() + k], mine[k]) << r << " " << k;
  EXPECT_GT(*std::max_element(mine.begin(), mine.end()), 0.0);

  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;
  StageFiles alone;
  {
    const par::SoloScope solo;
    v.threadid = 0;
    v.numthreads = 1;
    testing::TempDir local;
    testing::preparestage(settings, [] { variables.fname = "st"; });
    pairrelation();
    alone = stagefiles("st");
  }
  v.threadid = rank;
  v.numthreads = size;
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(together.text[k], alone.text[k]) << kStageFiles[k];
  for (std::size_t k = 4; k < 6; ++k) {
    ASSERT_TRUE(alone.present[k]);
    ASSERT_TRUE(together.present[k]);
    const auto a = at95(alone.text[k]), b = at95(together.text[k]);
    int differ = 0;
    for (int i = 1; i <= v.smplsize; ++i) {
      const std::string id = trim(v.offspringid(i));
      const auto x = a.find(id), y = b.find(id);
      const bool same = (x == a.end() && y == b.end()) || (x != a.end() && y != b.end() && x->second == y->second);
      differ += same ? 0 : 1;
    }
    EXPECT_LE(differ, 0.05 * v.smplsize) << kStageFiles[k];
  }
}

// The second case has known mothers: the paternities of their offspring use
// the thresholds of the simulated trios.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairStageCandidates,
    ::testing::Values(StageCase{"NoKnownParents",
                                {"families=30", "famsize=3", "loci=12", "alleles=6", "error=0.01", "candfathers=0.5",
                                 "candmothers=1", "decoyfathers=4", "seed=17", "method=1"}},
                      StageCase{"KnownMothers",
                                {"families=30", "famsize=3", "loci=12", "alleles=6", "error=0.01", "candfathers=0.5",
                                 "candmothers=1", "decoyfathers=4", "knownmothers=60", "seed=17", "method=1"}}),
    [](const ::testing::TestParamInfo<StageCase>& p) { return std::string(p.param.name); });

// Calibration on simulated projects of 200 offspring: of the assignments at
// 95% at least 90% are true parents, at 80% or above at least 75%, and the
// thresholds fall with the confidence level (on every process, from the
// replicates process 0 simulates). Without known parents both parentage files count; with known
// mothers, the paternities of their offspring, which use the thresholds of the
// simulated trios.
struct CalibrationCase {
  const char* name;
  std::vector<std::string> settings;
  bool knownmothers;
  int least95;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, ConfidenceIsCalibrated) {
#ifndef NDEBUG
  // Minutes under the sanitizers, so it runs in the optimised build only.
  GTEST_SKIP() << "runs in the optimised build";
#endif
  const CalibrationCase& c = GetParam();
  SharedDir shared;
  testing::TempDir local;
  const auto s = testing::preparestage(c.settings, [&] { variables.fname = shared.file("cal"); });
  ASSERT_EQ(variables.smplsize, 200);
  pairrelation();
  par::barrier();
  const auto& sv = simuvariables;
  for (int S = 1; S <= (c.knownmothers ? 1 : 2); ++S)
    for (int l = 2; l <= 10; ++l) {
      const double t = c.knownmothers ? sv.threshold2(S, l) : sv.threshold(S, l);
      const double above = c.knownmothers ? sv.threshold2(S, l - 1) : sv.threshold(S, l - 1);
      EXPECT_LE(t, above + 1e-12) << S << " " << l;
    }
  std::map<std::string, std::array<std::string, 2>> truth;
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    truth[x.id] = {s.indiv[static_cast<std::size_t>(x.father)].id, s.indiv[static_cast<std::size_t>(x.mother)].id};
  }
  std::set<std::string> withmother;
  for (const auto& e : s.knownparent[1]) withmother.insert(s.indiv[static_cast<std::size_t>(e[0])].id);
  if (c.knownmothers) {
    ASSERT_GT(withmother.size(), 50u);
  }
  int n95 = 0, ok95 = 0, n80 = 0, ok80 = 0;
  for (int S = 1; S <= (c.knownmothers ? 1 : 2); ++S) {
    for (const auto& f : rows(readfile(shared.file("cal") + (S == 1 ? ".PairwisePaternity" : ".PairwiseMaternity")))) {
      if (f.size() < 3 || (c.knownmothers && withmother.count(f[0]) == 0)) continue;
      const int conf = std::stoi(f[2]);
      const bool ok = truth.at(f[0])[static_cast<std::size_t>(S - 1)] == f[1];
      n95 += conf >= 95 ? 1 : 0;
      ok95 += conf >= 95 && ok ? 1 : 0;
      n80 += conf >= 80 ? 1 : 0;
      ok80 += conf >= 80 && ok ? 1 : 0;
    }
  }
  EXPECT_GT(n95, c.least95);
  EXPECT_GE(ok95, 0.9 * n95);
  EXPECT_GE(ok80, 0.75 * n80);
}

INSTANTIATE_TEST_SUITE_P(
    Projects, Calibration,
    ::testing::Values(CalibrationCase{"NoKnownParents",
                                      {"families=50", "famsize=4", "famdist=fixed", "loci=15", "alleles=8",
                                       "error=0.01", "candfathers=0.5", "candmothers=0.5", "decoyfathers=15",
                                       "decoymothers=15", "seed=21", "method=1"},
                                      false,
                                      20},
                      CalibrationCase{"KnownMothers",
                                      {"families=50", "famsize=4", "famdist=fixed", "loci=15", "alleles=8",
                                       "error=0.01", "candfathers=0.5", "candmothers=0.5", "decoyfathers=15",
                                       "decoymothers=15", "knownmothers=200", "seed=23", "method=1"},
                                      true,
                                      10}),
    [](const ::testing::TestParamInfo<CalibrationCase>& p) { return std::string(p.param.name); });

// The early stops of the DELTA simulation: with 100 loci of 20 equally
// frequent alleles and rare typing errors the true parents and the unrelated
// candidates lie more than 500 log units apart after 20 replicates, so the
// simulation runs 20 replicates and copies the rest; with 1% errors the gap
// is a few hundred units and it stops after 200. Process 0 simulates every
// replicate, as one process alone does, and the others none. (200 offspring
// give the allele frequencies; both sexes are simulated.)
struct EarlyStopCase {
  const char* name;
  const char* error;
  std::int32_t replicates;
};

class DeltaEarlyStop : public ::testing::TestWithParam<EarlyStopCase> {};

TEST_P(DeltaEarlyStop, ProcessZeroStopsAfterItsReplicates) {
  const EarlyStopCase& c = GetParam();
#ifndef NDEBUG
  // 200 replicates per sex take a minute under the sanitizers.
  if (c.replicates > 20) GTEST_SKIP() << "runs in the optimised build";
#endif
  SharedDir shared;
  testing::TempDir local;
  testing::preparestage({"families=50", "famsize=4", "famdist=fixed", "loci=100", "alleles=20", "freq=equal",
                         std::string("error=") + c.error, std::string("dropout=") + c.error, "candfathers=0.5",
                         "candmothers=1", "seed=1"},
                        [&] { variables.fname = shared.file("es"); });
  auto& v = variables;
  v.parallelq = 0;
  v.numberfsfamily = 0;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  setfamilystruc(v.smplsize, 2);
  determinedeltavalue(2);
  std::vector<std::int32_t> all(2 * static_cast<std::size_t>(par::size()));
  const std::int32_t mine[2] = {simuvariables.nsimulated(1), simuvariables.nsimulated(2)};
  par::allgather(mine, 2, all.data());
  for (std::size_t k = 0; k < all.size(); ++k)
    EXPECT_EQ(all[k], k < 2 ? c.replicates : 0) << "process " << k / 2 << ", sex " << k % 2 + 1;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeltaEarlyStop,
                         ::testing::Values(EarlyStopCase{"RareErrors", "0.0001", 20},
                                           EarlyStopCase{"OnePercentErrors", "0.01", 200}),
                         [](const ::testing::TestParamInfo<EarlyStopCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
