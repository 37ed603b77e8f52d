#include "prep/fullsibtables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using testing::LocusSetup;

constexpr double kImpossible = -9.999999680285692e37;

struct Gt {
  int a, b;
};

// Genotypes of n alleles in the order (1,1), (1,2), .., (1,n), (2,2), .., (n,n).
std::vector<Gt> genotypes(int n) {
  std::vector<Gt> g;
  for (int a = 1; a <= n; ++a)
    for (int b = a; b <= n; ++b) g.push_back({a, b});
  return g;
}

// P(one offspring of the pair is observed as o) by Mendel from the per-locus
// error model; a haplodiploid father is his allele f (father.b unused).
double familyprob(const Gt& father, const Gt& mother, const Gt& o, int l, bool hd) {
  double s = 0.0;
  if (hd) {
    for (int y : {mother.a, mother.b}) s += 0.5 * prbgtop(father.a, y, o.a, o.b, l);
    return s;
  }
  for (int x : {father.a, father.b})
    for (int y : {mother.a, mother.b}) s += 0.25 * prbgtop(x, y, o.a, o.b, l);
  return s;
}

void buildclasses(bool hd) {
  variables.haplodiploid = hd ? 1 : 0;
  testing::ownclasses();
  codominantclasstables(1, 1, variables.numloci);
}

// For every parental pair of a family with n alleles and every observed
// genotype, the value its code selects in a class's block equals 100 x ln of
// the one-offspring family probability computed directly over the family's
// own alleles and divided by the largest such probability.
TEST(FullSibTables, CodedValuesEqualDirectFamilyProbabilities) {
  for (bool hd : {false, true}) {
    testing::setloci({{2, 0, 0.02, 0.01}, {6, 0, 0.05, 0.03}, {4, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}});
    buildclasses(hd);
    const auto& v = variables;
    const int t = std::min(v.maxobsnumallele, 8);
    for (int l = 1; l <= v.numloci; ++l) {
      const int c = v.codominantloci(l);
      const int nmax = v.obsnumallele(l);
      for (int n = 2; n <= t; ++n) {
        const auto G = genotypes(n);
        int base = 0;
        for (int m = 2; m < n; ++m) base += numgenotypes(m);
        // Observed genotypes of entry order: homozygotes, then heterozygotes.
        std::vector<Gt> seen;
        for (int a = 1; a <= n; ++a) seen.push_back({a, a});
        for (int a = 1; a <= n; ++a)
          for (int b = a + 1; b <= n; ++b) seen.push_back({a, b});
        for (std::size_t e = 0; e < seen.size(); ++e) {
          const Gt o = seen[e];
          const bool het = o.a != o.b;
          // The two-allele heterozygote codes belong to two-allele blocks, the
          // others to blocks of three or more alleles.
          if (het && (n == 2) != (nmax == 2)) continue;
          std::vector<double> direct;
          if (hd) {
            for (int f = 1; f <= n; ++f)
              for (const Gt& m : G) direct.push_back(familyprob({f, 0}, m, o, l, true));
          } else {
            for (std::size_t i = 0; i < G.size(); ++i)
              for (std::size_t j = i; j < G.size(); ++j) direct.push_back(familyprob(G[i], G[j], o, l, false));
          }
          const double top = *std::max_element(direct.begin(), direct.end());
          const auto& codes = v.dadmumoffprbidx(base + static_cast<int>(e) + 1);
          ASSERT_EQ(codes.size(), static_cast<std::int64_t>(direct.size()));
          const int offset = v.dadmumoffprbloc(c) + (het ? 6 - (hd ? 1 : 0) : 0);
          for (std::size_t p = 0; p < direct.size(); ++p) {
            const double got = v.dadmumoffprb(offset + codes(static_cast<std::int64_t>(p) + 1));
            const double x = direct[p] / top;
            if (x <= kTinyProb) {
              EXPECT_EQ(got, kImpossible);
            } else {
              EXPECT_NEAR(got, 100.0 * std::log(x), 1e-9)
                  << "hd=" << hd << " locus " << l << " n=" << n << " seen " << o.a << "/" << o.b << " pair " << p + 1;
            }
          }
        }
      }
    }
  }
}

