// The project file's markers, error rates and genotype records (items 22 to
// 29): shorthand forms, rate adjustments, ploidy, allele codes and the checks
// of IDs and genotypes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/readdata.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "projectfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::dataerror;
using testing::errorfileof;
using testing::Project;
using testing::readvalid;

// Both codes of individual column i at locus l, as "a/b".
std::string codes(const FArray<std::int8_t, 3>& g, int i, int l) {
  // std::to_string promotes the std::int8_t codes to int, so code 5 prints as "5" and not as a
  // control character. The first index picks one of the two gene copies; "0/0" stands for a
  // missing genotype.
  return std::to_string(g(1, i, l)) + "/" + std::to_string(g(2, i, l));
}

// One value followed by @ serves all loci. For IDs it is a prefix to which the locus number is
// added, so "ms@" gives ms1, ms2, ms3 and a bare "@" gives 1, 2, 3. Text after the @ is ignored,
// and a quoted ID may hold a blank.
TEST(ReadGenotypes, MarkerLinesInFullAndShorthand) {
  // In the @ form a rate written without a decimal point is scaled by 1e-8: "5@" becomes 5e-8 and
  // "12345678@" becomes 0.12345678, while "0.5@" and "1.5e-3@" keep their face value.
  struct Case {
    // The record must fit the types line: two values at a codominant locus, one at a dominant
    // locus. Types "0 1 0" therefore need 2 + 1 + 2 = 5 values after the ID.
    const char *markers, *types, *drop, *other, *record;
    std::vector<std::string> ids;
    std::vector<int> type;
    std::vector<double> drops, others;
  } cases[] = {
      {"@",
       "0@",
       "0.05@",
       "0.01@",
       "O1 1 2 1 2 1 2",
       {"1", "2", "3"},
       {0, 0, 0},
       {0.05, 0.05, 0.05},
       {0.01, 0.01, 0.01}},
      {"ms@ remark",
       "1@",
       "5@",
       "0.5@",
       "O1 1 2 1",
       {"ms1", "ms2", "ms3"},
       {1, 1, 1},
       {5e-8, 5e-8, 5e-8},
       {0.5, 0.5, 0.5}},
      {"a, 'b c' d",
       "0 1 0",
       "0.1 0.2 0.3",
       "0.01,0.02,0.03",
       "O1 1 2 1 1 2",
       {"a", "b c", "d"},
       {0, 1, 0},
       {0.1, 0.2, 0.3},
       {0.01, 0.02, 0.03}},
      {"x@",
       "0@",
       "12345678@",
       "1.5e-3@",
       "O1 1 2 1 2 1 2",
       {"x1", "x2", "x3"},
       {0, 0, 0},
       {0.12345678, 0.12345678, 0.12345678},
       {0.0015, 0.0015, 0.0015}},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 3;
    p.markers = c.markers;
    p.types = c.types;
    p.drop = c.drop;
    p.other = c.other;
    p.offspring = {c.record};
    // A failed read must leave the test here, because the checks below would otherwise look at
    // records that the reader filled in part or not at all.
    ASSERT_TRUE(readvalid(p.text())) << c.markers;
    const auto& v = variables;
    // The records count loci from 1 and the vectors of the case table from 0, hence the separate
    // index k.
    for (int l = 1; l <= 3; ++l) {
      const auto k = static_cast<std::size_t>(l - 1);
      // Marker IDs are stored right-justified in 20 characters, unlike offspring IDs, which are
      // padded on the right.
      EXPECT_EQ(v.markerid(l), rjust(c.ids[k], 20)) << c.markers << " locus " << l;
      EXPECT_EQ(v.dominantmarker(l), c.type[k]) << c.types << " locus " << l;
      EXPECT_DOUBLE_EQ(v.droprate(l), c.drops[k]) << c.drop << " locus " << l;
      EXPECT_DOUBLE_EQ(v.othererrorrate(l), c.others[k]) << c.other << " locus " << l;
    }
  }
}

