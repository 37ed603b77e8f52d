// Pair log-likelihood matrices: every kind against its definition summed over
// loci, the impossible-pair marks of known and excluded relationships, the
// final triangles, the dyad files (bytes, reuse at a later start, damaged
// files, no file access after a frequency update) and the out-of-memory paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "likelihood/likelihood.hpp"
#include "pairfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Genotypes;
using testing::PairSample;
using testing::TempDir;

// A matrix value against the definition: the same impossible verdict, else
// equal to single precision.
void expectpair(double got, double want, const std::string& where) {
  if (std::isinf(want)) {
    EXPECT_LE(got, static_cast<double>(kImpossibleMark)) << where;
  } else {
    EXPECT_NEAR(got, want, 2e-6 * (1.0 + std::abs(want))) << where;
  }
}

// The full-sib, half-sib and parent-offspring matrices of the final layout
// against the definition, for the pairs whose members are diploid.
void expectdiploidmatrices(const Genotypes& g) {
  const auto& v = variables;
  const int n = v.smplsize;
  auto diploid = [&](int i) { return v.offploid(i) == 2; };
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) {
      if (!diploid(i) || !diploid(j)) continue;
      const std::string at = "pair " + std::to_string(i) + "," + std::to_string(j);
      expectpair(v.prbfspair(i, j), testing::pairbydefinition(g, 1, i, j), "full sibs " + at);
      EXPECT_EQ(v.prbfspair(j, i), v.prbfspair(i, j)) << at;
      if (v.prbhspair.allocated()) {
        expectpair(v.prbhspair(i, j), testing::pairbydefinition(g, 2, i, j), "half sibs " + at);
        EXPECT_EQ(v.prbhspair(j, i), v.prbhspair(i, j)) << at;
      }
      if (v.prbmhsibpair.allocated()) {
        expectpair(v.prbmhsibpair(i, j), testing::pairbydefinition(g, 3, i, j), "maternal half sibs " + at);
        EXPECT_EQ(v.prbmhsibpair(j, i), v.prbmhsibpair(i, j)) << at;
      }
      if (v.prbsspair.allocated()) {
        expectpair(v.prbsspair(i, j), testing::pairbydefinition(g, 5, i, j), "selfed sibs " + at);
        EXPECT_EQ(v.prbsspair(j, i), v.prbsspair(i, j)) << at;
      }
    }
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(v.prbfspair(i, i), 0.0f);
    if (v.prbselfoutpair.allocated())
      for (int b = 1; b <= n; ++b)
        expectpair(v.prbselfoutpair(i, b), testing::pairbydefinition(g, 4, i, b),
                   "selfed " + std::to_string(i) + " outbred " + std::to_string(b));
    if (!v.prbpopair.allocated() || !diploid(i)) continue;
    for (int s = 1; s <= v.numsex; ++s)
      for (int c = 1; c <= v.numcandidate(s); ++c)
        expectpair(v.prbpopair(i, s)(c), testing::pairbydefinition(g, 6 + s, i, c),
                   "offspring " + std::to_string(i) + " candidate " + std::to_string(c) + " sex " + std::to_string(s));
    if (v.numsex == 1)
      for (int c = 1; c <= v.numcandidate(2); ++c)
        expectpair(v.prbpopair(i, 2)(c), testing::pairbydefinition(g, 6, i, c),
                   "selfed offspring " + std::to_string(i) + " candidate " + std::to_string(c));
  }
}

struct KindCase {
  const char* name;
  PairSample sample;
  int allowinbreeding;
};

// Odd and even numbers of informative loci, a dominant locus, the selfing
// model and a haplodiploid sample with haploid sons.
const KindCase kKindCases[] = {
    {"OddLoci", {12, 3}, 0},
    {"EvenLoci", {12, 5}, 0},
    {"DominantAndSevenLoci", {9, 7, 3, 2, 2, 0, 1}, 0},
    {"Selfing", {9, 5, 3, 3, 1}, 1},
    {"HaploidSons", {10, 5, 3, 2, 2, 1, 0, 0.1, 7, 0}, 0},
};

TEST(PairMatrices, EveryKindEqualsItsDefinition) {
  for (const auto& k : kKindCases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    const Genotypes g = testing::preparepairs(k.sample, [&] { variables.allowinbreeding = k.allowinbreeding; });
    const auto& v = variables;
    ASSERT_TRUE(v.prbfspair.allocated());
    EXPECT_EQ(v.prbhspair.allocated(), true);
    EXPECT_EQ(v.prbmhsibpair.allocated(), k.sample.haplodiploid == 1);
    EXPECT_EQ(v.prbselfoutpair.allocated(), k.allowinbreeding == 1);
    expectdiploidmatrices(g);
  }
}

