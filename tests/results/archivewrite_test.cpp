// Archive summaries recounted from the records the fixture archives: the
// true pedigree (log likelihood -100) and alternatives in which offspring k
// has parents of its own and no candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "control/text.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

// A line end after the last line adds no empty element, so the size of the result is the number of
// lines in the file.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

// Fields are cut at commas and not trimmed, so the blanks that pad a number stay in its text. An
// empty field after a final comma is dropped.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// The settings are applied after the defaults and can replace them. The fixed seed keeps the
// simulated pedigree the same from run to run.
sim::SimParams params(std::vector<std::string> settings) {
  sim::SimParams par;
  par.seed = 3;
  par.families = 6;
  par.famsize = 3.0;
  par.loci = 4;
  for (const auto& s : settings) sim::setparam(par, s);
  return par;
}

// The project name is trimmed first, because padding would otherwise end up between the name and
// the suffix.
std::string file(const char* suffix) {
  return testing::readfile(trim(variables.fname) + suffix);
}

// The ".Distribution" rows as numbers: row[c][j], j = 0 the count.
std::vector<std::vector<double>> distribution() {
  std::vector<std::vector<double>> rows;
  const auto all = lines(file(".Distribution"));
  // Row 0 of the file is the heading, so the numbers start at index 1.
  for (std::size_t k = 1; k < all.size(); ++k) {
    std::istringstream in(all[k]);
    std::vector<double> row;
    for (double x; in >> x;) row.push_back(x);
    rows.push_back(row);
  }
  return rows;
}

// The listed pairs of one offspring: (father, mother, probability text).
std::vector<std::vector<std::string>> pairsof(const std::string& id) {
  std::vector<std::vector<std::string>> out;
  // Each kept row holds all four fields: the offspring at 0, the father at 1, the mother at 2 and
  // the probability at 3. The id is compared as exact text, so callers pass it trimmed.
  for (const auto& l : lines(file(".ParentPair")))
    if (auto f = split(l); f.size() == 4 && f[0] == id) out.push_back(f);
  return out;
}

TEST(ArchiveSummaries, OneRecordGivesCertainCountsAndPairs) {
  const testing::TempDir dir;
  testing::runresults(params({"candfathers=0.5", "candmothers=0.5"}));
  const auto& v = variables;
  const auto all = lines(file(".Distribution"));
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0],
            "Number Fre(#PaternalFamily) Fre(#MaternalFamily) Fre(#FullSib-Family)   Fre(#Child/Father)   "
            "Fre(#Child/Mather)    Fre(#Mating/Male)  Fre(#Mating/Female)");
  EXPECT_EQ(all[0].size(), 153u);
  const auto rows = distribution();
  // A single configuration has one number of paternal, maternal and full-sib families, so in each
  // of these columns one row reads 1 and the others 0. The later columns describe parents, who may
  // differ within one configuration, and are left out here.
  for (std::size_t j = 1; j <= 3; ++j) {
    int ones = 0;
    for (const auto& r : rows) {
      EXPECT_TRUE(r[j] == 0.0 || r[j] == 1.0) << "column " << j;
      ones += r[j] == 1.0 ? 1 : 0;
    }
    EXPECT_EQ(ones, 1) << "column " << j;
  }
  for (int i = 1; i <= v.smplsize; ++i) {
    const auto p = pairsof(trimboth(v.offspringid(i)));
    ASSERT_EQ(p.size(), 1u) << i;
    // The leading blank is part of the expected text: 1.0000 takes six places in a field of width
    // seven.
    EXPECT_EQ(p[0][3], " 1.0000");
  }
  const auto archive = lines(file(".ConfigArchive"));
  EXPECT_EQ(archive[0], "Archived Configurations with corresponding log likelihood");
  EXPECT_EQ(archive[1], "Config#,1,LogLikelihood,-1.0000000000E+02");
  EXPECT_EQ(archive[2], "OffspringID,FatherID,MotherID,ClusterIndex");
  // Three heading lines come before the one row per offspring.
  EXPECT_EQ(static_cast<int>(archive.size()), 3 + v.smplsize);
  // The archive is kept in global records and would otherwise carry over into the next test.
  archiveconfigremoveall();
}

