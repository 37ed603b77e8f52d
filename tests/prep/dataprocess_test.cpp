// Data checks, allele recoding, starting frequencies and genotype identifiers.
#include "prep/dataprocess.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;

// Loads d and runs the two preparation steps.
void prepare(const Data& d) {
  testing::loaddata(d);
  initialize();
  dataprocess();
}

std::vector<double> frequencies(int l) {
  const auto& f = variables.obsallelefre(l);
  std::vector<double> r;
  for (auto k = f.lbound(); k <= f.ubound(); ++k) r.push_back(f(k));
  return r;
}

std::vector<int> rawnames(int l) {
  const auto& r = variables.rawallele(l);
  std::vector<int> out;
  for (auto k = r.lbound(1); k <= r.ubound(1); ++k) out.push_back(r(k));
  return out;
}

std::pair<int, int> offspringcodes(int i, int l) {
  return {variables.indivgtype(1, i, l), variables.indivgtype(2, i, l)};
}

TEST(DataProcess, TwoAlleleLocusPutsTheCommonerAlleleFirst) {
  // Locus 1: name 10 seen first, 3 copies against 7 of name 20 (the father
  // counts); locus 2: 5 copies each, order of appearance kept.
  Data d;
  d.dominant = {0, 0};
  d.offspring = {
      {"a", {{10, 20}, {5, 6}}}, {"b", {{10, 20}, {5, 6}}}, {"c", {{20, 20}, {5, 6}}}, {"d", {{20, 20}, {5, 6}}}};
  d.fathers = {{"f", {{20, 10}, {6, 5}}}};
  prepare(d);
  const auto& v = variables;
  EXPECT_EQ(rawnames(1), (std::vector<int>{-1, 0, 20, 10}));
  EXPECT_EQ(rawnames(2), (std::vector<int>{-1, 0, 5, 6}));
  EXPECT_DOUBLE_EQ(frequencies(1)[0], 0.7);
  EXPECT_DOUBLE_EQ(frequencies(1)[1], 0.3);
  EXPECT_DOUBLE_EQ(frequencies(2)[0], 0.5);
  EXPECT_DOUBLE_EQ(frequencies(2)[1], 0.5);
  // 20 is now code 1: a = 10/20 reads (1, 2), c = 20/20 reads (1, 1); the
  // father's 20/10 is written smaller code first.
  EXPECT_EQ(offspringcodes(1, 1), std::make_pair(1, 2));
  EXPECT_EQ(offspringcodes(3, 1), std::make_pair(1, 1));
  EXPECT_EQ(v.cndgtype(1, 1, 1), 1);
  EXPECT_EQ(v.cndgtype(2, 1, 1), 2);
  EXPECT_EQ(v.cndgtype(1, 1, 2), 1);
  EXPECT_EQ(v.cndgtype(2, 1, 2), 2);
  EXPECT_EQ(v.obsallelefre0(1, 1), v.obsallelefre(1)(1));
  EXPECT_EQ(v.obsallelefre0(2, 1), v.obsallelefre(1)(2));
  // The reader's allele tables are released.
  EXPECT_FALSE(v.rawalleleid.allocated());
  EXPECT_FALSE(v.rawallelenum.allocated());
}