// The reader changes some rates after reading them. In the haplodiploid full-likelihood cases an
// other-error rate of 1e-4 is raised to 5e-4, while 0 and 1e-3 stay as given. A dropout rate of 1
// is lowered to 0.999999, so it stays below one.
TEST(ReadGenotypes, RateAdjustments) {
  struct Case {
    bool haplodiploid;
    int method;
    int type;
    const char *drop, *other;
    double expdrop, expother;
  } cases[] = {
      {false, 1, 1, "0.2", "0", 0.2, 0.002},       // dominant: 1% of the dropout rate
      {false, 1, 1, "0.0005", "0", 0.0005, 1e-5},  // but at least 1e-5
      {false, 1, 1, "0", "0", 0.0, 0.0},
      // The threshold is single-precision 1e-6 (9.99999997e-7): a dropout of
      // 1e-6 is above it, an other-error rate of 9.9e-7 below it.
      {false, 1, 1, "1e-6", "0", 1e-6, 1e-5},
      {false, 1, 1, "9.9e-7", "0", 9.9e-7, 0.0},
      {false, 1, 1, "0.2", "9.9e-7", 0.2, 0.002},
      {false, 1, 1, "0.2", "0.05", 0.2, 0.05},
      {false, 1, 0, "0.2", "0", 0.2, 0.0},   // codominant loci keep theirs
      {true, 1, 0, "0", "1e-4", 0.0, 5e-4},  // haplodiploid, full likelihood
      {true, 1, 0, "0", "0", 0.0, 0.0},
      {true, 1, 0, "0", "1e-3", 0.0, 1e-3},
      {true, 0, 0, "0", "1e-4", 0.0, 1e-4},  // pairwise score: no raise
      {false, 1, 0, "1", "0", 0.999999, 0.0},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 2;
    // Item 9 selects a haplodiploid species and item 20 the method. Both decide whether a small
    // other-error rate is raised, so each case sets them explicitly.
    p.settings = {{9, c.haplodiploid ? "1" : "0"}, {20, std::to_string(c.method)}};
    // Locus 1 carries the case. Locus 2 is codominant with zero rates and only completes the
    // lines. Since the values are listed in full, "1" is read as one and not scaled as it would be
    // before an @.
    p.types = std::to_string(c.type) + " 0";
    p.drop = std::string(c.drop) + " 0";
    p.other = std::string(c.other) + " 0";
    // A dominant locus 1 takes one value and a codominant one takes two; with the wrong count the
    // values of locus 2 would be read from the wrong place.
    p.offspring = {c.type == 1 ? "O1 1 1 2" : "O1 1 2 1 2"};
    ASSERT_TRUE(readvalid(p.text())) << c.drop << " " << c.other;
    EXPECT_DOUBLE_EQ(variables.droprate(1), c.expdrop) << c.drop << " " << c.other;
    EXPECT_DOUBLE_EQ(variables.othererrorrate(1), c.expother) << c.drop << " " << c.other;
  }
}