// Pairs with a haploid son: full sibs and maternal half sibs from the family
// likelihood of the one full-sib family (its loci, without the prior term), mother and son from that of the son
// with the candidate as his mother; no father, no paternal half sibs.
TEST(PairMatrices, HaploidSonsTakeTheFamilyLikelihood) {
  TempDir dir;
  testing::preparepairs({10, 5, 3, 2, 2, 1, 0, 0.1, 7, 0});
  auto& v = variables;
  const FArray<float, 2> fs = v.prbfspair, hs = v.prbhspair, mhs = v.prbmhsibpair;
  const FArray<float, 2> po = v.prbpopairtgt;
  auto family = [&](int i, int j, int mother) {
    setfamilystruc(v.smplsize, 2);
    v.nparent(1) = v.nparent(2) = 1;
    v.nchild(1, 1) = static_cast<std::int16_t>(j > 0 ? 2 : 1);
    v.familymemtgt(1) = static_cast<std::int16_t>(i);
    if (j > 0) v.familymemtgt(2) = static_cast<std::int16_t>(j);
    v.familystructure(1, 1) = view(v.familymemtgt, 1, j > 0 ? 2 : 1);
    v.numberfsfamily = 1;
    v.inferparent(i, 2) = mother;
    double logl = 0.0;
    familylikelihood(logl, kImpossibleLogL, 1, 0, 0);
    v.inferparent(i, 2) = 0;
    // The tables hold the loci without the structure's prior term.
    if (logl > kImpossibleLogL) logl -= familyprior();
    return static_cast<float>(std::max(logl, static_cast<double>(kImpossibleMark)));
  };
  int checked = 0;
  for (int j = 2; j <= v.smplsize; ++j)
    for (int i = 1; i < j; ++i) {
      const int h = (v.offploid(i) == 1) + (v.offploid(j) == 1);
      if (h == 0) continue;
      SCOPED_TRACE("pair " + std::to_string(i) + "," + std::to_string(j));
      EXPECT_EQ(fs(i, j), h == 2 ? family(i, j, 0) : kImpossibleMark);
      EXPECT_EQ(hs(i, j), kImpossibleMark);
      EXPECT_EQ(mhs(i, j), h == 1 ? family(i, j, 0) : kImpossibleMark);
      ++checked;
    }
  EXPECT_GT(checked, 10);
  const int C1 = v.numcandidate(1);
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.offploid(i) != 1) continue;
    for (int c = 1; c <= C1; ++c) EXPECT_EQ(po(c, i), kImpossibleMark);
    for (int c = 1; c <= v.numcandidate(2); ++c) EXPECT_EQ(po(C1 + c, i), family(i, 0, c)) << i << " " << c;
  }
}

// Kinship records that rule pairs out, before and after the sums.
TEST(PairMatrices, KnownAndExcludedRelationshipsMarkImpossiblePairs) {
  TempDir dir;
  const Genotypes g = testing::preparepairs({8, 3, 4, 2}, [] {
    auto& v = variables;
    v.indivparent(1, 1) = 3;   // offspring 1: known father candidate 3
    v.indivparent(2, 1) = 2;   // offspring 2: another known father
    v.knownsibship(3, 1) = 5;  // offspring 3 and 4 in different known paternal sibships
    v.knownsibship(4, 1) = 6;
    v.knownsibship(5, 2) = 7;  // offspring 5 and 6 in one known maternal sibship
    v.knownsibship(6, 2) = 7;
  });
  const auto& v = variables;
  EXPECT_EQ(v.prbfspair(1, 2), kImpossibleMark);
  EXPECT_EQ(v.prbfspair(2, 1), kImpossibleMark);
  expectpair(v.prbfspair(3, 4), testing::pairbydefinition(g, 1, 3, 4), "different positive labels");
  expectpair(v.prbhspair(1, 2), testing::pairbydefinition(g, 2, 1, 2), "half sibs through the mother");
  for (int c = 1; c <= 4; ++c) {
    if (c == 3)
      expectpair(v.prbpopair(1, 1)(c), testing::pairbydefinition(g, 7, 1, 3), "the known father");
    else
      EXPECT_EQ(v.prbpopair(1, 1)(c), kImpossibleMark) << "candidate " << c;
  }
  EXPECT_EQ(v.indivparent(1, 1), 3);  // restored
}