TEST(DataProcess, AlleleCountsSkipHaploidSecondCopiesAndRepeatedIndividuals) {
  struct Case {
    const char* what;
    Data data;
    double f1;  // frequency of code 1 after recoding
    int name1;  // raw name of code 1
  };
  std::vector<Case> cases;
  {
    // Haploid offspring count one copy: 10 x (1 + 1), 20 x (2 + 1) -> 20 first, 3/5.
    Data d;
    d.haplodiploid = 1;
    d.ploidy1 = 1;
    d.dominant = {0};
    d.offspring = {{"h", {{10, 10}}, 1}, {"d1", {{20, 20}}}, {"d2", {{10, 20}}}};
    cases.push_back({"haploid offspring", d, 0.6, 20});
  }
  {
    // Candidate father "o1" is offspring o1 and candidate mother "m" is
    // father "m": neither adds copies. Counted: offspring 10,10,10,20 and
    // father m 20,20 -> 10: 3, 20: 3 (tie keeps 10 first).
    Data d;
    d.dominant = {0};
    d.offspring = {{"o1", {{10, 10}}}, {"o2", {{10, 20}}}};
    d.fathers = {{"o1", {{10, 10}}}, {"m", {{20, 20}}}};
    d.mothers = {{"m", {{20, 20}}}};
    cases.push_back({"repeated individuals", d, 0.5, 10});
  }
  {
    // Haploid fathers' copies are counted at codominant loci (one each):
    // 10 x 1, 20 x (1 + 1 + 1) -> 20 first, 3/4.
    Data d;
    d.haplodiploid = 1;
    d.ploidy1 = 1;
    d.dominant = {0};
    d.offspring = {{"o1", {{10, 20}}}};
    d.fathers = {{"f1", {{20, 20}}}, {"f2", {{20, 20}}}};
    cases.push_back({"haploid fathers", d, 0.75, 20});
  }
  {
    // Every counted copy missing: the one typed individual is also an
    // offspring whose record is empty here. Equal frequencies, never 0/0.
    Data d;
    d.dominant = {0, 0};
    d.offspring = {{"x", {{0, 0}, {1, 2}}}};
    d.fathers = {{"x", {{10, 20}, {1, 2}}}};
    cases.push_back({"nothing counted", d, 0.5, 10});
  }
  for (const Case& c : cases) {
    prepare(c.data);
    EXPECT_DOUBLE_EQ(variables.obsallelefre(1)(1), c.f1) << c.what;
    EXPECT_DOUBLE_EQ(variables.obsallelefre(1)(1) + variables.obsallelefre(1)(2), 1.0) << c.what;
    EXPECT_EQ(variables.rawallele(1)(1), c.name1) << c.what;
  }
}

// n offspring at one dominant locus, the first r of phenotype 2 (recessive),
// plus a codominant locus so that some locus varies.
Data dominantsample(int n, int r) {
  Data d;
  d.dominant = {1, 0};
  for (int i = 1; i <= n; ++i) {
    const int p = i <= r ? 2 : 1;
    d.offspring.push_back({"o" + std::to_string(i), {{p, p}, {1, 2}}});
  }
  return d;
}

TEST(DataProcess, DominantLocusFrequencyFromTheRecessiveShare) {
  // 36 of 100 recessive without errors: q = sqrt(0.36) = 0.6.
  prepare(dominantsample(100, 36));
  EXPECT_NEAR(variables.obsallelefre(1)(2), 0.6, 1e-15);
  EXPECT_NEAR(variables.obsallelefre(1)(1), 0.4, 1e-15);
  EXPECT_EQ(rawnames(1), (std::vector<int>{-1, 0, 1, 2}));

  // With dropout e the frequency solves (1 - e) q^2 + e q = P.
  for (double e : {0.05, 0.2, 0.5}) {
    Data d = dominantsample(100, 36);
    d.droprate = {e, 0.0};
    prepare(d);
    const double q = variables.obsallelefre(1)(2);
    EXPECT_NEAR((1 - e) * q * q + e * q, 0.36, 1e-14) << "e = " << e;
    EXPECT_GT(q, 0.0);
    EXPECT_LT(q, 1.0);
  }

  // Phenotype 2 seen first: codes are turned so that code 2 is phenotype 2.
  Data d = dominantsample(5, 0);
  for (int i : {0, 3, 4}) d.offspring[i].raw[0] = {2, 2};
  prepare(d);
  EXPECT_EQ(offspringcodes(1, 1), std::make_pair(2, 2));
  EXPECT_EQ(offspringcodes(2, 1), std::make_pair(1, 1));
  EXPECT_NEAR(variables.obsallelefre(1)(2), std::sqrt(0.6), 1e-15);
}