// Each case spoils one of the four marker lines and leaves the other three valid, so the expected
// message can come from that line alone. The limits of the rates are probed from both sides, with
// -0.01 and 1.0000001.
TEST(ReadGenotypes, MarkerLineErrors) {
  struct Case {
    int numloci;
    const char *markers, *types, *drop, *other;
    std::string expected;
  } cases[] = {
      {3, "a b a", "0@", "0@", "0@", dataerror("Marker 3 has the same ID, a, as marker 1")},
      {2, "a 'b", "0@", "0@", "0@", dataerror("Error in reading Marker IDs")},  // the quote never closes
      {2, "@", "2@", "0@", "0@", dataerror("Marker type must be 1 (dominant) or 0 (codominant)!")},
      {2, "@", "0 -1", "0@", "0@", dataerror("Marker type must be 1 (dominant) or 0 (codominant)!")},
      {2, "@", "x@", "0@", "0@", dataerror("Error in reading indicators for marker types per locus")},
      {2, "@", "0@", "-0.01 0", "0@", dataerror("Marker error rate is out of the range [0, 1]!")},
      {2, "@", "0@", "0@", "0 1.0000001", dataerror("Marker error rate is out of the range [0, 1]!")},
      {2, "@", "0@", "0.1 x", "0@", dataerror("Error in reading Dropout Rate per locus")},
      {2, "@", "0@", "0@", "x@", dataerror("Error in reading Other Error Rate per locus")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = c.numloci;
    p.markers = c.markers;
    p.types = c.types;
    p.drop = c.drop;
    p.other = c.other;
    p.offspring = {"O1 " + std::string(c.numloci == 3 ? "1 1 1 1 1 1" : "1 1 1 1")};
    // This calls readproject and not readvalid, because readvalid catches the stop itself and
    // would report the expected error as a test failure.
    EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << c.markers << c.types << c.drop;
  }
}

// In a haplodiploid species -99 as the second allele marks a haploid offspring. O3 shows that a
// locus with a missing first allele does no harm to this, and O2 and O4 are diploid because one
// locus has two alleles.
TEST(ReadGenotypes, HaplodiploidOffspringPloidy) {
  testing::TempDir dir;
  Project p;
  p.settings = {{9, "1"}};
  p.offspring = {"O1 101 -99 201 -99", "O2 103 105 0 0", "O3 0 -99 203 -99", "O4 101 0 201 205"};
  ASSERT_TRUE(readvalid(p.text()));
  // This reference stays good across later reads: readproject assigns a fresh value to the same
  // global object and does not replace the object.
  const auto& v = variables;
  EXPECT_EQ(v.offploid(1), 1);
  EXPECT_EQ(v.offploid(2), 2);
  EXPECT_EQ(v.offploid(3), 1);
  EXPECT_EQ(v.offploid(4), 2);
  // O1 and O3 are haploid, O2 and O4 diploid, so the count for either ploidy is 2.
  EXPECT_EQ(v.smplsizedh(1), 2);
  EXPECT_EQ(v.smplsizedh(2), 2);
  // Allele names 101, 103, 105 at locus 1 and 201, 203, 205 at locus 2 get codes 1, 2, 3.
  const char* expected[4][2] = {{"1/1", "1/1"}, {"2/3", "0/0"}, {"0/0", "2/2"}, {"0/0", "1/3"}};
  for (int i = 1; i <= 4; ++i)
    for (int l = 1; l <= 2; ++l) EXPECT_EQ(codes(v.indivgtype, i, l), expected[i - 1][l - 1]) << i << " " << l;

  // In a diploid species -99 is just a missing value.
  p.settings.clear();
  // Both loci of O1 now belong to a diploid, so 201 and 202 are two alleles and the -99 no longer
  // says anything about ploidy.
  p.offspring = {"O1 101 -99 201 202", "O2 101 102 201 201"};
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(v.offploid(1), 2);
  // One missing allele voids the whole genotype at that locus; the 101 read beside the -99 is not
  // kept.
  EXPECT_EQ(codes(v.indivgtype, 1, 1), "0/0");
  EXPECT_EQ(codes(v.indivgtype, 1, 2), "1/2");

  // Haplodiploid and dominant loci only: the record states the ploidy.
  p.settings = {{9, "1"}};
  p.types = "1@";
  // The number after the ID is the ploidy, followed by one phenotype per locus: O1 is haploid with
  // phenotypes 1 and 2, O2 diploid with 2 and 0. Codes go by first appearance, so phenotype 2 is
  // code 1 at locus 2, where O1 brings it first, but code 2 at locus 1, where phenotype 1 came
  // before it.
  p.offspring = {"O1 1 1 2", "O2 2 2 0"};
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(v.offploid(1), 1);
  EXPECT_EQ(v.offploid(2), 2);
  EXPECT_EQ(codes(v.indivgtype, 1, 2), "1/1");  // the dominant code twice
  EXPECT_EQ(codes(v.indivgtype, 2, 1), "2/2");
  EXPECT_EQ(codes(v.indivgtype, 2, 2), "0/0");
}

// The haplodiploid cases cover a record that is haploid at one locus and diploid at the next, one
// whose loci are all missing ("0 5" counts as missing because half of it is), and a stated ploidy
// of 3. The last two cases hold text and a fraction where an integer is due.
TEST(ReadGenotypes, OffspringRecordErrors) {
  // The number appended to this text is the position of the failing record among the offspring,
  // not its ID.
  const std::string gap = "Data or data format error in IDs and genotypes of offspring: ";
  struct Case {
    const char* haplodiploid;
    const char* types;
    std::vector<std::string> records;
    std::string expected;
  } cases[] = {
      {"1",
       "0@",
       {"O1 101 -99 201 202"},
       dataerror("Offspring O1 has incorrect genotypes: Unable to determine its ploidy!")},
      {"1",
       "0@",
       {"O1 1 1 1 1", "O2 0 5 0 -99"},
       dataerror("Offspring O2 has no genotype data and should be removed!")},
      {"0", "0@", {"O1 -99 -99 0 1"}, dataerror("Offspring O1 has no genotype data and should be removed!")},
      {"1", "1@", {"O1 1 1 2", "O3 3 1 1"}, dataerror("Offspring O3 has incorrect ploidy!")},
      {"0", "0@", {"O1 101 x 1 1"}, dataerror(gap + "1")},
      {"0", "0@", {"O1 1 1 1 1", "O2 1.5 1 1 1"}, dataerror(gap + "2")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.settings = {{9, c.haplodiploid}};
    p.types = c.types;
    p.offspring = c.records;
    EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << c.records.back();
  }
  // A record cut short by the end of the file.
  Project p;
  p.offspring = {"O1 1 1 1 1", "O2 1 1"};
  const std::string text = p.text();
  // The cut falls right after the 6 characters of "O2 1 1", so the record has two of its four
  // alleles and none of the later lines remain to be read in their place.
  EXPECT_EQ(errorfileof([&] { testing::readproject(text.substr(0, text.find("O2 1 1") + 6)); }), dataerror(gap + "2"));
}

// With haploid offspring only, the reader overrides the settings: item 10 asks for "3 4" and item
// 8 for inbreeding, yet the mating limits become 1 and inbreeding is switched off. One diploid
// offspring is enough for the settings to count again.
TEST(ReadGenotypes, MatingFlagsFollowThePloidyOfTheOffspring) {
  testing::TempDir dir;
  Project p;
  p.settings = {{8, "1"}, {9, "1"}, {10, "3 4"}};
  p.offspring = {"O1 101 -99 201 -99", "O2 103 -99 0 0"};
  ASSERT_TRUE(readvalid(p.text()));
  const auto& v = variables;
  // Every offspring haploid: both sexes mate once, no inbreeding.
  EXPECT_EQ(v.maxmatings(1), 1);
  EXPECT_EQ(v.maxmatings(2), 1);
  EXPECT_EQ(v.allowinbreeding, 0);
  EXPECT_EQ(v.monogamy(1), 1);
  EXPECT_EQ(v.monogamy(2), 1);
  EXPECT_EQ(v.allmonogamy, 1);
  EXPECT_EQ(v.anymonogamy, 1);

  // The pair 101 103 makes O3 diploid, which ends the all-haploid case.
  p.offspring.push_back("O3 101 103 0 0");
  p.settings[10] = "1 0";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(v.maxmatings(1), 1);
  // The 0 given for the second sex in item 10 ends up as 3, the number of offspring in this
  // project.
  EXPECT_EQ(v.maxmatings(2), 3);
  EXPECT_EQ(v.allowinbreeding, 1);
  // The flag of a sex is set when its mating limit is 1. With limits 1 and 3, allmonogamy, which
  // needs both, is 0 and anymonogamy, which needs one, is 1.
  EXPECT_EQ(v.monogamy(1), 1);
  EXPECT_EQ(v.monogamy(2), 0);
  EXPECT_EQ(v.allmonogamy, 0);
  EXPECT_EQ(v.anymonogamy, 1);
}

TEST(ReadGenotypes, AlleleCodesInOrderOfFirstAppearance) {
  testing::TempDir dir;
  Project p;
  p.types = "0 1";
  p.offspring = {"O1 204 198 2", "O2 198 150 1"};
  p.fathers = {"F1 150 300 0"};
  p.mothers = {"M1 301 204 2"};
  ASSERT_TRUE(readvalid(p.text()));
  const auto& v = variables;
  EXPECT_EQ(v.rawallelenum(1), 5);
  // Codes are dealt out over offspring, then fathers, then mothers. O1 brings 204 and 198 (codes
  // 1, 2), O2 adds 150 (3), F1 adds 300 (4) and M1 adds 301 (5); M1's 204 reuses code 1, which
  // gives 5/1 below.
  EXPECT_EQ(v.rawalleleid(1), (std::vector<std::int32_t>{204, 198, 150, 300, 301}));
  EXPECT_EQ(codes(v.indivgtype, 1, 1), "1/2");
  EXPECT_EQ(codes(v.indivgtype, 2, 1), "2/3");
  EXPECT_EQ(codes(v.cndgtype, 1, 1), "3/4");
  EXPECT_EQ(codes(v.cndgtype, 2, 1), "5/1");  // mother 1 is column 1 + 1
  // Dominant locus: phenotype 2 seen first is code 1; the code stands twice.
  EXPECT_EQ(v.rawalleleid(2), (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(codes(v.indivgtype, 1, 2), "1/1");
  EXPECT_EQ(codes(v.indivgtype, 2, 2), "2/2");
  // The father's phenotype 0 is a missing value: it gets no code and does not enter the allele
  // list.
  EXPECT_EQ(codes(v.cndgtype, 1, 2), "0/0");
  EXPECT_EQ(codes(v.cndgtype, 2, 2), "1/1");
  EXPECT_EQ(v.numcandidate(1), 1);
  EXPECT_EQ(v.allcandidate, 2);
  // The second index is the sex, 1 for fathers and 2 for mothers. Entry 0 of the first index is no
  // candidate and holds 20 blanks.
  EXPECT_EQ(trim(v.cndparentid(1, 2)), "M1");
  EXPECT_EQ(v.cndparentid(0, 1), std::string(20, ' '));
  EXPECT_EQ(v.offspringid(2), "O2" + std::string(18, ' '));
}

// The codes are held in std::int8_t, whose largest value is 127, so a 128th allele would have no
// code. Offspring k is homozygous for allele k, so n offspring bring exactly n alleles.
TEST(ReadGenotypes, AtMost127AllelesPerLocus) {
  testing::TempDir dir;
  for (int n : {127, 128}) {
    Project p;
    p.numloci = 1;
    for (int k = 1; k <= n; ++k)
      p.offspring.push_back("O" + std::to_string(k) + " " + std::to_string(k) + " " + std::to_string(k));
    if (n == 127) {
      ASSERT_TRUE(readvalid(p.text()));
      EXPECT_EQ(variables.rawallelenum(1), 127);
      EXPECT_EQ(codes(variables.indivgtype, 127, 1), "127/127");
    } else {
      EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }),
                "The observed # alleles at locus 1 > 127!\nProgram stopped in subroutine ConvertGenotype, dataset = "
                "exout.\n");
    }
  }
}

// A dominant locus accepts phenotypes 1 and 2, and 0 for missing. The message names the individual
// by its position in its own group, not by its ID.
TEST(ReadGenotypes, IllegalDominantPhenotype) {
  testing::TempDir dir;
  Project p;
  p.types = "0 1";
  p.offspring = {"O1 1 2 1", "O2 1 2 3"};
  EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }),
            "Offspring 2 at dominant locus 2 has an illegal genotype 3\nProgram stops!\n"
            "Program stopped in subroutine ConvertGenotype, dataset = exout.\n");
  // The offspring with phenotype 3 is taken out, so that the mother's 7 is the one illegal value
  // left to stop the reader.
  p.offspring = {"O1 1 2 1"};
  p.mothers = {"M1 1 2 7"};
  EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }),
            "Candidate mother 1 at dominant locus 2 has an illegal genotype 7\nProgram stops!\n"
            "Program stopped in subroutine ConvertGenotype, dataset = exout.\n");
}

