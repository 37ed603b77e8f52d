// The full-sib kernels of loci with genotyping errors against the brute-force
// family factors of the oracle: for every pair of parent genotypes over all K
// alleles of the locus, the kernel's table entry of the pair's classes times
// the exponential of the locus constant equals the product over the family's
// offspring of P(observed | parents) from the error model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/errorfixture.hpp"
#include "likelihood/familytable.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/fullsibtables.hpp"
#include "prep/genotypefixture.hpp"

namespace vorpel {
namespace {

using oracle::Obs;
using testing::Class;
using testing::loadfamily;
using testing::setlocus;

// A small deterministic generator for the random cases (fixed seeds).
struct Lcg {
  std::uint64_t x;
  std::int32_t below(std::int32_t n) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::int32_t>((x >> 33) % static_cast<std::uint64_t>(n));
  }
};

// Parent genotypes over all K alleles of the locus, in the oracle's form.
std::vector<oracle::detail::Geno> genos(int K, int ploidy) {
  return oracle::detail::genotypes(K, ploidy);
}

// ln of the family factor of parent genotypes (gf, gm) by the definition.
double logfactor(const std::vector<Class>& cls, const oracle::detail::Geno& gf, const oracle::detail::Geno& gm) {
  double sum = 0.0;
  for (const Class& c : cls) {
    const oracle::Offspring o{Obs{c.a1, c.a2}, 2};
    sum += c.scaled * std::log(oracle::detail::poffspring(o, &gf, gm, 1));
  }
  return sum;
}

int localpos(const std::vector<int>& list, int a) {
  auto it = std::find(list.begin(), list.end(), a);
  return it == list.end() ? static_cast<int>(list.size()) : static_cast<int>(it - list.begin()) + 1;
}

// A pair the coded kernel may prune: some genotype of the family is less
// likely under it than under that genotype's own best pair by more than the
// pruning bound (1e-8 and a hundredth per offspring of the largest family).
using Pruned = std::function<bool(const oracle::detail::Geno&, const oracle::detail::Geno&)>;
Pruned prunedby(const std::vector<Class>& cls, int K) {
  const bool hd = variables.haplodiploid == 1;
  const double D = -18.4207 - likelihoodvar.maxfsibsize / 100.0;
  std::vector<double> best(cls.size(), -1e300);
  for (const auto& gf : oracle::detail::genotypes(K, hd ? 1 : 2))
    for (const auto& gm : oracle::detail::genotypes(K, 2))
      for (std::size_t j = 0; j < cls.size(); ++j) best[j] = std::max(best[j], logfactor({cls[j]}, gf, gm));
  return [cls, best, D](const oracle::detail::Geno& gf, const oracle::detail::Geno& gm) {
    for (std::size_t j = 0; j < cls.size(); ++j)
      if (logfactor({cls[j]}, gf, gm) - best[j] < D + 1e-6) return true;
    return false;
  };
}

// Compares the kernel's table of family 1 with the definition: an entry above
// zero must equal exp(ln factor - C) within 1e-6 relative plus the rounding of
// a single-precision exponent (fexp); a zero entry must stand for a factor
// below exp(zerocut) relative to the best pair, or for a pruned pair.
// Returns the largest entry.
double checktable(const std::vector<Class>& cls, const std::vector<int>& list, int K, double C, bool fexp,
                  double zerocut, const std::string& name, const Pruned& pruned = {}) {
  const auto& lv = likelihoodvar;
  const bool hd = variables.haplodiploid == 1;
  const int na = static_cast<int>(list.size());
  auto T = [](int i, int j) { return fstable::entry(1, i, j); };
  const int dim = lv.fsprobdim(1);
  double best = 0.0;
  for (const auto& gf : genos(K, hd ? 1 : 2))
    for (const auto& gm : genos(K, 2)) {
      const int cf = hd ? localpos(list, gf.a) : gtypeindex(localpos(list, gf.a), localpos(list, gf.b), na);
      const int cm = gtypeindex(localpos(list, gm.a), localpos(list, gm.b), na);
      const double t = (cm <= dim && (hd || cf <= dim)) ? T(cf, cm) : 0.0;
      best = std::max(best, t);
      const double lf = logfactor(cls, gf, gm);
      if (t > 1e-90) {
        const double tol = 1e-6 + (fexp ? 1.2e-7 * std::abs(std::log(t)) : 0.0);
        EXPECT_NEAR(std::log(t) + C, lf, tol) << name << " pair (" << cf << ", " << cm << ")";
      } else if (!(lf - C < zerocut) && !(pruned && pruned(gf, gm))) {
        ADD_FAILURE() << name << " zero entry (" << cf << ", " << cm << ") at " << lf - C;
      }
    }
  return best;
}

// Random observed families: parents drawn over K alleles, offspring by Mendel
// with an occasional typing error, grouped into distinct classes.
std::vector<Class> drawfamily(Lcg& g, int K, int n, bool hd, bool scale) {
  const int f1 = 1 + g.below(K), f2 = 1 + g.below(K), m1 = 1 + g.below(K), m2 = 1 + g.below(K);
  std::vector<Class> cls;
  for (int i = 0; i < n; ++i) {
    int a = hd ? f1 : (g.below(2) == 0 ? f1 : f2);
    int b = g.below(2) == 0 ? m1 : m2;
    if (g.below(8) == 0) b = 1 + g.below(K);
    if (a > b) std::swap(a, b);
    auto it = std::find_if(cls.begin(), cls.end(), [&](const Class& c) { return c.a1 == a && c.a2 == b; });
    if (it == cls.end())
      cls.push_back({a, b, 1, 1.0});
    else
      ++it->n;
  }
  for (Class& c : cls) c.scaled = scale && c.n > 2 ? std::pow(c.n, 0.9) + 0.1 * std::log(c.n) : c.n;
  return cls;
}

int localcount(const std::vector<Class>& cls, int K) {
  std::vector<int> seen;
  for (const Class& c : cls)
    for (int a : {c.a1, c.a2})
      if (std::find(seen.begin(), seen.end(), a) == seen.end()) seen.push_back(a);
  return static_cast<int>(seen.size()) + (static_cast<int>(seen.size()) < K ? 1 : 0);
}

// Runs the coded kernel of family 1 in write mode as the locus driver would.
void runcompute2(int na, int nallele, std::int32_t& impossible) {
  const int hd = variables.haplodiploid;
  const int G = numgenotypes(na);
  const int npair = hd == 1 ? na * G : G * (G + 1) / 2;
  const int offset = nallele == 2 ? 0 : (na * na * na - na - 6) / 6;
  const int r = variables.numfsgenotype(1, 1) + variables.numfsgenotype(2, 1);
  double value = 0.0;
  std::int32_t X = 0;
  fsprobcompute2(1, 1, G, hd == 1 ? na : G, na, r, impossible, offset + 1, na, nallele, value, 1, X, (npair + 31) / 32);
}

struct LocusCase {
  int K;
  double dr, e;
  int hd;
};

// Families of several genotypes with 2 to 8 local alleles, diploid and
// haplodiploid, with and without scaled counts.
TEST(ErrorKernels, CodedTablesEqualFamilyFactors) {
  const std::vector<LocusCase> loci{{2, 0.05, 0.02, 0},  {3, 0.02, 0.01, 0}, {5, 0.05, 0.03, 0}, {8, 0.03, 0.01, 0},
                                    {12, 0.02, 0.02, 0}, {2, 0.05, 0.02, 1}, {4, 0.03, 0.02, 1}, {7, 0.02, 0.01, 1}};
  Lcg g{12345};
  int tested = 0;
  for (const auto& lc : loci) {
    for (int trial = 0; trial < 12; ++trial) {
      setlocus(lc.K, lc.dr, lc.e, lc.hd);
      const auto cls = drawfamily(g, lc.K, 2 + g.below(7), lc.hd == 1, trial % 2 == 1);
      if (cls.size() < 2 || localcount(cls, lc.K) > 8) continue;
      const auto list = loadfamily(cls, lc.K);
      std::int32_t impossible = 1;
      runcompute2(static_cast<int>(list.size()), lc.K, impossible);
      ASSERT_EQ(impossible, 0);
      const std::string name =
          "K=" + std::to_string(lc.K) + " hd=" + std::to_string(lc.hd) + " trial=" + std::to_string(trial);
      const Pruned pruned = lc.K > 2 ? prunedby(cls, lc.K) : Pruned{};
      const double best = checktable(cls, list, lc.K, likelihoodvar.loglikehoodconst, true, -23.0, name, pruned);
      EXPECT_EQ(best, 1.0) << name;
      ++tested;
    }
  }
  EXPECT_GT(tested, 50);
}

// One-genotype families: the class table to the scaled count, with the scaled
// count (not 1) in the constant sums; through the slice cache (n <= 5, an
// absorbable family reads the slice) and the written powers (n > 5).
TEST(ErrorKernels, OneGenotypeTablesEqualFamilyFactors) {
  struct Case {
    LocusCase locus;
    Class cls;
    int absorbable;
  };
  const std::vector<Case> cases{
      {{2, 0.05, 0.02, 0}, {1, 2, 3, 2.7}, 0}, {{2, 0.05, 0.02, 0}, {2, 2, 3, 2.7}, 1},
      {{2, 0.05, 0.02, 0}, {1, 1, 7, 7.0}, 0}, {{5, 0.04, 0.02, 0}, {2, 4, 3, 2.7}, 0},
      {{5, 0.04, 0.02, 0}, {3, 3, 4, 3.5}, 1}, {{5, 0.04, 0.02, 0}, {1, 3, 9, 7.3}, 0},
      {{5, 0.04, 0.0, 0}, {1, 3, 2, 2.0}, 0},  {{3, 0.05, 0.02, 1}, {1, 3, 3, 2.7}, 0},
      {{3, 0.05, 0.02, 1}, {2, 2, 6, 6.0}, 1}, {{2, 0.05, 0.02, 1}, {1, 1, 1, 1.0}, 1},
  };
  for (const auto& c : cases) {
    setlocus(c.locus.K, c.locus.dr, c.locus.e, c.locus.hd);
    const auto list = loadfamily({c.cls}, c.locus.K);
    likelihoodvar.fsprobidx(1) = static_cast<std::int8_t>(-c.absorbable);
    const int na = static_cast<int>(list.size());
    double sums[2] = {0.0, 0.0};
    const int o = c.locus.e >= 1e-8 ? 1 : 0;
    // The driver's order: the mother's classes, then the father's.
    fsprobcompute21(1, 1, numgenotypes(na), c.locus.hd == 1 ? na : numgenotypes(na), na, c.locus.K, o, sums[0],
                    sums[1]);
    const bool hom = c.cls.a1 == c.cls.a2;
    EXPECT_EQ(sums[hom ? 0 : 1], c.cls.scaled);
    EXPECT_EQ(likelihoodvar.fsprobptr(1).associated(), c.absorbable == 1 && c.cls.n <= 5);
    const double C = sums[0] * variables.fsprobconst1(1, 1) + sums[1] * variables.fsprobconst1(2, 1);
    const std::string name = "K=" + std::to_string(c.locus.K) + " " + std::to_string(c.cls.a1) + "/" +
                             std::to_string(c.cls.a2) + " n=" + std::to_string(c.cls.n);
    checktable({c.cls}, list, c.locus.K, C, false, -200.0, name);
  }
}

// The per-count slices are a cache: the same family gives the same table bit
// for bit whether the slice is filled by it, by an earlier family of another
// structure, or anew after the cache was emptied.
TEST(ErrorKernels, SliceCacheIsTransparent) {
  setlocus(4, 0.05, 0.02, 0);
  auto run = [](const Class& c) {
    const auto list = loadfamily({c}, 4);
    const int na = static_cast<int>(list.size());
    double sums[2] = {0.0, 0.0};
    fsprobcompute21(1, 1, numgenotypes(na), numgenotypes(na), na, 4, 1, sums[0], sums[1]);
    auto T = [](int i, int j) { return fstable::entry(1, i, j); };
    std::vector<double> out;
    for (int j = 1; j <= numgenotypes(na); ++j)
      for (int i = 1; i <= numgenotypes(na); ++i) out.push_back(T(i, j));
    return out;
  };
  const Class het{1, 3, 3, 2.7}, hom{2, 2, 3, 2.7};
  const auto first = run(het);
  EXPECT_GE(variables.probgtypehet3(1, 1, 3, 1), 0.0);  // slice 3 now filled
  run(hom);
  EXPECT_EQ(run(het), first);
  clearslicecache();
  EXPECT_LT(variables.probgtypehet3(1, 1, 3, 1), 0.0);
  EXPECT_EQ(run(het), first);
}

// Families with 9 to 12 local alleles (the many-allele table), diploid and
// haplodiploid: entries above the cut equal the factors; the best is exactly 1.
TEST(ErrorKernels, ManyAlleleTablesEqualFamilyFactors) {
  const std::vector<LocusCase> loci{{12, 0.02, 0.03, 0}, {11, 0.05, 0.05, 0}, {12, 0.02, 0.03, 1}};
  Lcg g{777};
  int tested = 0;
  for (const auto& lc : loci) {
    for (int trial = 0; trial < 6; ++trial) {
      setlocus(lc.K, lc.dr, lc.e, lc.hd);
      // Offspring over many alleles: one heavy class and scattered ones.
      std::vector<Class> cls{{1, 2, 4 + trial, static_cast<double>(4 + trial)}};
      while (localcount(cls, lc.K) < 9 + trial % 3) {
        int a = 1 + g.below(lc.K), b = 1 + g.below(lc.K);
        if (a > b) std::swap(a, b);
        if (std::none_of(cls.begin(), cls.end(), [&](const Class& c) { return c.a1 == a && c.a2 == b; }))
          cls.push_back({a, b, 1, 1.0});
      }
      const auto list = loadfamily(cls, lc.K);
      const int na = static_cast<int>(list.size());
      ASSERT_GE(na, 9);
      std::int32_t done = 1;
      const double s = lc.dr + lc.e;
      fsprobcompute3(1, 1, s, done);
      ASSERT_EQ(done, 0);
      double W = 0.0;
      for (const Class& c : cls) W += c.scaled;
      const double zerocut = lc.hd == 1 ? -30.0 : std::max(-15.0 - std::sqrt(W * s), -14.0);
      const std::string name =
          "K=" + std::to_string(lc.K) + " hd=" + std::to_string(lc.hd) + " trial=" + std::to_string(trial);
      const double best = checktable(cls, list, lc.K, likelihoodvar.loglikehoodconst, false, zerocut, name);
      EXPECT_EQ(best, 1.0) << name;
      ++tested;
    }
  }
  EXPECT_EQ(tested, 18);
}

// The plan of a lone family at locus 1: one step, the father absorbed into the
// mother; both parents weigh every genotype over all K alleles with its
// Hardy-Weinberg prior, mapped to the family's classes.
void planlone(const std::vector<int>& list, int K) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool hd = v.haplodiploid == 1;
  const int na = static_cast<int>(list.size());
  const auto gf = oracle::detail::genotypes(K, hd ? 1 : 2), gm = oracle::detail::genotypes(K, 2);
  const int nf = static_cast<int>(gf.size()), nm = static_cast<int>(gm.size());
  lv.mabsorb(1) = lv.mabsorb(2) = 1;
  lv.nabsorb.allocate(1);
  lv.nabsorb(1) = 1;
  lv.iabsorb.allocate(2, 1);
  lv.iabsorb(1, 1) = 1;
  lv.iabsorb(2, 1) = 2;
  lv.fsib.allocate(1);
  lv.fsib(1) = 1;
  lv.fsibnodata.allocate(Bounds(0, 1));
  lv.knownprt.allocate(2);
  lv.knownprt.fill(0);
  lv.hsprobloc.allocate(3);
  lv.hsprobloc(1) = 0;
  lv.hsprobloc(2) = nf;
  lv.hsprobloc(3) = nf + nm;
  lv.hsprobdim.allocate(2);
  lv.hsprobdim(1) = static_cast<std::int16_t>(nf);
  lv.hsprobdim(2) = static_cast<std::int16_t>(nm);
  lv.crrtgenotypefre.allocate(nf + nm);
  lv.idxloc.allocate(Bounds(0, 2));
  lv.idxloc(0) = 0;
  lv.idxloc(1) = nf;
  lv.idxloc(2) = nf + nm;
  lv.idxtgt.allocate(nf + nm);
  const auto& p = v.obsallelefre(1);
  auto prior = [&](const oracle::detail::Geno& g) {
    if (g.b == 0) return p(g.a);
    return g.a == g.b ? p(g.a) * p(g.a) : 2.0 * p(g.a) * p(g.b);
  };
  auto cls = [&](const oracle::detail::Geno& g) {
    return g.b == 0 ? localpos(list, g.a) : gtypeindex(localpos(list, g.a), localpos(list, g.b), na);
  };
  for (int i = 1; i <= nf; ++i) {
    lv.crrtgenotypefre(i) = prior(gf[static_cast<std::size_t>(i - 1)]);
    lv.idxtgt(i) = cls(gf[static_cast<std::size_t>(i - 1)]);
  }
  for (int i = 1; i <= nm; ++i) {
    lv.crrtgenotypefre(nf + i) = prior(gm[static_cast<std::size_t>(i - 1)]);
    lv.idxtgt(nf + i) = cls(gm[static_cast<std::size_t>(i - 1)]);
  }
}

