// The table set-up on prepared data: a data set loaded as the reader leaves
// it, run through the initialisation and the data preparation first.
#include "prep/initialfsprob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/packedstore.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/writetexts.hpp"
#include "prep/dataprocess.hpp"
#include "prep/errormodel.hpp"
#include "prep/ewensprior.hpp"
#include "prep/fullsibtables.hpp"
#include "prep/initialize.hpp"
#include "prep/scaling.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;

void prepare(const Data& d, double othererror = 0.0) {
  testing::loaddata(d);
  for (int l = 1; l <= variables.numloci; ++l) variables.othererrorrate(l) = othererror;
  initialize();
  dataprocess();
}

// Genotypes as the data preparation leaves them, kept before the set-up frees them.
struct Raw {
  FArray<std::int8_t, 3> off, cnd;
};
Raw keepraw() {
  return {variables.indivgtype, variables.cndgtype};
}

// What the store must give back for the pair (a1, a2) at a locus with k alleles.
std::int16_t expectedid(std::int8_t a1, std::int8_t a2, int k) {
  const auto& v = variables;
  if (k > 2) return v.genotypeid2(a1, a2);
  const int code = a1 < a2 ? 3 : a1;
  return code == v.l23g(1) ? v.l23g(2) : static_cast<std::int16_t>(code);
}

TEST(InitialFsProb, StoreRoundTripForEveryIndividualAndLocus) {
  prepare(testing::mixedsample(20));
  const Raw raw = keepraw();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  const auto& v = variables;
  EXPECT_FALSE(v.indivgtype.allocated());
  EXPECT_FALSE(v.cndgtype.allocated());
  for (int l = 1; l <= v.numloci; ++l) {
    const int k = v.obsnumallele(l);
    const FView<std::int16_t>& offcolumn = v.indivgtype2(l);
    for (int i = 1; i <= v.smplsize; ++i) {
      std::int16_t g = -99;
      getgtype(g, offcolumn, i, k, v.l23g);
      EXPECT_EQ(g, expectedid(raw.off(1, i, l), raw.off(2, i, l), k)) << "offspring " << i << " locus " << l;
    }
    const FView<std::int16_t>& cndcolumn = v.cndgtype2(l);
    for (int c = 1; c <= v.allcandidate; ++c) {
      std::int16_t g = -99;
      getgtype(g, cndcolumn, c, k, v.l23g);
      EXPECT_EQ(g, expectedid(raw.cnd(1, c, l), raw.cnd(2, c, l), k)) << "candidate " << c << " locus " << l;
    }
  }
}

TEST(InitialFsProb, StoreSizeAndColumnOrder) {
  // 20 offspring at a two-allele and a four-allele locus: the four-allele
  // column first (20 words), then the two-allele column (3 words).
  Data d;
  d.dominant = {0, 0};
  for (int i = 1; i <= 20; ++i)
    d.offspring.push_back(Person{"o" + std::to_string(i), {{1, 1 + i % 2}, {i % 4 + 1, 4}}});
  prepare(d);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 2);
  }
  const auto& v = variables;
  EXPECT_EQ(v.indivgtype2tgt.size(), 23u);
  EXPECT_EQ(v.indivgtype2(2).data(), v.indivgtype2tgt.data());
  EXPECT_EQ(v.indivgtype2(2).size(), 20);
  EXPECT_EQ(v.indivgtype2(1).data(), v.indivgtype2tgt.data() + 20);
  EXPECT_EQ(v.indivgtype2(1).size(), 3);
  // No candidates: no candidate store, the raw candidate genotypes stay, three rows.
  EXPECT_FALSE(v.cndgtype2.allocated());
  EXPECT_TRUE(v.cndgtype.allocated());
  EXPECT_EQ(v.l2lb(2), 3);
}