TEST(PairMatrices, SibknownexcReadsLabelsParentsAndExclusions) {
  auto& v = variables;
  v.smplsize = 4;
  v.knownsibship.allocate(4, 2);
  v.knownsibship(1, 1) = 5, v.knownsibship(2, 1) = 5;                               // labels
  v.knownsibship(1, 2) = -2, v.knownsibship(2, 2) = -3, v.knownsibship(4, 2) = -2;  // known mothers
  v.anyexcludedsibshipq(1) = 1;
  v.excludedsib.allocate(4, 2);
  v.excludedsib(4, 1).words.allocate(Bounds(0, 0));
  v.excludedsib(4, 1).words(0) = 1 << 2;  // offspring 4 excludes offspring 3 as a paternal sib
  struct Case {
    int i, j;
    std::array<std::int32_t, 2> want;
  };
  const Case cases[] = {{1, 2, {1, -1}}, {1, 3, {0, 0}}, {1, 4, {0, 1}}, {3, 4, {-1, 0}}, {2, 4, {0, -1}}};
  for (const auto& c : cases) {
    std::array<std::int32_t, 2> r{9, 9};
    sibknownexc(c.i, c.j, r, {v.knownsibship(c.i, 1), v.knownsibship(c.i, 2)});
    EXPECT_EQ(r, c.want) << c.i << "," << c.j;
  }
}

// Monoecious sample: a parent is one individual in either role. Different
// known fathers alone do not exclude full sibs; known parents listed in
// exchanged roles are the same two parents (full sibs possible), and one
// parent shared across the roles leaves half sibs possible; parents that
// differ as a pair exclude full sibs, and parents wholly apart half sibs too.
TEST(PairMatrices, MonoeciousKnownParentsExcludeOnlyWhenBothDiffer) {
  TempDir dir;
  const Genotypes g = testing::preparepairs({7, 3, 3, 3, 1}, [] {
    auto& v = variables;
    v.indivparent(1, 1) = 1, v.indivparent(2, 1) = 2;  // only the fathers known, and different
    v.indivparent(3, 1) = 1, v.indivparent(3, 2) = 2;
    v.indivparent(4, 1) = 1, v.indivparent(4, 2) = 3;  // the same father as 3, another mother
    v.indivparent(5, 1) = 3, v.indivparent(5, 2) = 3;  // other parents altogether
    v.indivparent(6, 1) = 2, v.indivparent(6, 2) = 1;  // the parents of 3 in exchanged roles
    v.indivparent(7, 1) = 3, v.indivparent(7, 2) = 2;  // shares 2 with 3 as mother, with 6 as father
  });
  const auto& v = variables;
  ASSERT_TRUE(v.prbhspair.allocated());
  struct Case {
    int i, j;
    bool fullsibs, halfsibs;  // possible
  };
  const Case cases[] = {{1, 2, true, true},  {3, 4, false, true},  {3, 5, false, false}, {3, 6, true, true},
                        {4, 6, false, true}, {5, 6, false, false}, {3, 7, false, true},  {6, 7, false, true},
                        {4, 7, false, true}, {5, 7, false, true}};
  for (const Case& c : cases) {
    const std::string at = "pair " + std::to_string(c.i) + "," + std::to_string(c.j);
    if (c.fullsibs)
      expectpair(v.prbfspair(c.i, c.j), testing::pairbydefinition(g, 1, c.i, c.j), "full sibs " + at);
    else
      EXPECT_EQ(v.prbfspair(c.i, c.j), kImpossibleMark) << "full sibs " << at;
    EXPECT_EQ(v.prbfspair(c.j, c.i), v.prbfspair(c.i, c.j)) << at;
    if (c.halfsibs)
      expectpair(v.prbhspair(c.i, c.j), testing::pairbydefinition(g, 2, c.i, c.j), "half sibs " + at);
    else
      EXPECT_EQ(v.prbhspair(c.i, c.j), kImpossibleMark) << "half sibs " << at;
  }
}

// ---- Dyad files ----

std::vector<std::vector<float>> records(const std::string& name) {
  std::vector<std::vector<float>> out;
  fio::UnformattedReader in(name);
  std::vector<std::uint8_t> bytes;
  while (in.read(bytes)) {
    std::vector<float> row(bytes.size() / 4);
    if (!row.empty()) std::memcpy(row.data(), bytes.data(), bytes.size());
    out.push_back(row);
  }
  return out;
}

void restart() {
  auto& v = variables;
  for (FArray<float, 2>* m : {&v.prbfspair, &v.prbhspair, &v.prbmhsibpair, &v.prbpopairtgt}) m->deallocate();
  v.prbpopair.deallocate();
}

