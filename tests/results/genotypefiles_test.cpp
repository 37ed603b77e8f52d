// The inferred genotype files and the allele-frequency file of whole runs on
// simulated projects whose archive holds the true pedigree: the unsampled
// parents' first estimates recover their true genotypes, the typing-error
// flag picks out the genotypes the simulation corrupted, the updated
// frequencies of every marker sum to one, and a run without genotype
// inference leaves header-only genotype files and no frequency file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/text.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

// Frees the archive a run leaves, whatever way the test ends.
struct ArchiveCleanup {
  ~ArchiveCleanup() { archiveconfigremoveall(); }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string s; std::getline(in, s, ',');) out.push_back(s);
  return out;
}

// Parent labels of every offspring in ".BestConfig" (fixed columns 20, 21, 21).
std::map<std::string, std::pair<std::string, std::string>> bestparents(const std::string& name) {
  std::map<std::string, std::pair<std::string, std::string>> out;
  const auto all = lines(testing::readfile(name));
  for (std::size_t k = 1; k < all.size(); ++k) {
    const std::string& s = all[k];
    out[trimboth(s.substr(0, 20))] = {trimboth(s.substr(20, 21)), trimboth(s.substr(41, 21))};
  }
  return out;
}

// A genotype of allele names as a sorted pair.
std::pair<int, int> named(const sim::SimLocus& locus, const sim::Gt& g) {
  const int a = locus.names[static_cast<std::size_t>(g[0] - 1)];
  const int b = g[1] > 0 ? locus.names[static_cast<std::size_t>(g[1] - 1)] : a;
  return {std::min(a, b), std::max(a, b)};
}

std::pair<int, int> sorted(int a, int b) {
  return {std::min(a, b), std::max(a, b)};
}

int locusindex(const sim::Simulation& s, const std::string& marker) {
  for (std::size_t l = 0; l < s.loci.size(); ++l)
    if (s.loci[l].name == marker) return static_cast<int>(l);
  ADD_FAILURE() << "no marker " << marker;
  return 0;
}

// Large families, half the parents (the fathers) unsampled, 15 loci typed with 2% errors;
// the archive holds the true pedigree, so the inference works on the true
// families.
TEST(GenotypeFiles, UnsampledParentsAndTypingErrorsAreRecovered) {
  const testing::TempDir dir;
  const ArchiveCleanup cleanup;
  sim::SimParams par;
  par.seed = 34;
  par.families = 6;
  par.famsize = 10.0;
  par.famdist = "fixed";
  sim::setparam(par, "maxmatings=1,1");
  par.loci = 15;
  par.alleles = 6;
  par.error = 0.02;
  // The mothers are sampled, the fathers not: the sampled mate tells which
  // alleles an offspring received from its father.
  par.candfathers = 0.0;
  par.candmothers = 1.0;
  const testing::ResultRun run = testing::runresults(par);
  const sim::Simulation& s = run.sim;
  const std::string base = trim(variables.fname);

  // Each parent label names the true parent of the offspring it is shown for.
  std::map<std::string, int> truth[2];
  for (const auto& [id, labels] : bestparents(base + ".BestConfig"))
    for (const int o : s.offspring) {
      const auto& x = s.indiv[static_cast<std::size_t>(o)];
      if (x.id != id) continue;
      truth[0][labels.first] = x.father;
      truth[1][labels.second] = x.mother;
    }

  int cells = 0, right = 0;
  const char* const files[2] = {".DadGenotype", ".MumGenotype"};
  for (int sex = 0; sex < 2; ++sex) {
    const auto all = lines(testing::readfile(base + files[sex]));
    ASSERT_GT(all.size(), 1u);
    for (std::size_t k = 1; k < all.size(); ++k) {
      const auto f = fields(all[k]);
      ASSERT_GE(f.size(), 8u) << all[k];
      const auto it = truth[sex].find(f[0]);
      ASSERT_NE(it, truth[sex].end()) << f[0];
      const auto& cands = s.candidates[static_cast<std::size_t>(sex)];
      if (std::find(cands.begin(), cands.end(), it->second) != cands.end()) continue;
      EXPECT_EQ(f[2] + f[3], "00") << "an unsampled parent shows no observed genotype: " << all[k];
      const int l = locusindex(s, f[1]);
      const auto& parent = s.indiv[static_cast<std::size_t>(it->second)];
      ++cells;
      right += sorted(std::stoi(f[5]), std::stoi(f[6])) ==
               named(s.loci[static_cast<std::size_t>(l)], parent.truth[static_cast<std::size_t>(l)]);
    }
  }
  ASSERT_GE(cells, 4 * 15);
  EXPECT_GE(right, 0.9 * cells) << right << " of " << cells;

  // Typing-error flags: corrupted genotypes against clean ones.
  int corrupted = 0, corruptedflagged = 0, clean = 0, cleanflagged = 0;
  std::map<std::string, int> offspring;
  for (const int o : s.offspring) offspring[s.indiv[static_cast<std::size_t>(o)].id] = o;
  const auto all = lines(testing::readfile(base + ".OffGenotype"));
  for (std::size_t k = 1; k < all.size(); ++k) {
    const auto f = fields(all[k]);
    const auto& x = s.indiv[static_cast<std::size_t>(offspring.at(f[0]))];
    const auto l = static_cast<std::size_t>(locusindex(s, f[1]));
    if (x.obs[l][0] == 0) continue;
    const bool flagged = f[4] == "1";
    if (named(s.loci[l], x.obs[l]) != named(s.loci[l], x.truth[l])) {
      ++corrupted;
      corruptedflagged += flagged;
    } else {
      ++clean;
      cleanflagged += flagged;
    }
  }
  ASSERT_GT(corrupted, 5);
  ASSERT_GT(clean, 500);
  const double rate1 = static_cast<double>(corruptedflagged) / corrupted;
  const double rate0 = static_cast<double>(cleanflagged) / clean;
  EXPECT_GE(rate1, 5.0 * rate0) << corruptedflagged << " of " << corrupted << " corrupted, " << cleanflagged << " of "
                                << clean << " clean";
}