// The error-locus rows of the driver's kernel loop for the lone family 1 at
// locus 1, with the driver's arguments; true when the locus is finished.
bool runkernel(int K, double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const int hd = v.haplodiploid, na = lv.numallelefs(1), r = v.numfsgenotype(1, 1) + v.numfsgenotype(2, 1);
  const int rows = lv.fsprobdim(1), cols = hd == 1 ? na : lv.fsprobdim(1);
  std::int32_t X = 0, impossible = 0;
  double t3 = 0.0, t2 = 0.0;
  if (r == 0) {
    lv.fsprob(2, v.fsprobloc(1) + 1) = -1.0;  // two-allele locus: the no-data mark
  } else if (na >= 9) {
    fsprobcompute3(1, 1, v.othererrorrate(1) + v.droprate(1), impossible);
  } else if (r == 1) {
    fsprobcompute21(1, 1, rows, cols, na, K, v.othererrorrate(1) >= 1e-8 ? 1 : 0, t3, t2);
  } else {
    const int pairs = hd == 0 ? numgenotypes(na) * (numgenotypes(na) + 1) / 2 : na * numgenotypes(na);
    fsprobcompute2(1, 1, rows, cols, na, r, impossible, ((na * na * na - na) - 6) / 6 + 1, na, K, logl, 1, X,
                   K == 2 ? 1 : (pairs + 31) / 32);
  }
  // An impossible family ends the locus; so does the scalar result of a lone family.
  if (impossible != 0) logl = kImpossibleLogL;
  if (impossible != 0 || (lv.purefsshortcut >= 1 && logl < -1e-300)) return true;
  lv.loglikehoodconst += t3 * v.fsprobconst1(1, 1) + t2 * v.fsprobconst1(2, 1);
  return false;
}