TEST(DataProcess, HaploidFathersAreBlendedIntoDominantFrequencies) {
  // 100 diploid offspring, 36 recessive: 200 counted copies, q = 0.6; four
  // haploid fathers, two showing phenotype 2: w = 200 / (200 + 16), and
  // q = (200 x 0.6 + 16 x 0.5) / 216 = 128 / 216.
  Data d = dominantsample(100, 36);
  d.haplodiploid = 1;
  d.ploidy1 = 1;
  d.fathers = {{"f1", {{2, 2}, {1, 1}}}, {"f2", {{1, 1}, {1, 1}}}, {"f3", {{2, 2}, {2, 2}}}, {"f4", {{1, 1}, {2, 2}}}};
  prepare(d);
  EXPECT_NEAR(variables.obsallelefre(1)(2), 128.0 / 216.0, 1e-15);

  // Only the fathers typed: the offspring copies weigh nothing and the
  // fathers' share decides (one of four).
  Data e = d;
  for (auto& o : e.offspring) o.raw[0] = {0, 0};
  e.fathers[0].raw[0] = {1, 1};
  e.fathers[1].raw[0] = {2, 2};
  e.fathers[2].raw[0] = {1, 1};
  prepare(e);
  EXPECT_DOUBLE_EQ(variables.obsallelefre(1)(2), 0.25);
}

TEST(DataProcess, DominantLocusWithOnePhenotype) {
  // Only phenotype 2 seen: frequencies (0, 1), raw name 2.
  Data d = dominantsample(4, 4);
  prepare(d);
  EXPECT_EQ(frequencies(1), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(variables.obsallelefre0(1, 1), 0.0);
  EXPECT_EQ(variables.obsallelefre0(2, 1), 1.0);
  EXPECT_EQ(variables.rawallele(1)(1), 2);
  // Only phenotype 1: (1, 0), raw name 1.
  prepare(dominantsample(4, 0));
  EXPECT_EQ(frequencies(1), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(variables.rawallele(1)(1), 1);
}

TEST(DataProcess, FrequencyStoreLayout) {
  // Loci with 1, 5, 2 and 0 observed alleles take 2, 5, 2 and 2 slots.
  Data d;
  d.dominant = {0, 0, 0, 0};
  d.offspring = {{"a", {{7, 7}, {1, 2}, {1, 2}, {0, 0}}},
                 {"b", {{7, 7}, {3, 4}, {1, 1}, {0, 0}}},
                 {"c", {{7, 7}, {5, 5}, {1, 2}, {0, 0}}}};
  prepare(d);
  const auto& v = variables;
  ASSERT_EQ(v.obsallelefretgt.size(), 11u);
  const int len[] = {2, 5, 2, 2};
  const double* at = v.obsallelefretgt.data();
  for (int l = 1; l <= 4; ++l) {
    EXPECT_EQ(v.obsallelefre(l).data(), at) << "locus " << l;
    EXPECT_EQ(v.obsallelefre(l).size(), len[l - 1]);
    at += len[l - 1];
  }
  EXPECT_EQ(frequencies(1), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(frequencies(4), (std::vector<double>{0.0, 0.0}));
  double sum = 0.0;
  for (double f : frequencies(2)) sum += f;
  EXPECT_NEAR(sum, 1.0, 1e-15);
  // Locus 2 (five alleles) is then family-corrected in the working copy; its
  // counted frequencies stay in the starting copy.
  EXPECT_DOUBLE_EQ(v.obsallelefre0(1, 2), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(v.obsallelefre0(5, 2), 2.0 / 6.0);
  EXPECT_DOUBLE_EQ(v.obsallelefre(3)(1), 4.0 / 6.0);
  // The starting copy is (1:K, 1:L), zero beyond each locus's alleles.
  ASSERT_EQ(v.obsallelefre0.ubound(1), 5);
  ASSERT_EQ(v.obsallelefre0.ubound(2), 4);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_DOUBLE_EQ(v.obsallelefre0(k, 2), k == 5 ? 2.0 / 6.0 : 1.0 / 6.0);
    EXPECT_EQ(v.obsallelefre0(k, 1), k == 1 ? 1.0 : 0.0);
    EXPECT_EQ(v.obsallelefre0(k, 3), k > 2 ? 0.0 : v.obsallelefre(3)(k));
    EXPECT_EQ(v.obsallelefre0(k, 4), 0.0);
  }
  EXPECT_EQ(v.obsnumallele(1), 1);
  EXPECT_EQ(v.obsnumallele(2), 5);
  EXPECT_EQ(v.obsnumallele(4), 0);
  EXPECT_EQ(v.maxobsnumallele, 5);
  EXPECT_EQ(v.maxnumgenotype, 15);
  // One two-allele locus: locus2logl has one column.
  EXPECT_EQ(v.locus2logl.ubound(1), 3);
  EXPECT_EQ(v.locus2logl.ubound(2), 1);
}

TEST(DataProcess, AllelesOfAGenotypeInAscendingOrder) {
  Data d;
  d.dominant = {0};
  d.offspring = {{"a", {{3, 1}}}, {"b", {{2, 2}}}, {"c", {{1, 3}}}};
  d.fathers = {{"f", {{2, 1}}}};
  d.mothers = {{"m", {{3, 2}}}};
  prepare(d);
  // Codes: 3 -> 1, 1 -> 2, 2 -> 3 (order of first appearance).
  EXPECT_EQ(offspringcodes(1, 1), std::make_pair(1, 2));
  EXPECT_EQ(offspringcodes(3, 1), std::make_pair(1, 2));
  EXPECT_EQ(variables.cndgtype(1, 1, 1), 2);
  EXPECT_EQ(variables.cndgtype(2, 1, 1), 3);
  EXPECT_EQ(variables.cndgtype(1, 2, 1), 1);
  EXPECT_EQ(variables.cndgtype(2, 2, 1), 3);
}

TEST(DataProcess, GenotypeIdentifiers) {
  // Four alleles at one locus.
  Data d;
  d.dominant = {0};
  d.offspring = {{"a", {{1, 2}}}, {"b", {{3, 4}}}};
  prepare(d);
  const auto& v = variables;
  ASSERT_EQ(v.maxnumgenotype, 10);
  const int pairs[11][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  for (int g = 0; g <= 10; ++g) {
    EXPECT_EQ(v.genotypeid(1, g), pairs[g][0]) << "id " << g;
    EXPECT_EQ(v.genotypeid(2, g), pairs[g][1]) << "id " << g;
  }
  EXPECT_EQ(v.l23g(1), 3);
  EXPECT_EQ(v.l23g(2), 5);
  EXPECT_FALSE(v.locus2logl.allocated());

  // Seven alleles: ids against the count of pairs before each, both orders,
  // one allele missing, and the round trip.
  Data e;
  e.dominant = {0};
  for (int a = 1; a <= 7; ++a) e.offspring.push_back({"o" + std::to_string(a), {{a, a}}});
  prepare(e);
  const int k = 7;
  ASSERT_EQ(v.maxnumgenotype, 28);
  ASSERT_EQ(v.genotypeid2.lbound(1), 0);
  ASSERT_EQ(v.genotypeid2.ubound(2), k);
  EXPECT_EQ(v.genotypeid2(0, 0), 0);
  for (int a = 1; a <= k; ++a) {
    EXPECT_EQ(v.genotypeid2(a, a), a);
    EXPECT_EQ(v.genotypeid2(a, 0), a);
    EXPECT_EQ(v.genotypeid2(0, a), -a);
    int before = 0;
    for (int x = 1; x < a; ++x) before += k - x;
    for (int b = a + 1; b <= k; ++b) {
      EXPECT_EQ(v.genotypeid2(a, b), k + before + (b - a)) << a << "/" << b;
      EXPECT_EQ(v.genotypeid2(b, a), v.genotypeid2(a, b));
    }
  }
  for (int g = 0; g <= v.maxnumgenotype; ++g) {
    EXPECT_LE(v.genotypeid(1, g), v.genotypeid(2, g));
    EXPECT_EQ(v.genotypeid2(v.genotypeid(1, g), v.genotypeid(2, g)), g);
  }
}

TEST(DataProcess, PackedHeterozygoteSubstitutionAndPairLoopStart) {
  struct Case {
    int alleles, haplodiploid, l23g1, l23g2, maxnumgenotype, idx3;
  };
  const Case cases[] = {{2, 0, 0, 0, 3, 3}, {3, 0, 3, 4, 6, 3}, {5, 1, 3, 6, 15, 1}};
  for (const Case& c : cases) {
    Data d;
    d.haplodiploid = c.haplodiploid;
    d.dominant = {0};
    for (int a = 1; a <= c.alleles; ++a) d.offspring.push_back({"o" + std::to_string(a), {{a, a}}});
    prepare(d);
    const auto& v = variables;
    EXPECT_EQ(v.l23g(1), c.l23g1);
    EXPECT_EQ(v.l23g(2), c.l23g2);
    EXPECT_EQ(v.maxnumgenotype, c.maxnumgenotype);
    ASSERT_EQ(v.idxgtype.ubound(1), c.maxnumgenotype);
    EXPECT_EQ(v.idxgtype(3), c.idx3);
    EXPECT_EQ(v.idxgtype(c.maxnumgenotype), c.haplodiploid == 1 ? 1 : c.maxnumgenotype);
  }
}

TEST(DataProcess, KnownParentsAgainstSibshipsAndExclusions) {
  struct Case {
    int sex, parent, sibship, count;
    std::vector<std::int32_t> list;
    const char* message;  // "" = accepted
  };
  const Case cases[] = {
      {1, 3, 1, 0, {}, "Data error! Offspring kid 2 has been assigned both known sibship and parentage!"},
      {1, 2, 0, 2, {2, 4}, "Data error! Offspring kid 2 has a known father listed as excluded!"},
      {2, 4, 0, -2, {1, 3}, "Data error! Offspring kid 2 has a known mother listed as excluded!"},
      {2, 3, 0, -2, {1, 3}, ""},
      {1, 1, 0, 2, {2, 4}, ""},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Data d = testing::plainsample(3);
    d.offspring[1].id = "kid 2";
    for (int f = 1; f <= 4; ++f) d.fathers.push_back({"f" + std::to_string(f), {{1, 1}}});
    for (int m = 1; m <= 4; ++m) d.mothers.push_back({"m" + std::to_string(m), {{2, 2}}});
    d.offspring.push_back({"o4", {{1, 1}}});
    testing::loaddata(d);
    auto& v = variables;
    v.indivparent(2, c.sex) = c.parent;
    v.knownsibship(2, c.sex) = c.sibship;
    v.knownsibship(4, c.sex) = c.sibship;
    if (c.count != 0) testing::setexcluded(2, c.sex, c.count, c.list);
    initialize();
    if (*c.message == '\0') {
      EXPECT_NO_THROW(dataprocess());
    } else {
      EXPECT_EQ(testing::errorfileof([] { dataprocess(); }),
                std::string(c.message) + "\nProgram stopped in subroutine DataProcess, dataset = fixture.\n");
    }
  }
}

TEST(DataProcess, NoVariationStopsTheRun) {
  testing::TempDir dir;
  Data d;
  d.dominant = {0, 1};
  d.offspring = {{"a", {{4, 4}, {1, 1}}}, {"b", {{4, 4}, {1, 1}}}};
  testing::loaddata(d);
  initialize();
  EXPECT_EQ(testing::errorfileof([] { dataprocess(); }),
            "Program stops because no variation in geneotypes!\n"
            "All loci have less than 2 observed alleles!\n"
            "Program stopped in subroutine DataProcess, dataset = fixture.\n");
}

// Population frequencies of locus l: (raw name, frequency) in list order.
void setpopulation(int l, std::vector<std::pair<int, double>> list) {
  auto& v = variables;
  v.popallelefreknownq = 1;
  if (!v.popnumallele.allocated()) {
    v.popnumallele.allocate(v.numloci);
    v.popallele.allocate(v.numloci, 10);
    v.popallelefre.allocate(v.numloci, 10);
  }
  v.popnumallele(l) = static_cast<int>(list.size());
  for (std::size_t j = 0; j < list.size(); ++j) {
    v.popallele(l, static_cast<int>(j) + 1) = list[j].first;
    v.popallelefre(l, static_cast<int>(j) + 1) = list[j].second;
  }
}

TEST(DataProcess, KnownPopulationFrequencies) {
  testing::TempDir dir;
  Data d;
  d.dominant = {0, 1};
  d.offspring = {{"a", {{10, 20}, {1, 1}}}, {"b", {{30, 30}, {2, 2}}}};
  testing::loaddata(d);
  setpopulation(1, {{30, 0.5}, {10, 0.3}, {20, 0.0}, {40, 0.2}});
  // The recessive phenotype's frequency is found by its name, 2.
  setpopulation(2, {{2, 0.1}, {1, 0.9}});
  variables.displayq = 1;
  initialize();
  const std::string shown = testing::capturestdout([] { dataprocess(); });
  EXPECT_EQ(shown,
            "Allele    20 at locus   1 is found in the sample but has a known freqency of 0!\n"
            "Its frequency is now reset to 0.001\n");
  const auto& v = variables;
  EXPECT_EQ(v.popallelefre(1, 3), 0.001);
  const double s = 0.3 + 0.001 + 0.5;
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(1), 0.3 / s);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(2), 0.001 / s);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(3), 0.5 / s);
  EXPECT_EQ(rawnames(1), (std::vector<int>{-1, 0, 10, 20, 30}));
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(2), 0.1);
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(1), 0.9);
}