struct FreqCase {
  const char* name;
  std::vector<std::string> settings;
};

class AlleleFreqFile : public ::testing::TestWithParam<FreqCase> {};

// Per marker the updated frequencies sum to one (each written with four
// decimals), and so do the initial ones; every marker of the project is there.
TEST_P(AlleleFreqFile, UpdatedFrequenciesOfEveryMarkerSumToOne) {
  const testing::TempDir dir;
  const ArchiveCleanup cleanup;
  sim::SimParams par;
  par.seed = 7;
  par.families = 6;
  par.famsize = 4.0;
  par.loci = 6;
  par.candmothers = 0.5;
  for (const auto& x : GetParam().settings) sim::setparam(par, x);
  const testing::ResultRun run = testing::runresults(par);
  const auto all = lines(testing::readfile(trim(variables.fname) + ".AlleleFreq"));
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], "MarkerID,AlleleID,InitialFreq,UpdatedFreq");
  std::map<std::string, std::vector<std::pair<double, double>>> markers;
  for (std::size_t k = 1; k < all.size(); ++k) {
    const auto f = fields(all[k]);
    ASSERT_EQ(f.size(), 4u) << all[k];
    markers[f[0]].push_back({std::stod(f[2]), std::stod(f[3])});
  }
  EXPECT_EQ(markers.size(), run.sim.loci.size());
  for (const auto& [marker, freqs] : markers) {
    double initial = 0.0, updated = 0.0;
    for (const auto& [p0, p1] : freqs) {
      initial += p0;
      updated += p1;
      EXPECT_GE(p1, 0.0) << marker;
    }
    const double K = static_cast<double>(freqs.size());
    EXPECT_NEAR(updated, 1.0, 1e-4 * K) << marker;
    EXPECT_NEAR(initial, 1.0, 1e-4 * K) << marker;
  }
}

INSTANTIATE_TEST_SUITE_P(Projects, AlleleFreqFile,
                         ::testing::Values(FreqCase{"codominant", {"alleles=7", "error=0.02"}},
                                           FreqCase{"dominant", {"dominant=3", "candfathers=0.5"}},
                                           FreqCase{"haplodiploid", {"haplodiploid=1", "error=0.01"}},
                                           FreqCase{"monoecious",
                                                    {"numsex=1", "selfing=0.3", "candmothers=0", "candfathers=0.5"}}),
                         [](const ::testing::TestParamInfo<FreqCase>& p) { return std::string(p.param.name); });

// Without genotype inference the genotype files hold their headers only and
// no frequency file is written.
TEST(AlleleFreqFile, NoInferenceLeavesHeadersAndNoFrequencies) {
  const testing::TempDir dir;
  const ArchiveCleanup cleanup;
  sim::SimParams par;
  par.seed = 9;
  par.families = 5;
  par.loci = 4;
  par.error = 0.02;
  testing::RunOptions o;
  o.adjust = [] { variables.allelefreest = 0; };
  testing::runresults(par, o);
  const std::string base = trim(variables.fname);
  EXPECT_FALSE(std::filesystem::exists(base + ".AlleleFreq"));
  for (const char* suffix : {".OffGenotype", ".DadGenotype", ".MumGenotype"}) {
    const auto all = lines(testing::readfile(base + suffix));
    ASSERT_EQ(all.size(), 1u) << suffix;
    EXPECT_TRUE(all[0].find(",MarkerID,") != std::string::npos) << suffix;
  }
}

}  // namespace
}  // namespace vorpel