TEST(DyadFiles, RecordsHoldTheRowsOfEachMatrix) {
  TempDir dir;
  testing::preparepairs({10, 5, 3, 2});
  const auto& v = variables;
  EXPECT_EQ(std::filesystem::file_size("fixture.FSDyadLogL"), 252u);
  EXPECT_EQ(std::filesystem::file_size("fixture.HSDyadLogL"), 252u);
  const auto fs = records("fixture.FSDyadLogL"), hs = records("fixture.HSDyadLogL");
  ASSERT_EQ(fs.size(), 9u);
  ASSERT_EQ(hs.size(), 9u);
  for (int r = 1; r <= 9; ++r) {
    ASSERT_EQ(fs[r - 1].size(), static_cast<std::size_t>(r));
    ASSERT_EQ(hs[r - 1].size(), static_cast<std::size_t>(10 - r));
    for (int i = 1; i <= r; ++i) EXPECT_EQ(fs[r - 1][i - 1], v.prbfspair(i, r + 1));
    for (int j = r + 1; j <= 10; ++j) EXPECT_EQ(hs[r - 1][j - r - 1], v.prbhspair(r, j));
  }
  for (const auto& [suffix, s] : {std::pair{".DadDyadLogL", 1}, std::pair{".MumDyadLogL", 2}}) {
    const auto po = records(std::string("fixture") + suffix);
    ASSERT_EQ(po.size(), 10u) << suffix;
    for (int i = 1; i <= 10; ++i)
      for (int c = 1; c <= v.numcandidate(s); ++c) EXPECT_EQ(po[i - 1][c - 1], v.prbpopair(i, s)(c));
  }
  EXPECT_FALSE(std::filesystem::exists("fixture.MHSDyadLogL"));
}

TEST(DyadFiles, ASecondStartReadsThemAndADamagedOneIsRecomputed) {
  TempDir dir;
  testing::preparepairs({10, 5, 3, 2});
  auto& v = variables;
  const FArray<float, 2> fs = v.prbfspair, hs = v.prbhspair, po = v.prbpopairtgt;
  const std::string full = testing::readfile("fixture.FSDyadLogL");

  // A changed value in the file shows that the later start read it.
  std::string marked = full;
  const float x = -12.5f;
  std::memcpy(&marked[4], &x, 4);  // record 1: pair (1, 2)
  testing::writefile("fixture.FSDyadLogL", marked);
  restart();
  calculatepairprob(1);
  EXPECT_EQ(v.prbfspair(1, 2), x);
  EXPECT_EQ(v.prbfspair(2, 1), x);
  v.prbfspair(1, 2) = v.prbfspair(2, 1) = fs(1, 2);
  EXPECT_EQ(std::memcmp(v.prbfspair.data(), fs.data(), fs.size() * 4), 0);
  EXPECT_EQ(std::memcmp(v.prbhspair.data(), hs.data(), hs.size() * 4), 0);
  EXPECT_EQ(std::memcmp(v.prbpopairtgt.data(), po.data(), po.size() * 4), 0);

  // Cut in its last record: recomputed and written again whole.
  testing::writefile("fixture.FSDyadLogL", marked.substr(0, marked.size() - 2));
  restart();
  calculatepairprob(1);
  EXPECT_EQ(std::memcmp(v.prbfspair.data(), fs.data(), fs.size() * 4), 0);
  EXPECT_EQ(testing::readfile("fixture.FSDyadLogL"), full);
}

TEST(DyadFiles, TheUpdateModeTouchesNoFile) {
  TempDir dir;
  testing::preparepairs({10, 5, 3, 2});
  auto& v = variables;
  const FArray<float, 2> fs = v.prbfspair;
  std::filesystem::remove("fixture.HSDyadLogL");
  testing::writefile("fixture.FSDyadLogL", "damaged");
  calculatepairprob(2);
  EXPECT_FALSE(std::filesystem::exists("fixture.HSDyadLogL"));
  EXPECT_EQ(testing::readfile("fixture.FSDyadLogL"), "damaged");
  EXPECT_EQ(std::memcmp(v.prbfspair.data(), fs.data(), fs.size() * 4), 0);
}

TEST(DyadFiles, OneOffspringWritesEmptyFiles) {
  TempDir dir;
  testing::preparepairs({1, 3, 2, 2});
  EXPECT_EQ(std::filesystem::file_size("fixture.FSDyadLogL"), 0u);
  EXPECT_EQ(records("fixture.DadDyadLogL").size(), 1u);
}

// A base name containing a file tag does not change which matrix a file holds.
TEST(DyadFiles, TheKindComesFromTheSuffixOnly) {
  TempDir dir;
  testing::preparepairs({6, 3, 2, 3}, [] { variables.fname = "run.HSDyad"; });
  const auto& v = variables;
  const auto po = records("run.HSDyad.MumDyadLogL");
  ASSERT_EQ(po.size(), 6u);
  ASSERT_EQ(po[0].size(), 3u);
  EXPECT_EQ(po[0][2], v.prbpopair(1, 2)(3));
}