TEST(ArchiveSummaries, RecordsAreWeightedByTheirLikelihoods) {
  const testing::TempDir dir;
  testing::RunOptions o;
  // With the true pedigree at -100, the differences are -2, -4.44 and -4.49. The last two are
  // chosen to fall just on either side of a share of 0.01.
  o.alternatives = {-102.0, -104.44, -104.49};
  const auto run = testing::runresults(params({"candfathers=0.5", "candmothers=0.5", "decoyfathers=1"}), o);
  const auto& v = variables;
  // Weights 1, e^-2, e^-4.44, e^-4.49: offspring 1 has the pair (*, #) only in
  // the second record unless the truth gives it that pair too.
  const double W = 1.0 + std::exp(-2.0) + std::exp(-4.44) + std::exp(-4.49);
  const auto p1 = pairsof(trimboth(v.offspringid(1)));
  const bool unassigned = run.truth.cand1[0] == 0 && run.truth.cand2[0] == 0;
  if (unassigned) {
    ASSERT_EQ(p1.size(), 1u);
    EXPECT_EQ(p1[0][3], fio::fmt_f((1.0 + std::exp(-2.0)) / W, 7, 4));
  } else {
    // W is about 1.1584, so the second record has a share of 0.1353 / 1.1584, written as 0.1168.
    // It is expected in second place, behind the likelier true pair.
    ASSERT_EQ(p1.size(), 2u);
    EXPECT_EQ(p1[1][1] + p1[1][2], "*#");
    EXPECT_EQ(p1[1][3], fio::fmt_f(std::exp(-2.0) / W, 7, 4));
  }
  // Offspring 2 and 3: 0.0102 of the weight is written, 0.0097 is not.
  const bool unassigned2 = run.truth.cand1[1] == 0 && run.truth.cand2[1] == 0;
  // If offspring 2 has no sampled parent in the truth either, its pair in the alternative is the
  // same "*#" and there is no second row to look for.
  if (!unassigned2) {
    const auto p2 = pairsof(trimboth(v.offspringid(2)));
    ASSERT_EQ(p2.size(), 2u);
    EXPECT_EQ(p2[1][3], fio::fmt_f(std::exp(-4.44) / W, 7, 4));
    // This checks the example's own arithmetic: the share must reach the 0.01 limit, or the row
    // expected above would prove nothing.
    EXPECT_GE(std::exp(-4.44) / W, 0.01);
  }
  if (!(run.truth.cand1[2] == 0 && run.truth.cand2[2] == 0)) {
    EXPECT_LT(std::exp(-4.49) / W, 0.01);
    EXPECT_EQ(pairsof(trimboth(v.offspringid(3))).size(), 1u);
  }
  // Every column of a dioecious diploid sample sums to one.
  const auto rows = distribution();
  // The printed frequencies are rounded, so the allowed difference from one grows by 0.0005 for
  // each row added up.
  for (std::size_t j = 1; j <= 7; ++j) {
    double sum = 0.0;
    for (const auto& r : rows) sum += r[j];
    EXPECT_NEAR(sum, 1.0, 0.0005 * static_cast<double>(rows.size())) << "column " << j;
  }
  // Log likelihoods in the archive list never increase.
  const std::regex head("Config#,1,LogLikelihood,-?[0-9]\\.[0-9]{10}E[+-][0-9]{2}");
  const auto archive = lines(file(".ConfigArchive"));
  EXPECT_TRUE(std::regex_match(archive[1], head)) << archive[1];
  // The start value is never compared, since the first record skips the check and just sets
  // previous.
  double previous = 0.0;
  int records = 0;
  for (const auto& l : archive)
    if (l.rfind("Config#,", 0) == 0) {
      const double x = std::stod(split(l)[3]);
      if (records++ > 0) {
        EXPECT_LE(x, previous);
      }
      previous = x;
    }
  // The truth and all three alternatives are listed, including the record whose pair was too
  // unlikely for the pair list.
  EXPECT_EQ(records, 4);
  archiveconfigremoveall();
}

TEST(ArchiveSummaries, MonogamousSexesPutAllMatesAtOne) {
  const testing::TempDir dir;
  testing::RunOptions o;
  o.alternatives = {-101.0};
  testing::runresults(params({"maxmatings=1,1"}), o);
  for (const auto& r : distribution()) {
    // When nobody mates twice, every father belongs to exactly one mother, so both family counts
    // have the same distribution and all mating counts sit in the row for 1.
    EXPECT_EQ(r[1], r[2]);
    EXPECT_EQ(r[6], r[0] == 1 ? 1.0 : 0.0);
    EXPECT_EQ(r[7], r[0] == 1 ? 1.0 : 0.0);
  }
  EXPECT_FALSE(std::filesystem::exists(trim(variables.fname) + ".ParentPair"));
  archiveconfigremoveall();
}

TEST(ArchiveSummaries, MonoeciousSamplesGetSelfingProbabilities) {
  const testing::TempDir dir;
  const auto run = testing::runresults(params({"numsex=1", "selfing=0.5"}));
  const auto& v = variables;
  const auto selfer = lines(file(".Selfer"));
  ASSERT_EQ(static_cast<int>(selfer.size()), v.smplsize + 1);
  EXPECT_EQ(selfer[0], "OffspringID,Probability");
  for (int i = 1; i <= v.smplsize; ++i) {
    // The simulated truth counts offspring from 0 and the program from 1. Line k + 1 of the file
    // skips the heading.
    const auto k = static_cast<std::size_t>(i - 1);
    // Both parents are drawn from one set of individuals here, so equal numbers mean selfing. With
    // one archived record the probability can only be 0 or 1.
    const bool selfed = run.truth.father[k] == run.truth.mother[k];
    EXPECT_EQ(selfer[k + 1], trimboth(v.offspringid(i)) + (selfed ? ", 1.000" : ", 0.000"));
  }
  for (const auto& r : distribution()) EXPECT_EQ(r[4], r[5]);
  archiveconfigremoveall();
}

TEST(ArchiveSummaries, HaploidSonsHaveNoFatherInTheArchiveList) {
  const testing::TempDir dir;
  testing::runresults(params({"haplodiploid=1", "haploid=0.5"}));
  const auto& v = variables;
  const auto archive = lines(file(".ConfigArchive"));
  for (int i = 1; i <= v.smplsize; ++i) {
    // Offspring i stands at index i + 2: offspring 1 is at index 3, after the three heading lines.
    const auto f = split(archive[static_cast<std::size_t>(i + 2)]);
    // The comparison works in both directions: a haploid without "*-" fails, and so does a diploid
    // that has it.
    EXPECT_EQ(f[1] == "*-", v.offploid(i) != 2) << i;
  }
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
