// The pair files of the pairwise stage on simulated pedigrees: what they hold
// against the true pedigree, their exact layout, the file set of each mating
// system and clone setting, and the agreement of the pair matrices with the
// dyad tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

using testing::IdPair;
using testing::pairsof;
using testing::readfile;

bool exists(const std::string& name) {
  return std::filesystem::exists(name);
}

// 8 families of 10 offspring, 20 loci of 8 alleles, no error; four fathers,
// so that each mates twice and paternal half sibs exist.
std::vector<std::string> pedigree(std::vector<std::string> more = {}) {
  std::vector<std::string> s{"families=8", "famsize=10", "famdist=fixed", "loci=20",  "alleles=8",
                             "fathers=4",  "mothers=8",  "seed=11",       "method=1", "output=pw"};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

// Independent families: full sibs are found as sibs and unrelated pairs are
// rarely taken for full sibs. With 20 loci the full-sib and half-sib values of
// a full-sib pair are close (the 16 founders leave the observed allele
// frequencies far from even), so about a sixth of the full sibs are filed as
// half sibs, as the pair matrices of the table set-up say too; 40 loci file
// 90% of them as full sibs. With fathers mating twice, the paternal half sibs
// fill the half-sib file.
struct RecoveryCase {
  const char* name;
  std::vector<std::string> settings;
  double fsrecall;   // share of full-sib pairs in the full-sib file
  double sibrecall;  // share of full-sib pairs in either sib file
};

class PairRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(PairRecovery, SimulatedPedigreeIsRecovered) {
  testing::TempDir dir;
  const auto& c = GetParam();
  const auto s = testing::preparestage(pedigree(c.settings));
  ASSERT_EQ(variables.pairwiseoptionq, 0);
  pairrelation();
  const auto fs = pairsof(readfile("pw.PairwiseFullSibDyad"));
  const auto hs = pairsof(readfile("pw.PairwiseHalfSibDyad"));
  EXPECT_FALSE(exists("pw.PairwiseCloneDyad"));
  int nfs = 0, foundfs = 0, foundsib = 0, nun = 0, unasfs = 0, nhs = 0, foundhs = 0;
  for (const auto& t : testing::truepairs(s)) {
    const bool infs = fs.count({t.a, t.b}) + fs.count({t.b, t.a}) > 0;
    const bool inhs = hs.count({t.a, t.b}) + hs.count({t.b, t.a}) > 0;
    if (t.fullsib) {
      ++nfs;
      foundfs += infs ? 1 : 0;
      foundsib += infs || inhs ? 1 : 0;
    } else if (t.halfsib) {
      ++nhs;
      foundhs += inhs ? 1 : 0;
    } else {
      ++nun;
      unasfs += infs ? 1 : 0;
    }
  }
  ASSERT_EQ(nfs, 8 * 45);
  EXPECT_GE(foundfs, c.fsrecall * nfs);
  EXPECT_GE(foundsib, c.sibrecall * nfs);
  EXPECT_LE(unasfs, 0.02 * nun);
  if (nhs > 0) {
    EXPECT_GE(foundhs, 0.5 * nhs);
  }
  // Every classified pair's first ID belongs to the lower-numbered offspring.
  auto number = [&](const std::string& id) {
    for (int i = 1; i <= variables.smplsize; ++i)
      if (trim(variables.offspringid(i)) == id) return i;
    return 0;
  };
  for (const auto& [a, b] : fs) EXPECT_LT(number(a), number(b));
}

INSTANTIATE_TEST_SUITE_P(Cases, PairRecovery,
                         ::testing::Values(RecoveryCase{"IndependentFamilies", {"fathers=8"}, 0.75, 0.95},
                                           RecoveryCase{"FortyLoci", {"fathers=8", "loci=40"}, 0.9, 0.98},
                                           RecoveryCase{"SharedFathers", {}, 0.75, 0.95}),
                         [](const ::testing::TestParamInfo<RecoveryCase>& p) { return std::string(p.param.name); });

// Exact layout: header, "ID1,ID2" lines without blanks, one line end each;
// the half-sib file of a haplodiploid species carries ",P" or ",M".
TEST(PairFiles, LayoutOfEveryFile) {
  testing::TempDir dir;
  testing::preparestage(pedigree({"haplodiploid=1", "haploid=0.3"}));
  pairrelation();
  const std::string full = readfile("pw.PairwiseFullSibDyad");
  const std::string half = readfile("pw.PairwiseHalfSibDyad");
  EXPECT_EQ(full.rfind("OffspringID1,OffspringID2\n", 0), 0u);
  EXPECT_EQ(half.rfind("OffspringID1,OffspringID2,Paternal(P)/Maternal(M)\n", 0), 0u);
  ASSERT_EQ(full.back(), '\n');
  EXPECT_EQ(full.find(' '), std::string::npos);
  EXPECT_EQ(full.find("\n\n"), std::string::npos);
  int paternal = 0;
  for (const auto& [a, b] : pairsof(half)) {
    const auto c = b.find(',');
    ASSERT_NE(c, std::string::npos) << a << "," << b;
    const std::string tag = b.substr(c + 1);
    EXPECT_TRUE(tag == "P" || tag == "M") << tag;
    paternal += tag == "P" ? 1 : 0;
  }
  EXPECT_GT(paternal, 0);
  // The starting-value file: one line of five values in 18 columns each.
  const std::string mid = readfile(trim(variables.midfilename(5)));
  EXPECT_EQ(mid.size(), 91u);
  EXPECT_EQ(mid.find('\n'), 90u);
}

// Clone replicates reach the clone file only with clones allowed; all-monogamous
// data have no half-sib file.
struct FileSetCase {
  const char* name;
  std::vector<std::string> settings;
  bool halfsib, clone;
};

class PairFileSet : public ::testing::TestWithParam<FileSetCase> {};

TEST_P(PairFileSet, FilesPresentAsTheSettingsSay) {
  testing::TempDir dir;
  const auto& c = GetParam();
  const auto s = testing::preparestage(pedigree(c.settings));
  pairrelation();
  EXPECT_TRUE(exists("pw.PairwiseFullSibDyad"));
  EXPECT_EQ(exists("pw.PairwiseHalfSibDyad"), c.halfsib);
  EXPECT_EQ(exists("pw.PairwiseCloneDyad"), c.clone);
  EXPECT_FALSE(exists("pw.PairwisePaternity"));
  EXPECT_FALSE(exists("pw.PairwiseMaternity"));
  const auto fs = pairsof(readfile("pw.PairwiseFullSibDyad"));
  const auto cl = pairsof(readfile("pw.PairwiseCloneDyad"));
  int clones = 0;
  for (const auto& t : testing::truepairs(s)) {
    if (!t.clone) {
      EXPECT_EQ(cl.count({t.a, t.b}) + cl.count({t.b, t.a}), 0u) << t.a << "," << t.b;
      continue;
    }
    ++clones;
    const bool incl = cl.count({t.a, t.b}) + cl.count({t.b, t.a}) > 0;
    const bool infs = fs.count({t.a, t.b}) + fs.count({t.b, t.a}) > 0;
    EXPECT_EQ(incl, c.clone) << t.a << "," << t.b;
    EXPECT_EQ(infs, !c.clone) << t.a << "," << t.b;
  }
  if (!c.settings.empty() && c.settings[0] == "clones=3") {
    EXPECT_EQ(clones, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PairFileSet,
                         ::testing::Values(FileSetCase{"ClonesOn", {"clones=3", "cloneinference=1"}, true, true},
                                           FileSetCase{"ClonesOff", {"clones=3", "cloneinference=0"}, true, false},
                                           FileSetCase{"AllMonogamous", {"maxmatings=1,1", "fathers=8"}, false, false}),
                         [](const ::testing::TestParamInfo<FileSetCase>& p) { return std::string(p.param.name); });

// The pair matrices (pairwise option 1) and the dyad tables (option 0) file
// the same pairs, except pairs whose two best values lie within 1e-3 of a tie.
TEST(PairFiles, MatricesAndTablesAgree) {
  testing::TempDir dir;
  testing::preparestage(pedigree({"method=1", "output=tb"}));
  pairrelation();
  const auto fs0 = pairsof(readfile("tb.PairwiseFullSibDyad"));
  const auto hs0 = pairsof(readfile("tb.PairwiseHalfSibDyad"));
  testing::preparestage(pedigree({"method=2", "output=mx"}));
  ASSERT_EQ(variables.pairwiseoptionq, 1);
  pairrelation();
  const auto fs1 = pairsof(readfile("mx.PairwiseFullSibDyad"));
  const auto hs1 = pairsof(readfile("mx.PairwiseHalfSibDyad"));

  auto& v = variables;
  FArray<double, 1> unrel;
  unrel.allocate(v.smplsize);
  singleindivlikelihood(0.0, v.smplsize, 0, unrel);
  int differ = 0;
  for (int i = 1; i < v.smplsize; ++i)
    for (int j = i + 1; j <= v.smplsize; ++j) {
      const IdPair p{trim(v.offspringid(i)), trim(v.offspringid(j))};
      if ((fs0.count(p) == fs1.count(p)) && (hs0.count(p) == hs1.count(p))) continue;
      ++differ;
      const double ur = unrel(i) + unrel(j), fs = v.prbfspair(j, i), hs = v.prbhspair(j, i);
      const double gap = std::min({std::fabs(ur - fs), std::fabs(ur - hs), std::fabs(fs - hs)});
      EXPECT_LT(gap, 1e-3) << p.first << "," << p.second;
    }
  EXPECT_LE(differ, 3);
}

}  // namespace
}  // namespace vorpel