oracle::Structure lonestructure(const std::vector<Class>& cls) {
  const bool hd = variables.haplodiploid == 1;
  oracle::Structure s{{oracle::Parent{hd ? 1 : 2, {}, {}}, oracle::Parent{2, {}, {}}}, {{0, 1, {}}}};
  for (const Class& c : cls)
    for (int i = 0; i < c.n; ++i) s.families[0].offspring.push_back({Obs{c.a1, c.a2}, 2});
  return s;
}

double mothersum() {
  const auto& lv = likelihoodvar;
  double s = 0.0;
  for (int i = 1; i <= lv.hsprobdim(2); ++i) s += lv.crrtgenotypefre(lv.hsprobloc(2) + i);
  return s;
}

// A lone family scored three ways equals the oracle's locus log likelihood:
// written table then the peeling product, the kernel's own absorption
// (diploid, several genotypes), and its scalar result (diploid, several genotypes).
TEST(ErrorKernels, LoneFamilyLocusLikelihoodEqualsOracle) {
  struct Case {
    LocusCase locus;
    std::vector<Class> cls;
  };
  const std::vector<Case> cases{
      {{2, 0.05, 0.02, 0}, {{1, 2, 3, 3.0}, {2, 2, 2, 2.0}}},
      {{2, 0.05, 0.02, 0}, {{1, 2, 4, 4.0}}},
      {{2, 0.05, 0.02, 0}, {}},
      {{4, 0.04, 0.02, 0}, {{1, 2, 2, 2.0}, {1, 3, 1, 1.0}, {2, 2, 1, 1.0}}},
      {{6, 0.03, 0.01, 0}, {{1, 4, 2, 2.0}, {4, 5, 2, 2.0}, {3, 3, 1, 1.0}}},
      {{6, 0.03, 0.01, 0}, {{3, 3, 3, 3.0}}},
      {{10, 0.03, 0.03, 0}, {{1, 2, 3, 3.0}, {3, 4, 1, 1.0}, {5, 6, 1, 1.0}, {7, 8, 1, 1.0}, {1, 9, 1, 1.0}}},
      {{2, 0.05, 0.02, 1}, {{1, 2, 2, 2.0}, {1, 1, 1, 1.0}}},
      {{5, 0.04, 0.02, 1}, {{1, 2, 2, 2.0}, {1, 3, 1, 1.0}}},
      {{5, 0.04, 0.02, 1}, {{2, 3, 3, 3.0}}},
      {{10, 0.03, 0.03, 1}, {{1, 2, 2, 2.0}, {1, 3, 1, 1.0}, {4, 5, 1, 1.0}, {6, 7, 1, 1.0}, {8, 9, 1, 1.0}}},
  };
  for (const auto& c : cases) {
    const LocusCase& lc = c.locus;
    const std::string name =
        "K=" + std::to_string(lc.K) + " hd=" + std::to_string(lc.hd) + " classes=" + std::to_string(c.cls.size());
    setlocus(lc.K, lc.dr, lc.e, lc.hd);
    const double expected = oracle::locuslogl(lonestructure(c.cls), 1);
    const bool several = c.cls.size() >= 2 && localcount(c.cls, lc.K) <= 8;
    for (int mode = 0; mode < (several && lc.hd == 0 ? 3 : 1); ++mode) {
      const auto list = loadfamily(c.cls, lc.K);
      planlone(list, lc.K);
      if (mode == 0) likelihoodvar.mabsorb(1) = 0;  // the table is written, then peeled
      if (mode == 2) {
        // The scalar mode reads the class frequencies of the lone family.
        likelihoodvar.purefsshortcut = 1;
        std::vector<double> F(likelihoodvar.crrtgenotypefre.size() + 1, 0.0);
        for (int i = 1; i <= likelihoodvar.hsprobdim(2); ++i)
          F[static_cast<std::size_t>(likelihoodvar.idxtgt(likelihoodvar.idxloc(1) + i))] +=
              likelihoodvar.crrtgenotypefre(likelihoodvar.hsprobloc(2) + i);
        for (int g = 1; g <= numgenotypes(static_cast<int>(list.size())); ++g)
          likelihoodvar.crrtgenotypefre(g) = F[static_cast<std::size_t>(g)];
      }
      double logl = 0.0;
      const bool finished = runkernel(lc.K, logl);
      ASSERT_EQ(finished, mode == 2) << name;
      if (mode == 0) {
        // The peeling absorbs the father into the mother through the written table.
        likelihoodvar.mabsorb(1) = 1;
        logl = 0.0;
        peel(1, lc.K, numgenotypes(lc.K), 1, logl);
      }
      if (mode == 1) {
        EXPECT_EQ(likelihoodvar.fsprobdim(1), 0) << name;
      }
      if (mode == 1) logl = std::log(mothersum()) + likelihoodvar.loglikehoodconst;
      // The many-allele table drops entries below e^(-15 - sqrt(W s)) by design;
      // over its thousands of pairs that loses about 1e-6 of the likelihood.
      const double tol = localcount(c.cls, lc.K) >= 9 ? 5e-6 : 1e-6;
      EXPECT_NEAR(logl, expected, tol) << name << " mode " << mode;
    }
  }
}