// The bit vectors mark the pairs in which no parent carries an observed allele
// (jdx) or at most one copy among them, a haplodiploid father none (kdx).
TEST(FullSibTables, BitVectorsMarkPairsWithoutObservedAlleles) {
  for (bool hd : {false, true}) {
    testing::setloci({{5, 0, 0.01, 0.01}});
    buildclasses(hd);
    const auto& v = variables;
    for (int n = 2; n <= 5; ++n) {
      const auto G = genotypes(n);
      int base = 0;
      for (int m = 2; m < n; ++m) base += numgenotypes(m);
      int e = base;
      auto check = [&](const Gt& o) {
        ++e;
        auto copies = [&](int x) { return (x == o.a ? 1 : 0) + (o.a != o.b && x == o.b ? 1 : 0); };
        int p = 0;
        auto bit = [&](const FArray<std::int32_t, 1>& w, int q) {
          return ((static_cast<std::uint32_t>(w((q - 1) / 32 + 1)) >> ((q - 1) % 32)) & 1u) != 0;
        };
        auto expect = [&](int dad, int mum) {
          ++p;
          const bool twoallele = n == 2 && o.a != o.b;
          const bool j = !twoallele && dad + mum == 0;
          const bool k = !twoallele && (hd ? dad == 0 && mum <= 1 : dad + mum <= 1);
          EXPECT_EQ(bit(v.dadmumoffprbjdx(e), p), j) << "hd=" << hd << " n=" << n << " entry " << e << " pair " << p;
          EXPECT_EQ(bit(v.dadmumoffprbkdx(e), p), k) << "hd=" << hd << " n=" << n << " entry " << e << " pair " << p;
        };
        if (hd) {
          for (int f = 1; f <= n; ++f)
            for (const Gt& m : G) expect(copies(f), copies(m.a) + copies(m.b));
        } else {
          for (std::size_t i = 0; i < G.size(); ++i)
            for (std::size_t jj = i; jj < G.size(); ++jj)
              expect(copies(G[i].a) + copies(G[i].b), copies(G[jj].a) + copies(G[jj].b));
        }
        // Bits beyond the last pair stay clear.
        for (int q = p + 1; q <= 32 * static_cast<int>(v.dadmumoffprbjdx(e).size()); ++q) {
          EXPECT_FALSE(bit(v.dadmumoffprbjdx(e), q));
          EXPECT_FALSE(bit(v.dadmumoffprbkdx(e), q));
        }
      };
      for (int a = 1; a <= n; ++a) check({a, a});
      for (int a = 1; a <= n; ++a)
        for (int b = a + 1; b <= n; ++b) check({a, b});
    }
  }
}

TEST(FullSibTables, ErrorFreeTwoAlleleBlock) {
  testing::setloci({{2, 0, 0.0, 0.0}});
  buildclasses(false);
  const auto& v = variables;
  const double half = 100.0 * std::log(0.5), quarter = 100.0 * std::log(0.25);
  EXPECT_DOUBLE_EQ(half, -69.31471805599453);
  EXPECT_DOUBLE_EQ(quarter, -138.62943611198907);
  const std::vector<double> want{0, half, kImpossible, quarter, kImpossible, kImpossible, kImpossible, half, 0};
  ASSERT_EQ(v.dadmumoffprb.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(v.dadmumoffprb(static_cast<int>(k) + 1), want[k]) << k;
  // Two 1/1 parents give an observed 1/1 offspring with certainty.
  EXPECT_EQ(v.fsprobconst1(1, 1), 0.0);
}

TEST(FullSibTables, BlockLengths) {
  // Two-allele classes: 9 (diploid) or 8 values; three or more alleles: 16 or 13.
  for (bool hd : {false, true}) {
    testing::setloci({{2, 0, 0.01, 0.0}, {3, 0, 0.02, 0.0}, {2, 0, 0.03, 0.0}});
    buildclasses(hd);
    const auto& v = variables;
    EXPECT_EQ(v.dadmumoffprbloc(1), 0);
    EXPECT_EQ(v.dadmumoffprbloc(2), hd ? 8 : 9);
    EXPECT_EQ(v.dadmumoffprbloc(3), hd ? 8 + 13 : 9 + 16);
    EXPECT_EQ(v.dadmumoffprb.size(), hd ? 29u : 34u);
  }
}

// Slice 1 of every class table is a family probability table: symmetric for
// diploid data, largest entry 1, and equal to the direct family probability
// over the pooled alleles divided by its largest value; the log copies of a
// class with more than 8 alleles hold the logs of the same tables.
TEST(FullSibTables, ClassTablesAreNormalisedFamilyProbabilities) {
  for (bool hd : {false, true}) {
    testing::setloci({{2, 0, 0.02, 0.01}, {9, 0, 0.05, 0.03}, {3, 0, 0.0, 0.0}});
    buildclasses(hd);
    const auto& v = variables;
    const int h = hd ? 1 : 0;
    // Pooled systems: x is allele code 0.
    const std::vector<Gt> hom{{1, 1}, {1, 0}, {0, 0}};
    const std::vector<Gt> het2{{1, 1}, {1, 2}, {2, 2}};
    const std::vector<Gt> het3{{1, 1}, {1, 2}, {1, 0}, {2, 2}, {2, 0}, {0, 0}};
    const std::vector<int> dadhom{1, 0}, dadhet2{1, 2}, dadhet3{1, 2, 0};
    struct Table {
      const FArray<double, 4>* t;
      const std::vector<Gt>* sys;
      const std::vector<int>* dad;
      Gt seen;
      bool reversed;
    };
    for (int l = 1; l <= v.numloci; ++l) {
      const int c = v.codominantloci(l);
      std::vector<Table> tables{{&v.probgtypehom3, &hom, &dadhom, {1, 1}, false},
                                {&v.probgtypehom2, &hom, &dadhom, {1, 1}, true},
                                {&v.probgtypehet2, &het2, &dadhet2, {1, 2}, false}};
      if (v.obsnumallele(l) >= 3) tables.push_back({&v.probgtypehet3, &het3, &dadhet3, {1, 2}, false});
      for (const Table& tb : tables) {
        const int G = static_cast<int>(tb.sys->size());
        const int rows = hd ? static_cast<int>(tb.dad->size()) : G;
        std::vector<double> direct;
        for (int i = 1; i <= rows; ++i)
          for (int j = 1; j <= G; ++j) {
            const Gt father =
                hd ? Gt{(*tb.dad)[static_cast<std::size_t>(i - 1)], 0} : (*tb.sys)[static_cast<std::size_t>(i - 1)];
            direct.push_back(familyprob(father, (*tb.sys)[static_cast<std::size_t>(j - 1)], tb.seen, l, hd));
          }
        const double top = *std::max_element(direct.begin(), direct.end());
        double largest = 0.0;
        for (int i = 1; i <= rows; ++i)
          for (int j = 1; j <= G; ++j) {
            // The reversed homozygote table is the table of the other allele's homozygote.
            const int ri = tb.reversed ? rows + 1 - i : i, rj = tb.reversed ? G + 1 - j : j;
            const double got = (*tb.t)(i, j, 1, c);
            EXPECT_NEAR(got, direct[static_cast<std::size_t>((ri - 1) * G + rj - 1)] / top, 1e-14)
                << "hd=" << hd << " locus " << l << " (" << i << "," << j << ")";
            if (!hd) {
              EXPECT_EQ(got, (*tb.t)(j, i, 1, c));
            }
            largest = std::max(largest, got);
          }
        EXPECT_DOUBLE_EQ(largest, 1.0);
        // The kernel caches start empty.
        for (int s = 2; s <= 5; ++s) EXPECT_EQ((*tb.t)(1, 1, s, c), -1.0);
      }
      // Log copies by the father's alleles, for the class whose locus has more than 8 alleles.
      if (v.obsnumallele(l) > 8) {
        for (int a1 = 1; a1 <= 3; ++a1)
          for (int a2 = 1; a2 <= 3 - 2 * h; ++a2)
            for (int j = 1; j <= 6; ++j) {
              const int i = hd ? a1 : [&] {
                for (int k = 0; k < 6; ++k)
                  if ((het3[static_cast<std::size_t>(k)].a == dadhet3[static_cast<std::size_t>(a1 - 1)] &&
                       het3[static_cast<std::size_t>(k)].b == dadhet3[static_cast<std::size_t>(a2 - 1)]) ||
                      (het3[static_cast<std::size_t>(k)].b == dadhet3[static_cast<std::size_t>(a1 - 1)] &&
                       het3[static_cast<std::size_t>(k)].a == dadhet3[static_cast<std::size_t>(a2 - 1)]))
                    return k + 1;
                return 0;
              }();
              const double x = v.probgtypehet3(i, j, 1, c);
              EXPECT_NEAR(v.probgivengtypehet(a1, a2, j, c), logx(x), 1e-13);
            }
        for (int a1 = 1; a1 <= 2; ++a1)
          for (int a2 = 1; a2 <= 2 - h; ++a2)
            for (int j = 1; j <= 3; ++j) {
              const int i = hd ? a1 : (a1 == 1 && a2 == 1 ? 1 : (a1 == 2 && a2 == 2 ? 3 : 2));
              const double x = v.probgtypehom3(i, j, 1, c);
              EXPECT_NEAR(v.probgivengtypehom(a1, a2, j, c), logx(x), 1e-13);
            }
      }
    }
  }
}

// Dominant markers: the two phenotypes of one offspring exhaust each parental
// pair, and each pair's value is the Mendelian mixture of the error model.
TEST(FullSibTables, DominantOneOffspringProbabilities) {
  for (bool hd : {false, true}) {
    testing::setloci({{2, 1, 0.05, 0.02}, {2, 1, 0.0, 0.0}});
    variables.haplodiploid = hd ? 1 : 0;
    testing::ownclasses();
    const std::vector<std::pair<Gt, Gt>> pairs =
        hd ? std::vector<std::pair<Gt, Gt>>{{{1, 0}, {1, 1}}, {{1, 0}, {1, 2}}, {{1, 0}, {2, 2}},
                                            {{2, 0}, {1, 1}}, {{2, 0}, {1, 2}}, {{2, 0}, {2, 2}}}
           : std::vector<std::pair<Gt, Gt>>{{{1, 1}, {1, 1}}, {{1, 1}, {1, 2}}, {{1, 1}, {2, 2}},
                                            {{1, 2}, {1, 2}}, {{1, 2}, {2, 2}}, {{2, 2}, {2, 2}}};
    for (int l = 1; l <= 2; ++l) {
      double one[6], two[6];
      computeprobdominant(l, 1, one);
      computeprobdominant(l, 2, two);
      for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(one[k] + two[k], 1.0, 1e-15);
        const auto& [dad, mum] = pairs[static_cast<std::size_t>(k)];
        EXPECT_NEAR(one[k], familyprob(dad, mum, {1, 1}, l, hd), 1e-15) << "hd=" << hd << " k=" << k + 1;
      }
    }
  }
}