// ---- Out of memory ----

TEST(PairMatricesMemory, TheFullLikelihoodMethodGoesOnWithoutThem) {
  TempDir dir;
  testhooks::pairmatrixfailalloc = 2;
  testing::preparepairs({6, 3, 2, 2}, [] { variables.fulllikelihoodmethodq = 1; });
  const auto& v = variables;
  EXPECT_EQ(v.pairwiseoptionq, 0);
  EXPECT_EQ(v.quicksearchq, 0);
  EXPECT_FALSE(v.prbfspair.allocated());
  EXPECT_FALSE(v.prbpopairtgt.allocated());
  EXPECT_FALSE(std::filesystem::exists("fixture.FSDyadLogL"));
}

TEST(PairMatricesMemory, OtherwiseTheRunStops) {
  struct Case {
    int failat, fulllikelihood;
  };
  // Allocation 1 is the full-sib matrix; 4 the half-sib matrix, which stops
  // the run whatever the method.
  for (const Case c : {Case{1, 0}, Case{4, 1}}) {
    TempDir dir;
    testhooks::pairmatrixfailalloc = c.failat;
    const std::string text = testing::errorfileof([&] {
      testing::preparepairs({6, 3, 2, 2}, [&] { variables.fulllikelihoodmethodq = c.fulllikelihood; });
    });
    EXPECT_NE(text.find("Too many offspring. Out of memory!"), std::string::npos) << text;
    EXPECT_NE(text.find("Program stopped in subroutine CalculatePairProb"), std::string::npos) << text;
  }
}

// ---- The pair shortcut of the likelihood engine ----

// Two offspring as one full-sib family and as paternal or maternal half sibs: the
// shortcut through the matrices equals the full computation.
TEST(PairMatrices, TheEngineShortcutAgreesWithTheFullLikelihood) {
  TempDir dir;
  PairSample p{8, 6, 0, 0};
  p.seed = 11;
  p.maxalleles = 2;
  testing::preparepairs(p);
  auto& v = variables;
  ASSERT_EQ(v.maxobsnumallele, 2);
  ASSERT_TRUE(v.prbfspair.allocated());
  singleindivlikelihood(0.0, v.smplsize, 0, v.indivlogl);
  v.inferparentprt = view(v.inferparent);
  auto load = [&](int fathers, int mothers, int a, int b) {
    v.nparent(1) = fathers, v.nparent(2) = mothers;
    v.nchild.reallocate(2, 2);
    v.familystructure.reallocate(2, 2);
    v.familymemtgt(1) = static_cast<std::int16_t>(a), v.familymemtgt(2) = static_cast<std::int16_t>(b);
    if (fathers == 1 && mothers == 1) {
      v.nchild(1, 1) = 2;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 2);
      v.numberfsfamily = 1;
    } else {
      v.nchild(1, 1) = 1;
      v.nchild(fathers, mothers) = 1;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
      v.familystructure(fathers, mothers) = view(v.familymemtgt, 2, 1);
      v.numberfsfamily = 0;  // counted from nchild
    }
  };
  for (const auto& [f, m] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}})
    for (const auto& [a, b] : {std::pair{1, 2}, std::pair{3, 7}, std::pair{8, 4}}) {
      SCOPED_TRACE(std::to_string(f) + " fathers, " + std::to_string(m) + " mothers, offspring " + std::to_string(a) +
                   "," + std::to_string(b));
      load(f, m, a, b);
      double shortcut = 0.0, full = 0.0;
      familylikelihood(shortcut, kImpossibleLogL, 1, 0, 2);
      load(f, m, a, b);
      familylikelihood(full, kImpossibleLogL, 1, 0, 0);
      EXPECT_NEAR(shortcut, full, 2e-6 * (1.0 + std::abs(full)));
      // The shortcut read the matrices: lowering both pair entries lowers it.
      FArray<float, 2>& matrix = f == 1 && m == 1 ? v.prbfspair : v.prbhspair;
      const float saved = matrix(a, b);
      matrix(a, b) = matrix(b, a) = saved - 1.0f;
      load(f, m, a, b);
      double lowered = 0.0;
      familylikelihood(lowered, kImpossibleLogL, 1, 0, 2);
      EXPECT_NEAR(lowered, shortcut - 1.0, 1e-4);
      matrix(a, b) = matrix(b, a) = saved;
    }
}

}  // namespace
}  // namespace vorpel
