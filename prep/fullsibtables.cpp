// Full-sib transmission tables of the error classes: family probabilities on
// small pooled allele systems, their 100 x ln copies selected by per-pair codes,
// and the dominant-marker tables.
#include "prep/fullsibtables.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"
#include "prep/scaling.hpp"

namespace vorpel {

namespace {

// First and second allele of each local genotype 1..n(n+1)/2 of n alleles.
std::pair<FArray<std::int32_t, 1>, FArray<std::int32_t, 1>> genotypealleles(std::int32_t n) {
  std::pair<FArray<std::int32_t, 1>, FArray<std::int32_t, 1>> alleles;
  auto& [gu, gv] = alleles;
  gu.allocate(numgenotypes(n));
  gv.allocate(numgenotypes(n));
  for (std::int32_t u = 1; u <= n; ++u)
    for (std::int32_t w = u; w <= n; ++w) {
      const std::int32_t g = gtypeindex(u, w, n);
      gu(g) = u;
      gv(g) = w;
    }
  return alleles;
}

// The single-precision impossible mark, widened: the stored log of an impossible value.
constexpr double kImpossible100 = static_cast<double>(kImpossibleMark);

inline double hundredln(double x) {
  return x <= kTinyProb ? kImpossible100 : 100.0 * std::log(x);
}

}  // namespace

void computeprob(std::int32_t locus, const Observation* obs, std::int32_t nobs, const std::int32_t* alleles,
                 std::int32_t n, FArray<double, 2>& values, std::int32_t mirror, double& lnmax) {
  const auto& v = variables;
  const bool hd = v.haplodiploid == 1;
  const std::int32_t G = numgenotypes(n);

  const auto [gu, gv] = genotypealleles(n);

  // Weighted P(observation r | offspring genotype o), one row per observation.
  FArray<double, 2> p;
  p.allocate(nobs, G);
  const bool floor = hd && n == 3 && v.droprate(locus) > kTinyProb && v.othererrorrate(locus) < kTinyProb;
  const double weight = hd ? 0.5 : 0.25;
  for (std::int32_t o = 1; o <= G; ++o)
    for (std::int32_t r = 1; r <= nobs; ++r) {
      const Observation& ob = obs[r - 1];
      double x = prbgtop(alleles[gu(o) - 1], alleles[gv(o) - 1], ob.o1, ob.o2, locus);
      if (floor && x < kTinyProb) x = 1e-6;
      p(r, o) = x * weight;
    }

  // Family probability of a pair from the offspring genotypes it can produce.
  auto family = [&](const std::int32_t* og, std::int32_t no) {
    double prod = 1.0;
    for (std::int32_t r = 1; r <= nobs; ++r) {
      double s = 0.0;
      for (std::int32_t q = 0; q < no; ++q) s += p(r, og[q]);
      if (s < kTinyProb) return 0.0;
      for (std::int32_t m = 0; m < obs[r - 1].mult; ++m) {
        prod *= s;
        if (prod < kTinyProb) return prod;
      }
    }
    return prod;
  };

  double best = 0.0;
  if (hd) {
    for (std::int32_t f = 1; f <= n; ++f)
      for (std::int32_t j = 1; j <= G; ++j) {
        const std::int32_t c = gu(j), d = gv(j);
        const std::int32_t og[2] = {gtypeindex(f, c, n), gtypeindex(f, d, n)};
        values(f, j) = family(og, 2);
        best = std::max(best, values(f, j));
      }
  } else {
    for (std::int32_t i = 1; i <= G; ++i)
      for (std::int32_t j = i; j <= G; ++j) {
        const std::int32_t a = gu(i), b = gv(i);
        const std::int32_t c = gu(j), d = gv(j);
        const std::int32_t og[4] = {gtypeindex(a, c, n), gtypeindex(a, d, n), gtypeindex(b, c, n), gtypeindex(b, d, n)};
        values(i, j) = family(og, 4);
        best = std::max(best, values(i, j));
      }
  }

  // Largest entry 1, its log kept.
  lnmax = best > 0.0 ? std::log(best) : -std::numeric_limits<double>::infinity();
  if (best > 0.0) {
    if (hd) {
      for (std::int32_t f = 1; f <= n; ++f)
        for (std::int32_t j = 1; j <= G; ++j) values(f, j) /= best;
    } else {
      for (std::int32_t i = 1; i <= G; ++i)
        for (std::int32_t j = i; j <= G; ++j) values(i, j) /= best;
    }
  }
  if (!hd && mirror != 0)
    for (std::int32_t i = 1; i <= G; ++i)
      for (std::int32_t j = i + 1; j <= G; ++j) values(j, i) = values(i, j);
}

void computeprobdominant(std::int32_t locus, std::int32_t phenotype, double out[6]) {
  const bool hd = variables.haplodiploid == 1;
  const double w = hd ? 0.5 : 0.25;
  // Weighted P(phenotype | offspring genotype), indexed by the offspring's two alleles.
  double P[3][3];
  P[1][1] = prbgtop(1, 1, phenotype, phenotype, locus) * w;
  P[1][2] = P[2][1] = prbgtop(1, 2, phenotype, phenotype, locus) * w;
  P[2][2] = prbgtop(2, 2, phenotype, phenotype, locus) * w;
  if (hd) {
    // Father allele f with mother 11, 12, 22: k = m + 3(f - 1).
    static constexpr int mum[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    for (int f = 1; f <= 2; ++f)
      for (int m = 1; m <= 3; ++m) out[m + 3 * (f - 1) - 1] = P[f][mum[m - 1][0]] + P[f][mum[m - 1][1]];
  } else {
    // Pairs 11x11, 11x12, 11x22, 12x12, 12x22, 22x22.
    static constexpr int pair[6][4] = {{1, 1, 1, 1}, {1, 1, 1, 2}, {1, 1, 2, 2},
                                       {1, 2, 1, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};
    for (int k = 0; k < 6; ++k) {
      const int a = pair[k][0], b = pair[k][1], c = pair[k][2], d = pair[k][3];
      out[k] = P[a][c] + P[a][d] + P[b][c] + P[b][d];
    }
  }
}

void copyprob(std::int32_t n, std::int32_t b, FArray<double, 4>& values, std::int32_t c, FArray<double, 2>& table) {
  const std::int32_t G = numgenotypes(n);
  if (variables.haplodiploid == 1) {
    for (std::int32_t a = 1; a <= n; ++a)
      for (std::int32_t j = 1; j <= G; ++j) values(a, 1, j, c) = logx(table(a, j));
    return;
  }
  for (std::int32_t i = 1; i <= G; ++i)
    for (std::int32_t j = i + 1; j <= G; ++j) table(j, i) = table(i, j);
  for (std::int32_t a1 = 1; a1 <= n; ++a1)
    for (std::int32_t a2 = 1; a2 <= b; ++a2)
      for (std::int32_t j = 1; j <= G; ++j) values(a1, a2, j, c) = logx(table(gtypeindex(a1, a2, n), j));
}

namespace {

// Parental pairs per code vector of a family with n alleles.
inline std::int32_t npairs(std::int32_t n, bool hd) {
  return hd ? n * numgenotypes(n) : numgenotypes(n) * (numgenotypes(n) + 1) / 2;
}

// First code-vector entry of families with n alleles, less one.
inline std::int32_t codebase(std::int32_t n) {
  std::int32_t b = 0;
  for (std::int32_t m = 2; m < n; ++m) b += numgenotypes(m);
  return b;
}

inline void setbit(FArray<std::int32_t, 1>& words, std::int32_t p) {
  auto& w = words((p - 1) / 32 + 1);
  w = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) | (std::uint32_t{1} << ((p - 1) % 32)));
}

// Allocates the code vectors of families with 2..t alleles: the index views,
// the byte store behind them and the zeroed bit vectors.
void allocatecodevectors(std::int32_t t, bool hd, bool withstore) {
  auto& v = variables;
  const std::int32_t T = codebase(t + 1);
  if (!v.dadmumoffprbidx.allocated()) {
    v.dadmumoffprbidx.allocate(T);
    v.dadmumoffprbjdx.allocate(T);
    v.dadmumoffprbkdx.allocate(T);
  }
  if (!withstore) return;
  std::size_t bytes = 0;
  for (std::int32_t n = 2; n <= t; ++n) bytes += static_cast<std::size_t>(numgenotypes(n)) * npairs(n, hd);
  v.dadmumoffprbtgt.allocate(static_cast<std::int64_t>(bytes));
  std::int64_t off = 0;
  for (std::int32_t n = 2; n <= t; ++n) {
    const std::int32_t P = npairs(n, hd);
    for (std::int32_t e = codebase(n) + 1; e <= codebase(n) + numgenotypes(n); ++e) {
      v.dadmumoffprbidx(e) = view(v.dadmumoffprbtgt, off + 1, P);
      off += P;
      v.dadmumoffprbjdx(e).allocate((P + 31) / 32);
      v.dadmumoffprbjdx(e).fill(0);
      v.dadmumoffprbkdx(e).allocate((P + 31) / 32);
      v.dadmumoffprbkdx(e).fill(0);
    }
  }
}

// Writes the code vector of entry e, one code per parental pair: genotypes
// g1 <= g2 of the two parents, or for haplodiploid data the father's allele
// fa against the mother's genotype g; code(x, y) gives the code of a pair.
// Positions holding jcode are marked in both bit vectors, kcode in the second.
template <typename Code>
void writecodes(std::int32_t e, std::int32_t n, std::int32_t G, bool hd, std::int32_t jcode, std::int32_t kcode,
                Code code) {
  auto& v = variables;
  FView<std::int8_t>& codes = v.dadmumoffprbidx(e);
  std::int32_t p = 0;
  auto put = [&](std::int8_t c) {
    codes(++p) = c;
    if (c == jcode) setbit(v.dadmumoffprbjdx(e), p);
    if (c == jcode || c == kcode) setbit(v.dadmumoffprbkdx(e), p);
  };
  if (hd) {
    for (std::int32_t fa = 1; fa <= n; ++fa)
      for (std::int32_t g = 1; g <= G; ++g) put(code(fa, g));
  } else {
    for (std::int32_t g1 = 1; g1 <= G; ++g1)
      for (std::int32_t g2 = g1; g2 <= G; ++g2) put(code(g1, g2));
  }
}

// Codes of the heterozygous observations: for each parental pair the position
// of its value in the heterozygote part of a class's block.
void hetcodevectors(std::int32_t t, bool hd) {
  auto& v = variables;
  // Codes of the six pairs of a two-allele family seen as 1/2.
  {
    const std::int32_t e = codebase(2) + 3;
    const std::int8_t two[6] = {1, 2, 3, static_cast<std::int8_t>(2 + (hd ? 1 : 0)), 2, 1};
    for (std::int32_t p = 1; p <= 6; ++p) v.dadmumoffprbidx(e)(p) = two[p - 1];
  }
  static constexpr std::int8_t A[6][6] = {{1, 2, 3, 4, 5, 6}, {2, 2, 7, 2, 7, 6}, {3, 7, 6, 5, 8, 9},
                                          {4, 2, 5, 1, 3, 6}, {5, 7, 8, 3, 6, 9}, {6, 6, 9, 6, 9, 10}};
  static constexpr std::int8_t B[3][6] = {{1, 2, 3, 4, 5, 6}, {4, 2, 5, 1, 3, 6}, {6, 6, 7, 6, 7, 8}};
  // Genotype class of two allele marks (1 = a1, 2 = a2, 0 = other).
  static constexpr std::int32_t f[3][3] = {{6, 3, 5}, {3, 1, 2}, {5, 2, 4}};
  const std::int32_t jcode = hd ? 8 : 10, kcode = hd ? 7 : 9;
  for (std::int32_t n = 3; n <= t; ++n) {
    const std::int32_t G = numgenotypes(n);
    const auto [gu, gv] = genotypealleles(n);
    std::int32_t e = codebase(n) + n;
    for (std::int32_t a1 = 1; a1 < n; ++a1)
      for (std::int32_t a2 = a1 + 1; a2 <= n; ++a2) {
        ++e;
        auto mark = [&](std::int32_t a) { return a == a1 ? 1 : (a == a2 ? 2 : 0); };
        auto cls = [&](std::int32_t g) { return f[mark(gu(g))][mark(gv(g))]; };
        writecodes(e, n, G, hd, jcode, kcode, [&](std::int32_t x, std::int32_t y) {
          if (!hd) return A[cls(x) - 1][cls(y) - 1];
          const std::int32_t fc = x == a1 ? 1 : (x == a2 ? 2 : 3);
          return B[fc - 1][cls(y) - 1];
        });
      }
  }
}

// Codes of the homozygous observations a/a of families with 2..t alleles.
void homcodevectors(std::int32_t t, bool hd) {
  static constexpr std::int8_t H[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
  static constexpr std::int8_t Hh[2][3] = {{1, 2, 3}, {3, 4, 5}};
  const std::int32_t jcode = hd ? 5 : 6, kcode = hd ? 4 : 5;
  for (std::int32_t n = 2; n <= t; ++n) {
    const std::int32_t G = numgenotypes(n);
    const auto [gu, gv] = genotypealleles(n);
    for (std::int32_t a = 1; a <= n; ++a) {
      const std::int32_t e = codebase(n) + a;
      // 1 = a/a, 2 = a with another allele, 3 = neither allele a.
      auto cls = [&](std::int32_t g) {
        const int copies = (gu(g) == a ? 1 : 0) + (gv(g) == a ? 1 : 0);
        return 3 - copies;
      };
      writecodes(e, n, G, hd, jcode, kcode, [&](std::int32_t x, std::int32_t y) {
        return hd ? Hh[x == a ? 0 : 1][cls(y) - 1] : H[cls(x) - 1][cls(y) - 1];
      });
    }
  }
}

// Copies a computed table into slice 1 of a class's table: the entries from
// the pair's own row start (i for diploid data, 1 for haplodiploid) on, and
// their mirror images for diploid data.
void storeslice(FArray<double, 4>& dest, std::int32_t rows, std::int32_t cols, std::int32_t c,
                const FArray<double, 2>& T, bool hd) {
  for (std::int32_t i = 1; i <= rows; ++i)
    for (std::int32_t j = hd ? 1 : i; j <= cols; ++j) {
      dest(i, j, 1, c) = T(i, j);
      if (!hd) dest(j, i, 1, c) = T(i, j);
    }
}

}  // namespace

void codominantclasstables(std::int32_t mode, std::int32_t first, std::int32_t last) {
  auto& v = variables;
  const bool hd = v.haplodiploid == 1;
  const std::int32_t h = hd ? 1 : 0;
  const std::int32_t g = v.codominantloci(0);
  const std::int32_t K = v.maxobsnumallele;

  // First locus and largest allele count of each class within the range.
  FArray<std::int32_t, 1> firstlocus, nmax;
  firstlocus.allocate(g);
  nmax.allocate(g);
  for (std::int32_t l = first; l <= last; ++l) {
    const std::int32_t c = v.codominantloci(l);
    if (c < 1) continue;
    if (firstlocus(c) == 0) firstlocus(c) = l;
    nmax(c) = std::max(nmax(c), v.obsnumallele(l));
  }

  v.fsprobconst1.reallocate(2, std::max(1, g));
  if (K >= 9) {
    v.probgivengtypehom.reallocate(2, 2 - h, 3, g);
    v.probgivengtypehet.reallocate(3, 3 - 2 * h, 6, g);
  }
  if (g < 1) return;

  const std::int32_t t = std::min(K, 8);
  allocatecodevectors(t, hd, mode == 1);
  v.dadmumoffprbloc.reallocate(g);
  std::int32_t total = 0;
  for (std::int32_t c = 1; c <= g; ++c) {
    v.dadmumoffprbloc(c) = total;
    total += (6 - h) + (nmax(c) < 3 ? 3 : 10 - 2 * h);
  }
  v.dadmumoffprb.reallocate(total);
  for (FArray<double, 4>* a : {&v.probgtypehom2, &v.probgtypehom3, &v.probgtypehet2, &v.probgtypehet3}) a->deallocate();
  v.probgtypehom2.allocate(3 - h, 3, 5, g);
  v.probgtypehom3.allocate(3 - h, 3, 5, g);
  v.probgtypehet2.allocate(3 - h, 3, 5, g);
  if (K >= 3) v.probgtypehet3.allocate(6 - 3 * h, 6, 5, g);

  FArray<double, 2> T("computeprob table");
  T.allocate(36, 36);
  double lnmax = 0.0;

  // Tables of a heterozygous observation 1/2, over alleles (1, 2) and (1, 2, x).
  const Observation het{1, 2, 1};
  const std::int32_t alleles[3] = {1, 2, 0};
  for (std::int32_t c = 1; c <= g; ++c) {
    const std::int32_t l = firstlocus(c);
    if (l == 0) continue;
    const std::int32_t top = std::min(nmax(c), 3);
    const std::int32_t base = v.dadmumoffprbloc(c) + (6 - h);
    for (std::int32_t s = 2; s <= top; ++s) {
      computeprob(l, &het, 1, alleles, s, T, 0, lnmax);
      v.fsprobconst1(2, c) = lnmax;
      if (s == 3 && v.obsnumallele(l) > 8) copyprob(3, 3 - 2 * h, v.probgivengtypehet, c, T);
      if (s == top) {
        if (s == 2) {
          for (std::int32_t j = 1; j <= 3; ++j) v.dadmumoffprb(base + j) = T(1, j);
        } else {
          for (std::int32_t j = 1; j <= 6; ++j) v.dadmumoffprb(base + j) = T(1, j);
          if (hd) {
            v.dadmumoffprb(base + 7) = T(3, 5);
            v.dadmumoffprb(base + 8) = T(3, 6);
          } else {
            v.dadmumoffprb(base + 7) = T(2, 5);
            v.dadmumoffprb(base + 8) = T(3, 5);
            v.dadmumoffprb(base + 9) = T(5, 6);
            v.dadmumoffprb(base + 10) = T(6, 6);
          }
        }
      }
      if (s == 2) storeslice(v.probgtypehet2, 3 - h, 3, c, T, hd);
      if (s == 3) storeslice(v.probgtypehet3, 6 - 3 * h, 6, c, T, hd);
    }
  }
  if (mode == 1) hetcodevectors(t, hd);

  // Tables of a homozygous observation 1/1, over alleles (1, x).
  const Observation hom{1, 1, 1};
  const std::int32_t homalleles[2] = {1, 0};
  for (std::int32_t c = 1; c <= g; ++c) {
    const std::int32_t l = firstlocus(c);
    if (l == 0) continue;
    computeprob(l, &hom, 1, homalleles, 2, T, 0, lnmax);
    v.fsprobconst1(1, c) = lnmax;
    if (v.obsnumallele(l) > 8) copyprob(2, 2 - h, v.probgivengtypehom, c, T);
    const std::int32_t base = v.dadmumoffprbloc(c);
    if (hd) {
      v.dadmumoffprb(base + 1) = T(1, 1);
      v.dadmumoffprb(base + 2) = T(1, 2);
      v.dadmumoffprb(base + 3) = T(1, 3);
      v.dadmumoffprb(base + 4) = T(2, 2);
      v.dadmumoffprb(base + 5) = T(2, 3);
    } else {
      v.dadmumoffprb(base + 1) = T(1, 1);
      v.dadmumoffprb(base + 2) = T(1, 2);
      v.dadmumoffprb(base + 3) = T(1, 3);
      v.dadmumoffprb(base + 4) = T(2, 2);
      v.dadmumoffprb(base + 5) = T(2, 3);
      v.dadmumoffprb(base + 6) = T(3, 3);
    }
    storeslice(v.probgtypehom3, 3 - h, 3, c, T, hd);
    if (v.locus2(0) > 0)
      for (std::int32_t i = 1; i <= 3 - h; ++i)
        for (std::int32_t j = 1; j <= 3; ++j) v.probgtypehom2(i, j, 1, c) = v.probgtypehom3(4 - h - i, 4 - j, 1, c);
    // The class's block is kept as 100 x ln.
    const std::int32_t end = c < g ? v.dadmumoffprbloc(c + 1) : total;
    for (std::int32_t k = base + 1; k <= end; ++k) v.dadmumoffprb(k) = hundredln(v.dadmumoffprb(k));
  }
  if (mode == 1) homcodevectors(t, hd);

  // The kernel's caches of larger families start empty.
  clearslicecache();
}

void clearslicecache() {
  auto& v = variables;
  for (FArray<double, 4>* t : {&v.probgtypehom2, &v.probgtypehom3, &v.probgtypehet2, &v.probgtypehet3}) {
    if (!t->allocated()) continue;
    for (std::int64_t c = 1; c <= t->ubound(4); ++c)
      for (std::int32_t s = 2; s <= 5; ++s) (*t)(1, 1, s, c) = -1.0;
  }
}

void dominantclasstables(std::int32_t first, std::int32_t last) {
  auto& v = variables;
  const std::int32_t D = v.dominantloci(0);
  if (D < 1) return;
  v.domprobgivengtype.reallocate(6, Bounds(0, 20), Bounds(0, 20), D);
  v.domprobgivengtypeconst.reallocate(Bounds(0, 20), Bounds(0, 20), D);
  v.domprobgivengtypelog.reallocate(6, 2, D);

  FArray<std::uint8_t, 1> done;
  done.allocate(D);
  for (std::int32_t l = first; l <= last; ++l) {
    const std::int32_t d = v.dominantloci(l);
    if (d < 1 || done(d) != 0) continue;
    if (first != last && v.obsnumallele(l) < 2) continue;
    done(d) = 1;

    double one[6], two[6];
    computeprobdominant(l, 1, one);
    computeprobdominant(l, 2, two);
    for (int k = 1; k <= 6; ++k) {
      v.domprobgivengtype(k, 1, 0, d) = one[k - 1];
      v.domprobgivengtype(k, 0, 1, d) = two[k - 1];
      v.domprobgivengtype(k, 0, 0, d) = 1.0;
    }
    setscale2(20);
    for (std::int32_t c1 = 0; c1 <= 20; ++c1)
      for (std::int32_t c2 = 0; c2 <= 20; ++c2) {
        if (c1 + c2 < 2) continue;
        for (int k = 1; k <= 6; ++k)
          v.domprobgivengtype(k, c1, c2, d) = std::pow(one[k - 1], v.scale2(c1)) * std::pow(two[k - 1], v.scale2(c2));
      }
    // Each (c1, c2) row is divided by its largest entry unless that is near 1.
    for (std::int32_t c1 = 0; c1 <= 20; ++c1)
      for (std::int32_t c2 = 0; c2 <= 20; ++c2) {
        double m = 0.0;
        for (int k = 1; k <= 6; ++k) m = std::max(m, v.domprobgivengtype(k, c1, c2, d));
        if (m > 0.999 || m <= 0.0) {
          v.domprobgivengtypeconst(c1, c2, d) = m > 0.999 ? 0.0 : kImpossibleLogL;
          continue;
        }
        v.domprobgivengtypeconst(c1, c2, d) = std::log(m);
        for (int k = 1; k <= 6; ++k) v.domprobgivengtype(k, c1, c2, d) /= m;
      }
    for (int k = 1; k <= 6; ++k) {
      const double a = v.domprobgivengtype(k, 1, 0, d), b = v.domprobgivengtype(k, 0, 1, d);
      v.domprobgivengtypelog(k, 1, d) = logx(a);
      v.domprobgivengtypelog(k, 2, d) = logx(b);
    }
  }
}

void assertclasstables([[maybe_unused]] std::int32_t l) {
  [[maybe_unused]] const auto& r = variables.classtablerange;
  assert((r(1) == 0 || (l >= r(1) && l <= r(2))) &&
         "the per-class tables hold only the loci of the latest single-locus rebuild");
}

}  // namespace vorpel