// Only phenotype 1 seen and no allele 2 in the list: the recessive allele is
// absent from the population, which the data agree with.
TEST(DataProcess, DominantLocusWithoutTheRecessiveAlleleListed) {
  testing::TempDir dir;
  Data d;
  d.dominant = {0, 1};
  d.offspring = {{"a", {{10, 20}, {1, 1}}}, {"b", {{20, 20}, {1, 1}}}};
  testing::loaddata(d);
  setpopulation(1, {{10, 0.5}, {20, 0.5}});
  setpopulation(2, {{1, 0.6}, {3, 0.4}});
  initialize();
  dataprocess();
  EXPECT_EQ(frequencies(2), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(variables.rawallele(2)(1), 1);
}

TEST(DataProcess, KnownPopulationFrequencyStops) {
  struct Case {
    const char* what;
    std::vector<int> dominant;
    std::vector<std::pair<int, double>> population;
    std::string file;
  };
  const Case cases[] = {
      {"codominant allele missing",
       {0, 0},
       {{10, 0.4}, {20, 0.6}},
       "Allele    50 at locus   2 is found in the sample but absent from the population!\n"
       "Program stops!\n"
       "Program stopped in subroutine DataProcess, dataset = fixture.\n"},
      {"dominant phenotype 2 seen but not listed",
       {0, 1},
       {{1, 0.6}, {3, 0.4}},
       "Allele     2 at locus   2 (recessive phenotype) is absent from the population!\n\n"
       "Errors in DATA. Insufficient data or incorrect format.\n"
       "Please check DATA and format and then re-run the program\n"
       "Program stopped in subroutine StopOnDataError, dataset = fixture.\n"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    Data d;
    d.dominant = c.dominant;
    // Locus 2 shows names 10 and 50 when codominant, phenotype 2 only when dominant.
    const bool dominant = c.dominant[1] == 1;
    d.offspring = {{"a", {{10, 20}, dominant ? std::make_pair(2, 2) : std::make_pair(10, 50)}},
                   {"b", {{20, 20}, dominant ? std::make_pair(2, 2) : std::make_pair(10, 10)}}};
    testing::loaddata(d);
    setpopulation(1, {{10, 0.5}, {20, 0.5}});
    setpopulation(2, c.population);
    initialize();
    EXPECT_EQ(testing::errorfileof([] { dataprocess(); }), c.file) << c.what;
  }
}

}  // namespace
}  // namespace vorpel