// With several processes each process's own loci come first in their group.
TEST(InitialFsProb, OwnLociFirstWithSeveralProcesses) {
  // Loci: 1-5 four alleles, 6-11 two codominant, 12-14 two dominant, 15 one allele,
  // interleaved as below.
  const std::vector<int> alleles{4, 2, 4, 2, 1, 4, 2, 2, 4, 2, 2, 4, 2, 2};
  const std::vector<int> dominant{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  Data d;
  d.dominant = dominant;
  for (int i = 1; i <= 9; ++i) {
    std::vector<std::pair<int, int>> raw;
    for (std::size_t l = 0; l < alleles.size(); ++l) {
      const int n = alleles[l];
      if (dominant[l] != 0)
        raw.push_back({1 + i % 2, 1 + i % 2});
      else if (n == 1)
        raw.push_back({7, 7});
      else
        raw.push_back({1 + i % n, 1 + (i + 1) % n});
    }
    d.offspring.push_back(Person{"o" + std::to_string(i), raw});
  }
  // Locus order of each group (locus numbers 1-based).
  const std::vector<int> four{1, 3, 6, 9, 12};      // locus3 positions 1..5
  const std::vector<int> twocod{4, 7, 10, 11, 14};  // locus2 positions 1..5
  const std::vector<int> twodom{2, 8, 13};          // locus2 positions 6..8
  struct Case {
    int rank;
    std::vector<int> order;
  };
  // 3 processes: four-allele positions split (1-2, 3-4, 5), codominant two-allele
  // (1-2, 3-4, 5), dominant (1, 2, 3); the own two-allele loci of both kinds in locus order.
  const Case cases[] = {{0, {1, 3, 6, 9, 12, 2, 4, 7, 8, 10, 11, 13, 14, 5}},
                        {1, {6, 9, 1, 3, 12, 8, 10, 11, 2, 4, 7, 13, 14, 5}},
                        {2, {12, 1, 3, 6, 9, 13, 14, 2, 4, 7, 8, 10, 11, 5}}};
  for (const Case& c : cases) {
    variables.numthreads = 3;
    variables.threadid = c.rank;
    prepare(d);
    {
      // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
      const testing::TempDir setupdir;
      initialfsprob(1, 1, variables.numloci);
    }
    const auto& v = variables;
    std::vector<std::pair<const std::int16_t*, int>> columns;
    for (int l = 1; l <= v.numloci; ++l) columns.push_back({v.indivgtype2(l).data(), l});
    std::sort(columns.begin(), columns.end());
    std::vector<int> order;
    for (const auto& col : columns) order.push_back(col.second);
    EXPECT_EQ(order, c.order) << "rank " << c.rank;
  }
  variables.numthreads = 1;
  variables.threadid = 0;
}

TEST(InitialFsProb, ScreeningAidsAndMissingData) {
  struct Case {
    std::vector<std::vector<std::pair<int, int>>> genotypes;  // per offspring, per locus
    std::vector<int> pass;                                    // empty: every locus passes
    std::vector<int> missing;
    int allmissing;
  };
  const Case cases[] = {
      // Three alleles with two distinct homozygotes fail; with one they pass;
      // four alleles fail whatever is seen.
      {{{{1, 1}, {1, 1}, {1, 2}}, {{2, 2}, {1, 3}, {3, 4}}, {{1, 3}, {2, 3}, {1, 2}}}, {0, 1, 0}, {0, 0, 0}, -1},
      {{{{1, 1}, {1, 2}}, {{1, 2}, {1, 3}}, {{2, 3}, {0, 0}}}, {}, {0, 1}, 0},
      {{{{0, 0}, {1, 2}}, {{1, 2}, {0, 0}}, {{2, 3}, {1, 1}}}, {}, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    Data d;
    d.dominant.assign(c.genotypes[0].size(), 0);
    for (std::size_t i = 0; i < c.genotypes.size(); ++i)
      d.offspring.push_back(Person{"o" + std::to_string(i), c.genotypes[i]});
    prepare(d);
    {
      // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
      const testing::TempDir setupdir;
      initialfsprob(1, 1, variables.numloci);
    }
    const auto& v = variables;
    ASSERT_EQ(v.passlocusq.allocated(), !c.pass.empty());
    for (std::size_t l = 0; l < c.pass.size(); ++l) EXPECT_EQ(v.passlocusq(static_cast<int>(l) + 1), c.pass[l]) << l;
    for (std::size_t l = 0; l < c.missing.size(); ++l) EXPECT_EQ(v.offmissdata(static_cast<int>(l) + 1), c.missing[l]);
    EXPECT_EQ(v.alloffmissdata, c.allmissing);
  }
}

// A locus at which no allele was seen has no column and counts as missing.
TEST(InitialFsProb, LocusWithoutAlleles) {
  Data d;
  d.dominant = {0, 0, 0};
  d.offspring = {Person{"a", {{0, 0}, {1, 2}, {3, 3}}}, Person{"b", {{0, 0}, {2, 2}, {3, 3}}}};
  prepare(d);
  ASSERT_EQ(variables.obsnumallele(1), 0);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 3);
  }
  const auto& v = variables;
  EXPECT_FALSE(v.indivgtype2(1).associated());
  EXPECT_TRUE(v.indivgtype2(2).associated());
  EXPECT_EQ(v.indivgtype2tgt.size(), 3u);  // two one-word columns and the empty share of locus 1
  EXPECT_EQ(v.offmissdata(1), 1);
  EXPECT_EQ(v.offmissdata(2), 0);
  EXPECT_EQ(v.alloffmissdata, 0);
  EXPECT_EQ(v.locus1(0), 2);
  EXPECT_FALSE(v.transrate(1).associated());
}

TEST(InitialFsProb, KnownParentsAndSibships) {
  Data d;
  d.dominant = {0};
  for (int i = 1; i <= 6; ++i) d.offspring.push_back(Person{"o" + std::to_string(i), {{1, 1 + i % 2}}});
  d.fathers = {Person{"f1", {{1, 1}}}, Person{"f2", {{1, 2}}}};
  d.mothers = {Person{"m1", {{2, 2}}}};
  testing::loaddata(d);
  auto& v = variables;
  for (int i : {1, 3, 5}) v.indivparent(i, 1) = 2;
  v.knownsibship(2, 2) = 4;
  v.knownsibship(4, 2) = 4;
  v.knownsibship(6, 2) = 7;
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 1);
  }
  EXPECT_EQ(v.knownprntq(1, 1), 0);
  EXPECT_EQ(v.knownprntq(2, 1), 1);
  EXPECT_EQ(v.knownprntq(1, 2), 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(v.numknownprnt(k), (std::vector<int>{1, 0, 3, 0})[k - 1]);
  EXPECT_EQ(v.anyknownprntq(1), 1);
  EXPECT_EQ(v.anyknownprntq(2), 0);
  const std::vector<int> lab1{-2, 0, -2, 0, -2, 0}, lab2{0, 4, 0, 4, 0, 7};
  const std::vector<int> size1{3, 0, 3, 0, 3, 0}, size2{0, 2, 0, 2, 0, 1};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(v.knownsibship(i, 1), lab1[i - 1]);
    EXPECT_EQ(v.knownsibship(i, 2), lab2[i - 1]);
    EXPECT_EQ(v.knownsibshipsize(1, i), size1[i - 1]);
    EXPECT_EQ(v.knownsibshipsize(2, i), size2[i - 1]);
  }
  EXPECT_EQ(v.anyknownsibshipq(1), 1);
  EXPECT_EQ(v.anyknownsibshipq(2), 1);
  const auto& q = annealvariables.knownsibshipq;
  EXPECT_EQ(q.lbound(1), -2);
  EXPECT_EQ(q.ubound(1), 8);
  for (int k = -2; k <= 8; ++k) EXPECT_EQ(*q(k), 0);

  // No labels at all: flags 0..1, no sizes.
  prepare(d);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 1);
  }
  EXPECT_EQ(annealvariables.knownsibshipq.lbound(1), 0);
  EXPECT_EQ(annealvariables.knownsibshipq.ubound(1), 1);
  EXPECT_FALSE(v.knownsibshipsize.allocated());
}

TEST(InitialFsProb, PriorWeightFollowsTheShareOfDominantLoci) {
  // 10 loci with at least two alleles, 5 of them dominant: the weight the prior
  // set-up gives is multiplied by 1 - 0.8 x 5/10 = 0.6.
  variables = Variables{};
  variables.priortype = 1;
  variables.numdommarkers = 5;
  variables.numloci23 = 10;
  variables.ewenpriorfac(1) = 1.0;
  variables.ewenpriorfac(2) = 0.5;
  scaleewenprior();
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(1), 0.6);
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(2), 0.3);
  variables.priortype = 0;
  scaleewenprior();
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(1), 0.6);

  // Through the whole set-up, after the prior's own set-up.
  Data d;
  d.dominant = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  for (int i = 1; i <= 4; ++i) {
    std::vector<std::pair<int, int>> raw;
    for (int l = 0; l < 10; ++l)
      raw.push_back(d.dominant[static_cast<std::size_t>(l)] ? std::pair{1 + i % 2, 1 + i % 2}
                                                            : std::pair{1, 1 + i % 2});
    d.offspring.push_back(Person{"o" + std::to_string(i), raw});
  }
  auto start = [&] {
    prepare(d);
    variables.priortype = 2;
    variables.ewenmeannumprnt(1) = variables.ewenmeannumprnt(2) = 2.0;
  };
  start();
  setewenprior();
  const double base = variables.ewenpriorfac(1);
  ASSERT_GT(base, 0.0);
  start();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 10);
  }
  EXPECT_EQ(variables.numdommarkers, 5);
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(1), 0.6 * base);
  EXPECT_DOUBLE_EQ(variables.ewenpriorfac(2), 0.6 * base);
}

// Every locus sees the error model of its own rates (class members differ by
// less than 1e-6) and the tables that depend on it are in place.
TEST(InitialFsProb, EveryLocusSeesItsOwnErrorModel) {
  prepare(testing::mixedsample(12), 0.02);
  auto& v = variables;
  v.droprate(1) = 0.01;
  v.droprate(2) = 0.01 + 4e-7;
  v.fsscaleq = 1;
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, v.numloci);
  }
  for (int l = 1; l <= v.numloci; ++l) {
    const int n = v.obsnumallele(l);
    if (n < 2) continue;
    const double E = errscale(n, v.othererrorrate(l));
    if (v.dominantmarker(l) != 0) {
      EXPECT_NEAR(v.transrate(l)(2), prbg_p(1, 0, 1, 2, n, v.droprate(l), E, 0), 1e-6);
      continue;
    }
    EXPECT_NEAR(v.transrate(l)(1), prbg_p(1, 2, 1, 2, n, v.droprate(l), E, 0), 1e-6);
    EXPECT_NEAR(v.transrate(l)(6), prbg_p(1, 2, 1, 1, n, v.droprate(l), E, 0), 1e-6);
  }
  EXPECT_EQ(v.scale2(1), 1.0);
  EXPECT_EQ(v.scale2.ubound(1), 20);
  EXPECT_TRUE(v.scaleloc.allocated());
  EXPECT_EQ(v.markererror3(2), 1);
  EXPECT_TRUE(v.domprobgivengtype.allocated());
  EXPECT_EQ(v.classtablerange(1), 0);
}

// A single-locus rebuild gives that locus class 1 of its kind and the tables a
// full set-up of that locus alone would give.
TEST(InitialFsProb, SingleLocusRebuild) {
  prepare(testing::mixedsample(12), 0.02);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  auto& v = variables;
  v.droprate(2) = 0.07;
  v.othererrorrate(2) = 0.05;
  phenotypegivengenotype(2, 2);
  initialfsprob(2, 2, 2);
  EXPECT_EQ(v.codominantloci(2), 1);
  EXPECT_EQ(v.codominantloci(0), 1);
  EXPECT_EQ(v.dominantloci(0), 0);
  EXPECT_EQ(v.classtablerange(1), 2);
  EXPECT_EQ(v.classtablerange(2), 2);
  const auto block = std::vector<double>(v.dadmumoffprb.data(), v.dadmumoffprb.data() + v.dadmumoffprb.size());
  const double c1 = v.fsprobconst1(1, 1), c2 = v.fsprobconst1(2, 1);
  const double het3 = v.probgtypehet3(2, 5, 1, 1), hom = v.prbgtophom(1, 1);

  // The same locus alone, with the new rates, through the full set-up.
  Data d = testing::mixedsample(12);
  for (auto& p : d.offspring) p.raw = {p.raw[1]};
  for (auto& p : d.fathers) p.raw = {p.raw[1]};
  for (auto& p : d.mothers) p.raw = {p.raw[1]};
  d.dominant = {0};
  testing::loaddata(d);
  v.droprate(1) = 0.07;
  v.othererrorrate(1) = 0.05;
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 1);
  }
  EXPECT_EQ(std::vector<double>(v.dadmumoffprb.data(), v.dadmumoffprb.data() + v.dadmumoffprb.size()), block);
  EXPECT_EQ(v.fsprobconst1(1, 1), c1);
  EXPECT_EQ(v.fsprobconst1(2, 1), c2);
  EXPECT_EQ(v.probgtypehet3(2, 5, 1, 1), het3);
  EXPECT_EQ(v.prbgtophom(1, 1), hom);
}

TEST(InitialFsProb, ClassTablesOfOtherLociAreGuardedAfterARebuild) {
  prepare(testing::mixedsample(12), 0.02);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  assertclasstables(1);
  assertclasstables(4);
  phenotypegivengenotype(2, 2);
  initialfsprob(2, 2, 2);
  assertclasstables(2);
  EXPECT_DEBUG_DEATH(assertclasstables(1), "single-locus rebuild");
}

// With frequency updating between phases and no file from an earlier start,
// the multi-allelic loci are flattened toward equal frequencies, after the
// scaling constant was taken from the frequencies of the data.
TEST(InitialFsProb, FrequenciesOfAFreshStart) {
  testing::TempDir dir;
  prepare(testing::mixedsample(12));
  auto& v = variables;
  v.updateallelefre = 2;
  std::vector<std::vector<double>> before(static_cast<std::size_t>(v.numloci) + 1);
  double S = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    double H = 0.0;
    for (int a = 1; a <= v.obsnumallele(l); ++a) {
      before[static_cast<std::size_t>(l)].push_back(v.obsallelefre(l)(a));
      H += v.obsallelefre(l)(a) * v.obsallelefre(l)(a);
    }
    if (v.obsnumallele(l) >= 2) S += 1.0 / H - 1.0;
  }
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, v.numloci);
  }
  EXPECT_DOUBLE_EQ(v.scale2const, std::exp(-2.0 / std::sqrt(1.0 + S)));
  for (int l = 1; l <= v.numloci; ++l) {
    const int n = v.obsnumallele(l);
    for (int a = 1; a <= n; ++a) {
      const double p = before[static_cast<std::size_t>(l)][static_cast<std::size_t>(a - 1)];
      EXPECT_DOUBLE_EQ(v.obsallelefre(l)(a), n > 2 ? 0.5 * p + 0.5 / n : p) << l << " " << a;
    }
  }
}

TEST(InitialFsProb, MasksOfTheErrorFreeKernels) {
  auto words = [](const FArray<std::int16_t, 1>& a) {
    std::vector<unsigned> w;
    for (std::int64_t i = 1; i <= a.ubound(1); ++i) w.push_back(static_cast<std::uint16_t>(a(i)));
    return w;
  };
  prepare(testing::mixedsample(8));
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  EXPECT_EQ(words(variables.equirowsavedom), (std::vector<unsigned>{0xE000, 0x6000, 0x2000, 0x4000}));
  EXPECT_EQ(words(variables.equirowsave),
            (std::vector<unsigned>{0x3300, 0x1200, 0x6000, 0xF400, 0x6400, 0xF800, 0xE000, 0x4000, 0xC000}));
  EXPECT_EQ(words(variables.equirowsave1),
            (std::vector<unsigned>{0x3600, 0x1400, 0x6000, 0xE800, 0x6800, 0xE000, 0xC000}));
  EXPECT_FALSE(variables.equicolsave.allocated());
  // With errors at every locus there are no codominant masks.
  prepare(testing::mixedsample(8), 0.01);
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  EXPECT_FALSE(variables.equirowsave.allocated());
  EXPECT_TRUE(variables.equirowsavedom.allocated());
}

TEST(InitialFsProb, FrequencyTexts) {
  variables = Variables{};
  writevar = WriteVar{};
  variables.numloci = 2;
  variables.rawallele.allocate(2);
  variables.rawallele(1).allocate(Bounds(-1, 2));
  variables.rawallele(1)(1) = 17;
  variables.rawallele(1)(2) = 3;
  variables.rawallele(2).allocate(Bounds(-1, 1));
  variables.rawallele(2)(1) = 250;
  setwritetexts();
  const auto& w = writevar;
  ASSERT_EQ(w.calleleid.lbound(1), -1);
  ASSERT_EQ(w.calleleid.ubound(1), 250);
  EXPECT_EQ(w.calleleid(-1), "-1  ");
  EXPECT_EQ(w.calleleid(0), "0   ");
  EXPECT_EQ(w.calleleid(17), "17  ");
  EXPECT_EQ(w.calleleid(250), "250 ");
  EXPECT_EQ(w.cfre(0), "0.000");
  EXPECT_EQ(w.cfre(1234), "0.123");
  EXPECT_EQ(w.cfre(10000), "1.000");
  // Every value is k/10000 in double precision rounded to three decimals: the
  // exact binary value decides (x 1000 is exact in long double); the exact
  // halves (k a multiple of 625) go to the even last digit, as every F field does.
  for (int k = 0; k <= 10000; ++k) {
    const long double y = static_cast<long double>(static_cast<double>(k) / 10000.0) * 1000.0L;
    int j = static_cast<int>(y);
    const long double frac = y - static_cast<long double>(j);
    if (frac > 0.5L || (frac == 0.5L && j % 2 == 1)) ++j;
    const std::string want = std::to_string(j / 1000) + "." + std::to_string(1000 + j % 1000).substr(1);
    ASSERT_EQ(w.cfre(k), std::string(want)) << k;
  }
  // A raw name above 9999 leaves the name texts out.
  variables.rawallele(2)(1) = 10000;
  setwritetexts();
  EXPECT_FALSE(w.calleleid.allocated());
}

}  // namespace
}  // namespace vorpel
