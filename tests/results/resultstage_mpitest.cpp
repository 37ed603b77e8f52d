// The result stage writes the same files whatever the number of processes:
// a run with every process of the job against a one-process run of the same
// project and archive, also with more processes than loci.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/parallel.hpp"
#include "control/text.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

const char* const kSuffixes[] = {".BestCluster", ".BestFSFamily", ".BestConfig",  ".BestConfig_Ordered",
                                 ".Inbreeding",  ".ErrorRate",    ".AlleleFreq",  ".ConfigArchive",
                                 ".ParentPair",  ".Distribution", ".Selfer",      ".FullSibDyad",
                                 ".FSDyadUF",    ".HalfSibDyad",  ".HSDyadUF",    ".Paternity",
                                 ".Maternity",   ".OffGenotype",  ".DadGenotype", ".MumGenotype"};

// The result files of the run in the current folder (process 0's view). The
// allele-frequency file is the merged one, or its parts in process order
// where no merge has joined them.
std::map<std::string, std::string> resultfiles(int processes) {
  std::map<std::string, std::string> out;
  const std::string base = trim(variables.fname);
  for (const char* suffix : kSuffixes) {
    const std::string name = base + suffix;
    if (std::filesystem::exists(name)) out[suffix] = testing::readfile(name);
  }
  if (processes > 1 && out.count(".AlleleFreq") == 0) {
    std::string joined;
    for (int p = 0; p < processes; ++p) joined += testing::readfile(base + ".AlleleFreq" + itoc(p));
    out[".AlleleFreq"] = joined;
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> settings;
  int dyads = 1;             // the monoecious dyads wait for the selfing likelihood
  bool selfing = false;      // the selfing estimate of ".Inbreeding" must be above 0
  const char* id = nullptr;  // a new ID of the first offspring
};

class ResultStageProcesses : public ::testing::TestWithParam<Case> {};

TEST_P(ResultStageProcesses, EveryProcessCountWritesTheSameFiles) {
  sim::SimParams par;
  par.seed = 5;
  par.families = 7;
  par.famsize = 3.0;
  for (const auto& s : GetParam().settings) sim::setparam(par, s);
  testing::RunOptions o;
  o.alternatives = {-100.5, -103.0};
  o.compdyadprob = GetParam().dyads;
  if (GetParam().id != nullptr) o.adjust = [] { variables.offspringid(1) = GetParam().id; };
  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;

  std::map<std::string, std::string> many;
  {
    testing::SharedDir dir;
    testing::runresults(par, o);
    par::barrier();
    if (rank == 0) many = resultfiles(size);
    archiveconfigremoveall();
  }
  std::map<std::string, std::string> one;
  {
    const par::SoloScope solo;
    v.threadid = 0, v.numthreads = 1;
    const testing::TempDir dir;
    testing::runresults(par, o);
    one = resultfiles(1);
    archiveconfigremoveall();
  }
  v.threadid = rank, v.numthreads = size;
  if (rank != 0) return;
  ASSERT_GE(one.size(), 6u);
  for (const auto& [suffix, text] : one) {
    EXPECT_FALSE(text.empty()) << suffix;
    EXPECT_EQ(many[suffix], text) << suffix;
  }
  EXPECT_EQ(many.size(), one.size());
  if (GetParam().id != nullptr) {
    // The ID survives whole in every line of the offspring's genotypes.
    const std::string line = std::string("\n") + GetParam().id + ",";
    EXPECT_NE(many[".OffGenotype"].find(line), std::string::npos);
  }
  if (GetParam().selfing) {
    // Third line, third column: the selfing rate estimated from the full-sib families.
    std::istringstream in(one[".Inbreeding"]);
    std::string line, method, parameter;
    for (int k = 0; k < 3; ++k) std::getline(in, line);
    double estimate = 0.0;
    std::istringstream(line) >> method >> parameter >> estimate;
    EXPECT_EQ(parameter, "Selfing");
    EXPECT_GT(estimate, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Species, ResultStageProcesses,
    ::testing::Values(
        Case{"dioecious", {"loci=5", "candfathers=0.5", "candmothers=0.5", "knownfathers=1"}},
        Case{"fewloci", {"loci=2", "candmothers=0.5"}},
        // An offspring ID holding "@", with more processes than loci.
        Case{"atsign", {"loci=2", "error=0.02", "candfathers=0.5"}, 1, false, "O@1"},
        Case{"monoecious", {"numsex=1", "loci=4", "selfing=0.3", "candfathers=0.5"}, 0},
        // The selfed families of a project whose search outcome depends on the process count.
        Case{"selfing", {"seed=13", "numsex=1", "selfing=0.4", "families=8", "loci=8", "alleles=6"}, 0, true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel
