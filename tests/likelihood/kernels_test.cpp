// Full-sib kernels and peeling of single-mate parents against the brute-force
// locus likelihood and against the definition of a family table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kernelfixture.hpp"

namespace vorpel {
namespace {

using oracle::Family;
using oracle::Obs;
using oracle::Offspring;
using oracle::Parent;
using oracle::Structure;
using testing::kernellocuslogl;
using testing::kernelsetup;
using testing::loadstructure;
using testing::LocusSetup;
using testing::setupdata;

// Declares one locus and the class records the kernel loop reads.
void onelocus(const LocusSetup& t, int hd, int maxn, const std::function<double(int)>& scaled = {}) {
  setupdata({t}, hd);
  auto& v = variables;
  v.dominantloci.allocate(Bounds(0, 1));
  v.dominantloci(0) = t.dominant;
  v.dominantloci(1) = t.dominant;
  kernelsetup(maxn, scaled);
}

// A random tree of families (every parent absorbable) with Mendelian offspring
// drawn from random parent genotypes; some offspring are missing or replaced
// by a random genotype, which may make the structure impossible.
Structure randomtree(std::mt19937& rng, int nparents, int K, bool dominant, bool hd) {
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Structure s;
  std::vector<int> sex;  // 1 father, 2 mother
  auto addparent = [&](int sx) {
    s.parents.push_back(Parent{hd && sx == 1 ? 1 : 2, {}, {}});
    sex.push_back(sx);
    return static_cast<int>(s.parents.size()) - 1;
  };
  s.families.push_back(Family{addparent(1), addparent(2), {}});
  while (static_cast<int>(s.parents.size()) < nparents) {
    const int x = uni(static_cast<int>(s.parents.size()));
    const int y = addparent(3 - sex[static_cast<std::size_t>(x)]);
    s.families.push_back(sex[static_cast<std::size_t>(x)] == 1 ? Family{x, y, {}} : Family{y, x, {}});
  }
  std::vector<std::array<int, 2>> g(s.parents.size());
  for (auto& a : g) a = {1 + uni(K), 1 + uni(K)};
  for (auto& fam : s.families) {
    const int n = 1 + uni(3);
    for (int i = 0; i < n; ++i) {
      const auto& gf = g[static_cast<std::size_t>(fam.father)];
      const auto& gm = g[static_cast<std::size_t>(fam.mother)];
      int a = hd ? gf[0] : gf[static_cast<std::size_t>(uni(2))], b = gm[static_cast<std::size_t>(uni(2))];
      const int r = uni(10);
      if (r == 0) a = 1 + uni(K), b = 1 + uni(K);
      Obs o{a, b};
      if (dominant) o = Obs{a == 1 || b == 1 ? 1 : 2, 0};
      if (r == 1) o = Obs{};
      fam.offspring.push_back(Offspring{o, 2});
    }
  }
  return s;
}

struct TreeCase {
  std::string name;
  LocusSetup locus;
  int hd;
  int maxparents;
};

// Random tree structures at error-free multi-allelic, two-allele and dominant
// loci equal the brute-force likelihood.
TEST(Peel, TreeStructuresEqualTheOracle) {
  const std::vector<TreeCase> cases{
      {"four alleles", {4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}}, 0, 6},
      {"four alleles, haplodiploid", {4, 0, 0.0, 0.0, {0.4, 0.3, 0.2, 0.1}}, 1, 6},
      {"five alleles", {5, 0, 0.0, 0.0, {0.3, 0.25, 0.2, 0.15, 0.1}}, 0, 5},
      {"two alleles", {2, 0, 0.0, 0.0, {0.6, 0.4}}, 0, 12},
      {"two alleles, haplodiploid", {2, 0, 0.0, 0.0, {0.6, 0.4}}, 1, 12},
      {"dominant", {2, 1, 0.0, 0.0, {0.3, 0.7}}, 0, 12},
      {"dominant, haplodiploid", {2, 1, 0.0, 0.0, {0.3, 0.7}}, 1, 12},
  };
  std::mt19937 rng(20240611);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int impossible = 0;
    for (int rep = 0; rep < 60; ++rep) {
      const int n = 2 + static_cast<int>(rng() % static_cast<unsigned>(c.maxparents - 1));
      const Structure s = randomtree(rng, n, c.locus.n, c.locus.dominant != 0, c.hd != 0);
      likelihoodvar = LikelihoodVar{};
      onelocus(c.locus, c.hd, 3);
      const auto ld = loadstructure(s);
      const double got = kernellocuslogl(s, ld, 1);
      const double want = oracle::locuslogl(s, 1);
      SCOPED_TRACE(rep);
      if (want <= kImpossibleLogL) {
        ++impossible;
        EXPECT_LE(got, kImpossibleLogL);
      } else {
        EXPECT_NEAR(got, want, 1e-10);
      }
    }
    EXPECT_LT(impossible, 50);
  }
}

Family family(std::vector<std::array<int, 2>> kids) {
  Family f{0, 1, {}};
  for (const auto& k : kids) f.offspring.push_back(Offspring{Obs{k[0], k[1]}, 2});
  return f;
}

// n offspring all a/a of one pair at an error-free locus:
// p^4 + 4 p^3 (1 - p) 2^-n + 4 p^2 (1 - p)^2 4^-n, by the one-family scalar
// mode and by the absorption path alike.
TEST(Fsprobcompute1, HomozygousFullSibsGiveTheClosedForm) {
  const double p = 0.3;
  for (int n = 1; n <= 5; ++n) {
    for (int path = 0; path < 2; ++path) {
      SCOPED_TRACE(n * 10 + path);
      likelihoodvar = LikelihoodVar{};
      onelocus({3, 0, 0.0, 0.0, {p, 0.5, 0.2}}, 0, n);
      Structure s{{Parent{}, Parent{}}, {family(std::vector<std::array<int, 2>>(static_cast<std::size_t>(n), {1, 1}))}};
      const auto ld = loadstructure(s);
      if (path == 1) likelihoodvar.purefsshortcut = 0;
      const double want = std::log(std::pow(p, 4) + 4 * std::pow(p, 3) * (1 - p) * std::pow(2.0, -n) +
                                   4 * p * p * (1 - p) * (1 - p) * std::pow(4.0, -n));
      EXPECT_NEAR(kernellocuslogl(s, ld, 1), want, 1e-12);
    }
  }
}

// One mother with 400 offspring, each by its own unsampled father: the
// mother's weights are rescaled as they shrink, so the value stays exact.
TEST(Fsprobcompute1, ManySingleOffspringMatesDoNotUnderflow) {
  const std::vector<double> fre{0.4, 0.3, 0.2, 0.1};
  likelihoodvar = LikelihoodVar{};
  onelocus({4, 0, 0.0, 0.0, fre}, 0, 1);
  std::mt19937 rng(7);
  Structure s;
  s.parents.push_back(Parent{});
  for (int i = 1; i <= 400; ++i) {
    s.parents.push_back(Parent{});
    const int a = 1 + static_cast<int>(rng() % 2), b = 1 + static_cast<int>(rng() % 4);
    s.families.push_back(Family{i, 0, {Offspring{Obs{std::min(a, b), std::max(a, b)}, 2}}});
  }
  const auto ld = loadstructure(s);
  // Reference: sum over the mother's genotype of her prior times, per father,
  // the sum over his genotypes of prior x P(offspring).
  using oracle::detail::Geno;
  const auto G = oracle::detail::genotypes(4, 2);
  double top = -1e308, acc = 0.0;
  std::vector<double> terms;
  for (const Geno& gm : G) {
    double x = std::log(oracle::detail::prior(Parent{}, gm, fre));
    for (const auto& fam : s.families) {
      double z = 0.0;
      for (const Geno& gf : G)
        z += oracle::detail::prior(Parent{}, gf, fre) * oracle::detail::poffspring(fam.offspring[0], &gf, gm, 1);
      x += std::log(z);
    }
    terms.push_back(x);
    top = std::max(top, x);
  }
  for (double x : terms) acc += std::exp(x - top);
  EXPECT_NEAR(kernellocuslogl(s, ld, 1), top + std::log(acc), 1e-9);
}

struct PatternCase {
  std::string name;
  int hd;
  int K;
  std::vector<std::array<int, 2>> kids;
  int code;  // shortcut code expected for an absorbable family with one or two offspring
};

// Every written table times its constant equals the family factor of the
// definition on class representatives (the pooled allele played by an allele
// the family does not show); masks are exactly the non-zero rows and columns;
// codes name the same tables; impossible patterns are reported as such.
TEST(Fsprobcompute1, TablesEqualTheDefinition) {
  const std::vector<PatternCase> cases{
      {"a/a", 0, 5, {{1, 1}}, 3},
      {"a/b", 0, 5, {{1, 2}}, 1},
      {"a/b, a/a", 0, 5, {{1, 2}, {1, 1}}, 0},
      {"a/a, b/b", 0, 5, {{1, 1}, {2, 2}}, 0},
      {"a/a, b/b, a/b", 0, 5, {{1, 1}, {2, 2}, {1, 2}}, 0},
      {"a/b, c/c", 0, 5, {{1, 2}, {3, 3}}, 0},
      {"a/b, a/c", 0, 5, {{1, 2}, {1, 3}}, 2},
      {"a/b, a/c, b/c", 0, 5, {{1, 2}, {1, 3}, {2, 3}}, 0},
      {"a/b, c/d", 0, 5, {{1, 2}, {3, 4}}, 0},
      {"a/b, a/c, b/d", 0, 5, {{1, 2}, {1, 3}, {2, 4}}, 0},
      {"a/b, c/c over all three alleles", 0, 3, {{1, 2}, {3, 3}}, 0},
      {"a/b, a/c over all three alleles", 0, 3, {{1, 2}, {1, 3}}, 0},
      {"a/b, a/c, b/d over all four alleles", 0, 4, {{1, 2}, {1, 3}, {2, 4}}, 0},
      {"impossible a/a, b/b, c/c", 0, 5, {{1, 1}, {2, 2}, {3, 3}}, 0},
      {"impossible a/b, a/c, a/d", 0, 5, {{1, 2}, {1, 3}, {1, 4}}, 0},
      {"haplodiploid a/a", 1, 4, {{1, 1}}, 0},
      {"haplodiploid a/b", 1, 4, {{1, 2}}, 0},
      {"haplodiploid a/b, a/a", 1, 4, {{1, 2}, {1, 1}}, 0},
      {"haplodiploid a/b, a/c", 1, 4, {{1, 2}, {1, 3}}, 0},
      {"haplodiploid a/b, a/c over all three alleles", 1, 3, {{1, 2}, {1, 3}}, 0},
      {"haplodiploid impossible a/a, b/b", 1, 4, {{1, 1}, {2, 2}}, 0},
  };
  const double scaledcounts[] = {1.0, 2.0, 2.0001, 3.0};
  for (const auto& c : cases)
    for (double sc : scaledcounts)
      for (int absorbable = 0; absorbable < 2; ++absorbable) {
        SCOPED_TRACE(c.name + " scaled " + std::to_string(sc) + (absorbable ? " absorbable" : ""));
        likelihoodvar = LikelihoodVar{};
        std::vector<double> fre(static_cast<std::size_t>(c.K), 1.0 / c.K);
        onelocus({c.K, 0, 0.0, 0.0, fre}, c.hd, 3, [sc](int) { return sc; });
        Structure s{{Parent{c.hd ? 1 : 2, {}, {}}, Parent{}}, {family(c.kids)}};
        loadstructure(s);
        testing::layoutlocus(s, 1);
        auto& lv = likelihoodvar;
        lv.purefsshortcut = 0;
        lv.maxnumparent = 2;  // not the one-family scalar mode
        lv.fsprobidx(1) = absorbable ? -1 : 0;
        const std::int32_t n = lv.numallelefs(1), r = static_cast<std::int32_t>(c.kids.size());
        double value = 0.0;
        std::int32_t X = 1, valueq = 0;
        fsprobcompute1(1, n, r, value, 1, X, valueq);

        // Representatives of the local alleles and the definition's factor.
        std::vector<int> rep;
        for (std::int32_t k = 1; k <= n; ++k) rep.push_back(lv.allelefs(lv.locallelefs(1) + k));
        for (int& a : rep)
          if (a == 0)
            for (int b = c.K; b >= 1; --b)
              if (std::find(rep.begin(), rep.end(), b) == rep.end()) a = b;
        using oracle::detail::Geno;
        std::vector<Geno> fcls, mcls;
        for (int u = 0; u < n; ++u) {
          if (c.hd) fcls.push_back({rep[static_cast<std::size_t>(u)], 0});
          for (int w = u; w < n; ++w) {
            const Geno g{std::min(rep[static_cast<std::size_t>(u)], rep[static_cast<std::size_t>(w)]),
                         std::max(rep[static_cast<std::size_t>(u)], rep[static_cast<std::size_t>(w)])};
            mcls.push_back(g);
            if (!c.hd) fcls.push_back(g);
          }
        }
        auto factor = [&](const Geno& gf, const Geno& gm) {
          double x = 1.0;
          for (const auto& o : s.families[0].offspring) x *= std::pow(oracle::detail::poffspring(o, &gf, gm, 1), sc);
          return x;
        };
        double best = 0.0;
        for (const Geno& gf : fcls)
          for (const Geno& gm : mcls) best = std::max(best, factor(gf, gm));
        if (best == 0.0) {
          EXPECT_EQ(valueq, 1);
          EXPECT_LE(value, kImpossibleLogL);
          continue;
        }
        EXPECT_EQ(valueq, 0);
        const std::int32_t dim = lv.fsprobdim(1);
        const std::int32_t code = lv.fsprobidx(1);
        EXPECT_EQ(code > 0 ? code : 0, absorbable && sc == 1.0 ? c.code : 0);
        const double C = std::exp(lv.loglikehoodconst);
        std::uint16_t rowmask = 0, colmask = 0;
        for (std::size_t i = 0; i < fcls.size(); ++i)
          for (std::size_t j = 0; j < mcls.size(); ++j) {
            const double want = factor(fcls[i], mcls[j]);
            const auto c1 = static_cast<std::int32_t>(i + 1), c2 = static_cast<std::int32_t>(j + 1);
            if (want > 0.0) {
              rowmask |= static_cast<std::uint16_t>(1U << (16 - c1));
              colmask |= static_cast<std::uint16_t>(1U << (16 - c2));
            }
            if (c2 > dim || (!c.hd && c1 > dim)) {
              EXPECT_EQ(want, 0.0);
              continue;
            }
            const double got =
                code > 0 ? variables.fsprobdomnoerr(code)(c1, c2) : lv.fsprob(c1, variables.fsprobloc(1) + c2);
            EXPECT_NEAR(got * C, want, 1e-12 * best) << c1 << "," << c2;
          }
        EXPECT_EQ(static_cast<std::uint16_t>(lv.equirowcol(1, 1)), c.hd ? rowmask : colmask);
        if (c.hd) {
          EXPECT_EQ(static_cast<std::uint16_t>(lv.equirowcol(1, 2)), colmask);
        }
      }
}

}  // namespace
}  // namespace vorpel