TEST(ReadGenotypes, LocusWithoutDataGetsOneAllele) {
  testing::TempDir dir;
  Project p;
  // Locus 2 ends up with no usable genotype: "0 0" and the father's "-1 -1" are missing, and the 5
  // is lost because its partner is 0.
  p.offspring = {"O1 1 2 0 0", "O2 1 1 0 5"};
  p.fathers = {"F1 1 1 -1 -1"};
  // Offspring 1 sampled again as a mother: the filled-in allele is the only
  // difference allowed.
  p.mothers = {"O1 1 2 0 0"};
  ASSERT_TRUE(readvalid(p.text()));
  const auto& v = variables;
  EXPECT_EQ(v.rawallelenum(2), 1);
  EXPECT_EQ(v.rawalleleid(2), (std::vector<std::int32_t>{1}));
  // The made-up allele is given to the first offspring alone; the other individuals stay at 0/0.
  EXPECT_EQ(codes(v.indivgtype, 1, 2), "1/1");
  EXPECT_EQ(codes(v.indivgtype, 2, 2), "0/0");
  EXPECT_EQ(codes(v.cndgtype, 1, 2), "0/0");
  EXPECT_EQ(codes(v.cndgtype, 2, 2), "0/0");
}

// An ID may be shared by an offspring and a candidate only with equal genotypes, and "0 0" against
// "1 1" counts as different. In a haplodiploid species a father is haploid, so sharing an ID with
// an offspring is refused outright. For monoecious species (item 7) fathers and mothers must pair
// up in number, ID and genotype.
TEST(ReadGenotypes, IdentityChecks) {
  struct Case {
    std::map<int, std::string> settings;
    std::vector<std::string> offspring, fathers, mothers;
    // An empty counts string lets Project::text write the true numbers of records; a given one
    // replaces them, which is how a count can be negative or not an integer. A proportion is
    // checked against [0.001, 1] only for a sex that has candidates.
    std::string proportions, counts;
    std::string expected;  // "" = accepted
  } cases[] = {
      {{},
       {"O1 1 2", "O2 1 1", "O1 2 2"},
       {},
       {},
       "0.5 0.5",
       "",
       dataerror("Offspring 3 has the same ID, O1, as offspring 1")},
      {{},
       {"O1 1 2"},
       {},
       {"M1 1 2", "M1 2 2"},
       "0.5 0.5",
       "",
       dataerror("Candidate female 2 has the same ID, M1, as candidate 1")},
      {{},
       {"O1 1 2", "O2 1 1"},
       {"O2 1 2"},
       {},
       "0.5 0.5",
       "",
       dataerror("Candidate male 1 and offspring 2 have the same individual ID, O2, but have different genotypes!")},
      {{},
       {"O1 1 2", "O2 1 1"},
       {"O2 0 0"},
       {},
       "0.5 0.5",
       "",
       dataerror("Candidate male 1 and offspring 2 have the same individual ID, O2, but have different genotypes!")},
      {{}, {"O1 1 2", "O2 1 1"}, {}, {"X 2 2", "O1 1 2"}, "0.5 0.5", "", ""},  // one individual sampled twice
      {{{9, "1"}},
       {"O1 1 2"},
       {"O1 1"},
       {},
       "0.5 0.5",
       "",
       dataerror("Candidate male 1 and offspring 1 has the same individual ID, O1, which is impossible!")},
      {{{7, "1"}},
       {"O1 1 2"},
       {"F1 1 2"},
       {"M2 1 2"},
       "0.5 0.5",
       "",
       dataerror("Candidate father 1 and candidate mother 1 should have the same ID for monoecious!")},
      {{{7, "1"}},
       {"O1 1 2"},
       {"F1 1 2"},
       {"F1 1 3"},
       "0.5 0.5",
       "",
       dataerror("Candidate father 1 and candidate mother 1 should have the same genotype for monoecious!")},
      {{{7, "1"}}, {"O1 1 2"}, {"F1 1 2"}, {"F1 1 2"}, "0.5 0.5", "", ""},
      {{{7, "1"}},
       {"O1 1 2"},
       {"F1 1 2"},
       {},
       "0.5 0.5",
       "",
       dataerror("For monoecious, numbers of candidate fathers and mothers should be equal!")},
      {{}, {"O1 1 2"}, {}, {}, "0.5 0.5", "-1 0", dataerror("Number of candidates should be >= 0!")},
      {{},
       {"O1 1 2"},
       {"F1 1 2"},
       {},
       "0.0009 0.5",
       "",
       dataerror("Probability of a parent included in candidates should be in the range [0.001, 1]!")},
      {{},
       {"O1 1 2"},
       {},
       {"M1 1 2"},
       "0.5 1.01",
       "",
       dataerror("Probability of a parent included in candidates should be in the range [0.001, 1]!")},
      {{}, {"O1 1 2"}, {}, {"M1 1 2"}, "0 1", "", ""},  // no fathers: any proportion
      {{}, {"O1 1 2"}, {}, {"M1 1 2"}, "0.5 x", "", dataerror("Error in reading Proportions of parents sampled")},
      {{}, {"O1 1 2"}, {}, {"M1 1 2"}, "0.5 0.5", "0 1.0", dataerror("Error in reading Numbers of candidate parents")},
      {{},
       {"O1 1 2"},
       {},
       {"M1 1 2", "M2 1 x"},
       "0.5 0.5",
       "",
       dataerror("Error in reading the ID and genotypes of female candidate 2")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    p.settings = c.settings;
    p.offspring = c.offspring;
    p.fathers = c.fathers;
    p.mothers = c.mothers;
    p.proportions = c.proportions;
    p.counts = c.counts;
    // Calling back() on an empty vector is undefined, hence the tests for the candidates; every
    // case has at least one offspring.
    const std::string what = c.offspring.back() + " | " + (c.fathers.empty() ? "" : c.fathers.back()) + " | " +
                             (c.mothers.empty() ? "" : c.mothers.back());
    if (c.expected.empty()) {
      EXPECT_TRUE(readvalid(p.text())) << what;
    } else {
      EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << what;
    }
  }
}

// Candidate counts that could never be held in memory stop the run as out of memory.
TEST(ReadGenotypes, CandidateCountsBeyondMemory) {
  testing::TempDir dir;
  Project p;
  p.numloci = 1;
  p.offspring = {"O1 1 2"};
  // Each count fits a signed 32-bit integer and passes the check for negative numbers, but their
  // sum of 4,000,000,000 does not fit one. No candidate records follow, so the stop has to come
  // from the counts.
  p.counts = "2000000000 2000000000";
  EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }),
            "Program stopped due to insufficient memory!\nProgram stopped in subroutine ReadData, dataset = exout.\n");
}

