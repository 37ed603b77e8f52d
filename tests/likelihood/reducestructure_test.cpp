// The routines between the genotype reduction and the layered peeling, on
// reduced structures written by hand: family tables with chosen entries, the
// parents' selected genotypes and their table classes. Also the reads of a
// family table beyond the classes its kernel kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/layertable.hpp"

namespace vorpel {
namespace {

// One family of the hand-built structure: remaining father i and mother j,
// its table T[c1 - 1][c2 - 1] (father class c1, mother class c2) and the
// number of classes the kernel kept on the mother's side (fsprobdim) and on a
// haploid father's side (numallelefs).
struct Fam {
  int father;
  int mother;
  std::vector<std::vector<double>> T;
};

// Parents' selected genotypes (genotype numbers) and, per family side, the
// class of every genotype 1..G (identity unless given).
struct Hand {
  int nf = 0, nm = 0, G = 6;
  std::vector<Fam> fams;
  std::vector<std::vector<int>> selected;  // by row: fathers 1..nf, then mothers
};

// Writes h into the engine's records (multi-allele locus 1, no error model
// unless `error`); blocks of consecutive families are adjacent in fsprob.
void build(const Hand& h, int haplodiploid = 0, int error = 0) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const int n = static_cast<int>(h.fams.size()), N = h.nf + h.nm;
  v.haplodiploid = haplodiploid;
  v.ploidy(1) = haplodiploid == 1 ? 1 : 2;
  v.ploidy(2) = 2;
  v.locuserror = farray_of<std::int8_t, 1>(1);
  v.locuserror(1) = static_cast<std::int8_t>(error);
  lv.crrtmarkertype = 3;
  lv.numfsibship = n;
  lv.fsprobdim = farray_of<std::int16_t, 1>(n);
  lv.numallelefs = farray_of<std::int32_t, 1>(n);
  lv.fsprobidx = farray_of<std::int8_t, 1>(n);
  lv.fsprobptr = farray_of<FView2<double>, 1>(n);
  v.fsprobloc = farray_of<std::int32_t, 1>(n + 1);
  int cols = 1;
  v.fsprobloc(1) = 0;
  for (int f = 1; f <= n; ++f) {
    const auto& T = h.fams[static_cast<std::size_t>(f - 1)].T;
    lv.numallelefs(f) = static_cast<std::int32_t>(T.size());
    lv.fsprobdim(f) = static_cast<std::int16_t>(T[0].size());
    v.fsprobloc(f + 1) = v.fsprobloc(f) + static_cast<std::int32_t>(T[0].size());
    cols = std::max(cols, static_cast<int>(T.size()));
  }
  lv.fsprob = farray_of<double, 2>(cols, v.fsprobloc(n + 1));
  for (int f = 1; f <= n; ++f) {
    const auto& T = h.fams[static_cast<std::size_t>(f - 1)].T;
    for (std::size_t a = 0; a < T.size(); ++a)
      for (std::size_t b = 0; b < T[a].size(); ++b)
        lv.fsprob(static_cast<int>(a) + 1, v.fsprobloc(f) + static_cast<int>(b) + 1) = T[a][b];
  }
  lv.idxloc = farray_of<std::int32_t, 1>(Bounds(0, 2 * n));
  lv.idxtgt = farray_of<std::int32_t, 1>(2 * n * h.G);
  for (int k = 0; k <= 2 * n; ++k) lv.idxloc(k) = k * h.G;
  for (int k = 1; k <= 2 * n * h.G; ++k) lv.idxtgt(k) = (k - 1) % h.G + 1;
  lv.parentprt = farray_of<std::int32_t, 2>(Bounds(0, std::max(h.nf, h.nm)), 2);
  lv.parentprt(0, 1) = h.nf;
  lv.parentprt(0, 2) = h.nm;
  for (int i = 1; i <= std::max(h.nf, h.nm); ++i) lv.parentprt(i, 1) = lv.parentprt(i, 2) = i;
  lv.npstartloc2(1) = 0;
  lv.npstartloc2(2) = h.nf;
  lv.selectedp = farray_of<std::int16_t, 2>(h.G, N);
  lv.selectedpnum = farray_of<std::int16_t, 1>(N);
  for (int r = 1; r <= N; ++r) {
    const auto& s = h.selected[static_cast<std::size_t>(r - 1)];
    lv.selectedpnum(r) = static_cast<std::int16_t>(s.size());
    for (std::size_t k = 0; k < s.size(); ++k)
      lv.selectedp(static_cast<int>(k) + 1, r) = static_cast<std::int16_t>(s[k]);
  }
  lv.fsibidtgt = farray_of<std::int32_t, 2>(h.nf, h.nm);
  lv.mate0 = farray_of<std::int16_t, 3>(Bounds(0, std::max(h.nf, h.nm)), std::max(h.nf, h.nm), 2);
  lv.nummate = farray_of<std::int16_t, 2>(N, Bounds(0, 0));
  lv.mate = farray_of<std::int16_t, 3>(std::max(h.nf, h.nm), Bounds(0, 0), N);
  for (int f = 1; f <= n; ++f) {
    const auto& F = h.fams[static_cast<std::size_t>(f - 1)];
    lv.fsibidtgt(F.father, F.mother) = f;
    lv.mate0(++lv.mate0(0, F.father, 1), F.father, 1) = static_cast<std::int16_t>(F.mother);
    lv.mate0(++lv.mate0(0, F.mother, 2), F.mother, 2) = static_cast<std::int16_t>(F.father);
    const int rf = F.father, rm = h.nf + F.mother;
    lv.mate(++lv.nummate(rf, 0), 0, rf) = static_cast<std::int16_t>(F.mother);
    lv.mate(++lv.nummate(rm, 0), 0, rm) = static_cast<std::int16_t>(F.father);
  }
  lv.equiline = farray_of<std::int32_t, 3>(Bounds(0, h.G), n, 2);
  lv.equilineq = farray_of<std::int32_t, 2>(n, 2);
}

// Class of genotype g on side s of family f.
void setclass(int f, int s, int g, int c) {
  auto& lv = likelihoodvar;
  lv.idxtgt(lv.idxloc(2 * f + s - 3) + g) = c;
}

std::vector<int> selectedof(int r) {
  std::vector<int> s;
  for (int k = 1; k <= likelihoodvar.selectedpnum(r); ++k) s.push_back(likelihoodvar.selectedp(k, r));
  return s;
}

using Row = std::vector<double>;

// Father 1 with mothers 1 and 2; the father's genotype 1 is impossible with
// mother 1's selection, genotype 2 with mother 2's, genotype 3 with neither.
Hand fatherwithtwomothers(std::vector<int> fathergenotypes) {
  Hand h;
  h.nf = 1;
  h.nm = 2;
  h.fams = {{1, 1, {Row{0, 0, 0.3}, Row{0.2, 0.1, 0}, Row{0.4, 0, 0}}},
            {1, 2, {Row{0.5, 0, 0}, Row{0, 0, 0}, Row{0.1, 0.1, 0.1}}}};
  h.selected = {std::move(fathergenotypes), {1, 2}, {1, 2, 3}};
  return h;
}

struct TrimCase {
  std::string name;
  std::vector<int> father;
  std::vector<int> kept;
  int ok;
};

class TrimGenotypes : public ::testing::TestWithParam<TrimCase> {};

// A genotype survives when every mate has some selected genotype the family
// allows; the order of the survivors is kept; a parent with one genotype is
// never trimmed; a parent left with none makes the locus impossible.
TEST_P(TrimGenotypes, KeepsWhatEveryMateAllows) {
  const auto& c = GetParam();
  build(fatherwithtwomothers(c.father));
  std::int32_t ok = -7;
  trimgenotypes(1, ok);
  EXPECT_EQ(ok, c.ok);
  if (c.ok != 0) {
    EXPECT_EQ(selectedof(1), c.kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimGenotypes,
                         ::testing::Values(TrimCase{"order_kept", {3, 1, 2}, {3}, 1},
                                           TrimCase{"none_left", {1, 2}, {}, 0},
                                           TrimCase{"single_never_trimmed", {2}, {2}, 1}),
                         [](const ::testing::TestParamInfo<TrimCase>& p) { return p.param.name; });

// Mothers trimmed against haploid fathers read the father's class as the row.
TEST(ReducedStructure, TrimmingAgainstHaploidFathersReadsTheirClassAsRow) {
  Hand h;
  h.nf = 1;
  h.nm = 1;
  // Father allele 1 allows mother classes 1 and 3 only.
  h.fams = {{1, 1, {Row{0.2, 0, 0.1}, Row{0, 0, 0}}}};
  h.selected = {{1}, {1, 2, 3}};
  build(h, 1);
  std::int32_t ok = 0;
  trimgenotypes(2, ok);
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(selectedof(2), (std::vector<int>{1, 3}));
}

// A genotype whose class lies beyond the classes the kernel kept for the
// family (fsprobdim) has no table entry: it reads as zero, not as the
// adjacent family's block, and is trimmed.
TEST(ReducedStructure, ClassesBeyondTheKeptOnesReadAsZero) {
  Hand h;
  h.nf = 1;
  h.nm = 2;
  h.fams = {{1, 1, {Row{0.2, 0.1}, Row{0.1, 0.3}, Row{0.5, 0.5}}}, {1, 2, {Row{0.7, 0.7, 0.7}, Row{0.7, 0.7, 0.7}}}};
  h.selected = {{1, 2}, {1, 2, 3}, {1}};
  build(h);
  // Family 1 kept two mother classes: column 3 would be the first row of family 2.
  EXPECT_EQ(layertable::entry(1, 1, 3), 0.0);
  EXPECT_EQ(layertable::entry(1, 3, 1), 0.0);
  EXPECT_EQ(layertable::entry(1, 2, 2), 0.3);
  EXPECT_EQ(layertable::entry(1, 0, 1), 0.0);
  // Diploid fathers: classes beyond fsprobdim(1) = 2 on the father's side too.
  EXPECT_EQ(layertable::entry(1, 3, 2), 0.0);
  // Mother 1 keeps only the genotypes of kept classes.
  std::int32_t ok = 0;
  trimgenotypes(2, ok);
  EXPECT_EQ(selectedof(2), (std::vector<int>{1, 2}));
  // A haploid father's side reaches up to the family's allele count.
  build(h, 1);
  EXPECT_EQ(layertable::entry(1, 3, 2), 0.5);
  EXPECT_EQ(layertable::entry(1, 4, 2), 0.0);
}

// The distinct classes of each side in order of first appearance; grouping
// by class pays (equilineq 0) only when it saves two or more sums.
TEST(ReducedStructure, EqualClassListsCountDistinctClasses) {
  Hand h;
  h.nf = 2;
  h.nm = 1;
  h.G = 6;
  h.fams = {{1, 1, {Row{1, 1, 1}, Row{1, 1, 1}, Row{1, 1, 1}}}, {2, 1, {Row{1, 1, 1}, Row{1, 1, 1}}}};
  // Father 1: three genotypes in two classes; father 2: one genotype; mother: four genotypes in two classes.
  h.selected = {{4, 5, 6}, {1}, {1, 2, 3, 4}};
  build(h);
  setclass(1, 1, 4, 2), setclass(1, 1, 5, 1), setclass(1, 1, 6, 2);
  setclass(1, 2, 1, 3), setclass(1, 2, 2, 1), setclass(1, 2, 3, 3), setclass(1, 2, 4, 1);
  setclass(2, 2, 1, 1), setclass(2, 2, 2, 1), setclass(2, 2, 3, 1), setclass(2, 2, 4, 1);
  equigenotype(1);
  const auto& lv = likelihoodvar;
  EXPECT_EQ(lv.equiline(0, 1, 1), 2);
  EXPECT_EQ(lv.equiline(1, 1, 1), 2);
  EXPECT_EQ(lv.equiline(2, 1, 1), 1);
  EXPECT_EQ(lv.equilineq(1, 1), 1);
  EXPECT_EQ(lv.equiline(0, 1, 2), 2);
  EXPECT_EQ(lv.equiline(1, 1, 2), 3);
  EXPECT_EQ(lv.equiline(2, 1, 2), 1);
  EXPECT_EQ(lv.equilineq(1, 2), 0);
  // Family 2: the father has one genotype, the mother four in one class.
  EXPECT_EQ(lv.equiline(0, 2, 2), 1);
  EXPECT_EQ(lv.equilineq(2, 2), 0);
  EXPECT_EQ(lv.equiline(0, 2, 1), 1);
}

// Haplodiploid data at a locus with an error model: table rows (and columns)
// equal within 1e-14 share the class of the first of them, and the selected
// genotypes' class entries are rewritten to it.
TEST(ReducedStructure, HaplodiploidErrorLociMergeEqualRowsAndColumns) {
  Hand h;
  h.nf = 1;
  h.nm = 1;
  h.G = 4;
  // Rows 1 and 3 equal within 1e-15; columns 2 and 4 equal, column 3 differs by 1e-13 from column 1.
  h.fams = {
      {1, 1, {Row{0.1, 0.2, 0.1 + 1e-13, 0.2}, Row{0.3, 0.4, 0.3, 0.4}, Row{0.1 + 1e-15, 0.2, 0.1 + 1e-13, 0.2}}}};
  h.selected = {{1, 2, 3}, {1, 2, 3, 4}};
  for (int error : {0, 1}) {
    SCOPED_TRACE(error);
    build(h, 1, error);
    equigenotype(1);
    const auto& lv = likelihoodvar;
    const int rows = error == 1 ? 2 : 3, cols = error == 1 ? 3 : 4;
    EXPECT_EQ(lv.equiline(0, 1, 1), rows);
    EXPECT_EQ(lv.equiline(0, 1, 2), cols);
    if (error == 1) {
      EXPECT_EQ(lv.idxtgt(lv.idxloc(0) + 3), 1);
      EXPECT_EQ(lv.idxtgt(lv.idxloc(1) + 4), 2);
      EXPECT_EQ(lv.idxtgt(lv.idxloc(1) + 3), 3);
    }
  }
}

// At a two-allele codominant locus with errors, a parent whose table rows
// agree within 1e-10 gets exactly equal weights for them, so the selection
// keeps the lower genotype first instead of following a rounding difference.
TEST(ReducedStructure, TwoAlleleErrorLociTreatNearlyEqualRowsAsEqual) {
  Hand h;
  h.nf = 1;
  h.nm = 1;
  h.G = 3;
  h.fams = {{1, 1, {Row{0.2, 0.1, 0.3}, Row{0, 0, 0}, Row{0.2, 0.1, 0.3 + 1e-12}}}};
  h.selected = {{}, {}};
  build(h, 0, 1);
  auto& v = variables;
  auto& lv = likelihoodvar;
  lv.crrtmarkertype = 2;
  lv.crrtmarkercodomq = 1;
  lv.crrtmarkerdomq = 0;
  lv.npstartloc1(1) = 0;
  lv.npstartloc1(2) = 1;
  lv.hsprobdim = farray_of<std::int16_t, 1>(2);
  lv.hsprobloc = farray_of<std::int32_t, 1>(3);
  lv.hsprobdim(1) = lv.hsprobdim(2) = 3;
  lv.hsprobloc(1) = 0, lv.hsprobloc(2) = 3, lv.hsprobloc(3) = 6;
  lv.crrtgenotypefre = farray_of<double, 1>(6);
  const double prior[6] = {0.3, 0.4, 0.3, 0.25, 0.25, 0.5};
  for (int k = 1; k <= 6; ++k) lv.crrtgenotypefre(k) = prior[k - 1];
  lv.parentsum = farray_of<double, 2>(3, 2);
  lv.idxselectedp = farray_of<std::int16_t, 2>(3, 2);
  v.numparent(1) = v.numparent(2) = 1;
  v.numparent(3) = 2;
  v.likelihoodprecision = 3;
  v.prec1 = 1e-3;
  v.othererrorrate = farray_of<double, 1>(1);
  v.droprate = farray_of<double, 1>(1);
  v.othererrorrate(1) = v.droprate(1) = 0.01;
  lv.maxfsibsize = 2;
  double flag = 0.0;
  reducengenotype(1, 1, 2, flag);
  ASSERT_EQ(flag, 0.0);
  EXPECT_EQ(lv.parentsum(1, 1), lv.parentsum(3, 1));
  EXPECT_EQ(lv.parentsum(2, 1), 0.0);
  ASSERT_EQ(lv.selectedpnum(1), 2);
  EXPECT_EQ(lv.idxselectedp(1, 1), 1);
  EXPECT_EQ(lv.idxselectedp(2, 1), 3);
}

// Weights of the genotype reduction at a locus with errors: a genotype whose
// class in a family lies beyond the classes the kernel kept gets no weight
// (the family table holds nothing for it), and nothing is read past the
// family's classes.
TEST(ReducedStructure, ReductionGivesClassesBeyondTheKeptOnesNoWeight) {
  Hand h;
  h.nf = 1;
  h.nm = 1;
  h.G = 3;
  h.fams = {{1, 1, {Row{0.2, 0.1, 0.3}, Row{0.4, 0.1, 0.1}, Row{0.1, 0.1, 0.1}}}};
  h.selected = {{}, {}};
  build(h, 0, 1);
  setclass(1, 1, 3, 4);  // the father's third genotype: a class the kernel did not keep
  auto& v = variables;
  auto& lv = likelihoodvar;
  lv.crrtmarkertype = 4;
  lv.crrtmarkerdomq = 0;
  lv.npstartloc1(1) = 0;
  lv.npstartloc1(2) = 1;
  lv.hsprobdim = farray_of<std::int16_t, 1>(2);
  lv.hsprobloc = farray_of<std::int32_t, 1>(3);
  lv.hsprobdim(1) = lv.hsprobdim(2) = 3;
  lv.hsprobloc(1) = 0, lv.hsprobloc(2) = 3, lv.hsprobloc(3) = 6;
  lv.crrtgenotypefre = farray_of<double, 1>(6);
  for (int k = 1; k <= 6; ++k) lv.crrtgenotypefre(k) = 1.0 / 3.0;
  lv.parentsum = farray_of<double, 2>(3, 2);
  lv.idxselectedp = farray_of<std::int16_t, 2>(3, 2);
  v.numparent(1) = v.numparent(2) = 1;
  v.numparent(3) = 2;
  v.likelihoodprecision = 3;
  v.prec1 = 1e-3;
  v.othererrorrate = farray_of<double, 1>(1);
  v.droprate = farray_of<double, 1>(1);
  v.othererrorrate(1) = v.droprate(1) = 0.01;
  lv.maxfsibsize = 2;
  double flag = 1.0;
  reducengenotype(1, 1, 4, flag);
  ASSERT_EQ(flag, 0.0);
  EXPECT_GT(lv.parentsum(1, 1), 0.0);
  EXPECT_GT(lv.parentsum(2, 1), 0.0);
  EXPECT_EQ(lv.parentsum(3, 1), 0.0);
  EXPECT_EQ(lv.selectedpnum(1), 2);
}

}  // namespace
}  // namespace vorpel