// Families that no parent pair can produce, every pair pruned, and the
// haplodiploid many-allele family without a mother genotype all end the locus
// at -1e300.
TEST(ErrorKernels, ImpossibleFamiliesEndTheLocus) {
  struct Case {
    std::string name;
    LocusCase locus;
    std::vector<Class> cls;
    int dim;  // the family's table dimension as the driver set it (-1: unchanged)
  };
  const std::vector<Case> cases{
      {"five homozygotes, dropout only: every pair pruned",
       {6, 0.05, 0.0, 0},
       {{1, 1, 1, 1.0}, {2, 2, 1, 1.0}, {3, 3, 1, 1.0}, {4, 4, 1, 1.0}, {5, 5, 1, 1.0}},
       -1},
      {"six heterozygotes of four alleles, dropout only",
       {4, 0.05, 0.0, 0},
       {{1, 2, 1, 1.0}, {3, 4, 1, 1.0}, {1, 3, 1, 1.0}, {2, 4, 1, 1.0}, {1, 4, 1, 1.0}, {2, 3, 1, 1.0}},
       -1},
      {"many alleles, no mother genotype",
       {10, 0.03, 0.03, 1},
       {{1, 2, 2, 2.0}, {1, 3, 1, 1.0}, {4, 5, 1, 1.0}, {6, 7, 1, 1.0}, {8, 9, 1, 1.0}},
       0},
  };
  for (const auto& c : cases) {
    setlocus(c.locus.K, c.locus.dr, c.locus.e, c.locus.hd);
    const auto list = loadfamily(c.cls, c.locus.K);
    planlone(list, c.locus.K);
    likelihoodvar.mabsorb(1) = 0;
    if (c.dim >= 0) likelihoodvar.fsprobdim(1) = static_cast<std::int16_t>(c.dim);
    double logl = 0.0;
    EXPECT_TRUE(runkernel(c.locus.K, logl)) << c.name;
    EXPECT_EQ(logl, kImpossibleLogL) << c.name;
  }
}

}  // namespace
}  // namespace vorpel