// Offspring in ID order, whatever the file order.
TEST(ReadGenotypes, OffspringSortedById) {
  testing::TempDir dir;
  Project p;
  p.numloci = 1;
  // The quotes keep the two blanks in front of x, so removing them is left to the reader. If they
  // stayed, x would sort before a.
  for (const char* id : {"k", "c", "  x", "a", "b10", "b2", "z", "m", "d", "e"})
    p.offspring.push_back(std::string("'") + id + "' 1 1");
  ASSERT_TRUE(readvalid(p.text()));
  const auto& v = variables;
  // Leading blanks of an offspring ID are removed.
  EXPECT_EQ(v.offspringid(3), "x" + std::string(19, ' '));
  // Entry k is the file position of the k-th ID in sorted order. Comparison goes by character, so
  // b10 (record 5) comes before b2 (record 6).
  const std::vector<int> expected{4, 5, 6, 2, 9, 10, 1, 8, 3, 7};  // a b10 b2 c d e k m x z
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(v.crindivloc(k, 2), expected[static_cast<std::size_t>(k - 1)]) << k;
}

}  // namespace
}  // namespace vorpel

namespace vorpel {
namespace {

TEST(ReadGenotypes, ProgressLinesOnTheScreen) {
  testing::TempDir dir;
  // Item 3 has to be changed along with the record count, since the base project declares 20
  // offspring. With 60 records the spinner step at 50 is passed once.
  const std::string text = testing::projecttext({{3, "60"}}, 60);
  // The display flag is set through the setup function because readproject resets the records
  // first, which would wipe a flag set earlier. A failing ASSERT_TRUE leaves only the lambda, so
  // the comparison below still runs.
  const std::string out =
      testing::capturestdout([&] { ASSERT_TRUE(testing::readvalid(text, [] { variables.displayq = 1; })); });
  // A spinner mark at the 50th offspring, then the progress line is ended.
  EXPECT_EQ(out,
            "Opening & reading data input file: project.dat\n"
            "Reading 60 offspring genotypes at 3 loci...\n"
            "\r/\r  \n"
            "Reading 2 candidate father genotypes at 3 loci...\n"
            "  male candidates 1 - 2\n"
            "Reading 2 candidate mother genotypes at 3 loci...\n"
            "  female candidates 1 - 2\n");
  // Nothing is written when the display flag is off.
  EXPECT_EQ(testing::capturestdout([&] { ASSERT_TRUE(testing::readvalid(text)); }), "");
}

}  // namespace
}  // namespace vorpel