// Family tables of dominant classes: the entries of a row times the row's
// constant are the one-offspring values raised to the scaled counts.
TEST(FullSibTables, DominantFamilyTables) {
  for (int scaling : {0, 1}) {
    testing::setloci({{2, 1, 0.05, 0.02}, {2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}});
    variables.fsscaleq = scaling;
    variables.scale2const = 0.5;
    variables.scale2.allocate(Bounds(0, 0));
    testing::ownclasses();
    dominantclasstables(1, 3);
    const auto& v = variables;
    ASSERT_EQ(v.dominantloci(0), 2);
    for (int d = 1; d <= 2; ++d) {
      const int l = d == 1 ? 1 : 3;
      double one[6], two[6];
      computeprobdominant(l, 1, one);
      computeprobdominant(l, 2, two);
      EXPECT_EQ(v.scale2(2), 2.0);
      for (int c1 = 0; c1 <= 20; ++c1)
        for (int c2 = 0; c2 <= 20; ++c2) {
          double m = 0.0;
          for (int k = 1; k <= 6; ++k) m = std::max(m, v.domprobgivengtype(k, c1, c2, d));
          // Rows are divided by their largest entry unless it is above 0.999.
          if (v.domprobgivengtypeconst(c1, c2, d) != 0.0) {
            EXPECT_DOUBLE_EQ(m, 1.0);
          }
          for (int k = 1; k <= 6; ++k) {
            const double raw = std::pow(one[k - 1], v.scale2(c1)) * std::pow(two[k - 1], v.scale2(c2));
            EXPECT_NEAR(v.domprobgivengtype(k, c1, c2, d) * std::exp(v.domprobgivengtypeconst(c1, c2, d)), raw,
                        1e-13 * std::max(raw, kTinyProb))
                << "d=" << d << " (" << c1 << "," << c2 << ") k=" << k;
          }
        }
      // Two offspring of phenotype 1: the square of the one-offspring value.
      double m2 = 0.0;
      for (int k = 0; k < 6; ++k) m2 = std::max(m2, one[k] * one[k]);
      for (int k = 1; k <= 6; ++k) {
        const double want = m2 > 0.999 ? one[k - 1] * one[k - 1] : one[k - 1] * one[k - 1] / m2;
        EXPECT_NEAR(v.domprobgivengtype(k, 2, 0, d), want, 1e-15);
        const double a = v.domprobgivengtype(k, 1, 0, d), b = v.domprobgivengtype(k, 0, 1, d);
        EXPECT_EQ(v.domprobgivengtypelog(k, 1, d), logx(a));
        EXPECT_EQ(v.domprobgivengtypelog(k, 2, d), logx(b));
      }
    }
  }
}

}  // namespace
}  // namespace vorpel
