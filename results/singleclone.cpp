// Probability that an offspring has no clone anywhere in the sample, from the
// clone, full-sib, half-sib and unrelated likelihoods of every pair it forms.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/clonevar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "results/clone.hpp"

namespace vorpel {

namespace {

// Allele pair of offspring i at locus l (smaller first), (0, 0) when untyped.
std::array<std::int32_t, 2> offalleles(std::int32_t i, std::int32_t l) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, v.indivgtype2(l), i, v.obsnumallele(l), v.l23g);
  if (g <= 0) return {0, 0};
  return {v.genotypeid(1, g), v.genotypeid(2, g)};
}

// Code 1 (1/1), 2 (2/2) or 3 (1/2) of a pair at a two-allele locus.
std::int32_t code2(const std::array<std::int32_t, 2>& g) {
  return g[0] == g[1] ? g[0] : 3;
}

double guardedlog(double p) {
  return p <= kTinyProb ? kImpossibleLogL : std::log(p);
}

// ln P(g) of one diploid genotype at locus l, from the table at two-allele loci.
double singlelogl(std::int32_t l, const std::array<std::int32_t, 2>& g) {
  const auto& v = variables;
  if (g[0] <= 0) return 0.0;
  if (v.obsnumallele(l) == 2) return clonevar.dyadlogl0(code2(g), v.locus2loc(l));
  double p = 0.0;
  probsinglegtype(0.0, 2, l, g, p);
  return guardedlog(p);
}

IdentityCoef relationcoef(int r) {
  IdentityCoef d;
  if (r == 1) {
    d(7) = 1.0;
  } else if (r == 2) {
    d(7) = 0.25;
    d(8) = 0.5;
    d(9) = 0.25;
  } else {
    d(8) = 0.5;
    d(9) = 0.5;
  }
  return d;
}

// The tables of one call: the two-allele pair terms are cleared, the
// single-genotype terms made once, the first block of the multi-allelic pair
// cache cleared.
void preparecaches() {
  auto& v = variables;
  auto& c = clonevar;
  const std::int32_t n2 = std::max(v.locus2.allocated() ? v.locus2(0) : 0, 1);
  if (!c.dyadlogl2.allocated() || c.dyadlogl2.size(3) != n2) c.dyadlogl2.reallocate(3, 3, n2);
  c.dyadlogl2.fill(1.0);
  if (!c.dyadlogl0.allocated()) {
    c.dyadlogl0.allocate(3, n2);
    c.dyadlogl0.fill(0.0);
    for (std::int32_t k = 1; v.locus2.allocated() && k <= v.locus2(0); ++k) {
      const std::int32_t l = v.locus2(k);
      const std::array<std::array<std::int32_t, 2>, 3> g{{{1, 1}, {2, 2}, {1, 2}}};
      int code = 0;
      for (const auto& alleles : g) {
        ++code;
        double p = 0.0;
        probsinglegtype(0.0, 2, l, alleles, p);
        c.dyadlogl0(code, k) = guardedlog(p);
      }
    }
  }
  if (c.podyadlogl3.allocated()) {
    const std::int64_t P = c.podyadlogl3.size(1) / 3;
    for (std::int64_t k = 1; k <= P; ++k) c.podyadlogl3(k) = 1.0;
  }
}

// ln P(X = gi, Y = gj | relationship r) at locus l, cached per genotype of j.
double pairlogl(std::int32_t l, const std::array<std::int32_t, 2>& gi, const std::array<std::int32_t, 2>& gj, int r) {
  const auto& v = variables;
  auto& c = clonevar;
  double* cell = nullptr;
  if (v.obsnumallele(l) == 2) {
    cell = &c.dyadlogl2(code2(gj), r, v.locus2loc(l));
    if (*cell <= 0.5) return *cell;
  } else if (c.podyadlogl3.allocated()) {
    const std::int32_t K = v.obsnumallele(l);
    const std::int64_t P = c.podyadlogl3.size(1) / 3;
    const std::int32_t a = gj[0], b = gj[1];
    const std::int64_t first = c.podyadloc(v.locus3loc(l)) + (a - 1) * (2 * K - a + 2) / 2 + (b - a + 1);
    if (c.podyadlogl3(first) <= 0.1) return c.podyadlogl3(first + (r - 1) * P);
    for (int q = 1; q <= 3; ++q) {
      double p = 0.0;
      compute_dyad_locus_logl(2, l, gi, gj, relationcoef(q), p, 0);
      c.podyadlogl3(first + (q - 1) * P) = guardedlog(p);
    }
    return c.podyadlogl3(first + (r - 1) * P);
  }
  double p = 0.0;
  compute_dyad_locus_logl(2, l, gi, gj, relationcoef(r), p, 0);
  const double value = guardedlog(p);
  if (cell != nullptr) *cell = value;
  return value;
}

// The clone probability of the pair (i, j); gi and si are i's allele pairs
// and single-locus terms, total their sum.
float pairvalue(std::int32_t i, std::int32_t j, const FArray<std::array<std::int32_t, 2>, 1>& gi,
                const FArray<double, 1>& si, double total) {
  const auto& v = variables;
  const std::int32_t L = v.numloci;
  FArray<std::array<std::int32_t, 2>, 1> gj;
  gj.allocate(std::max(L, 1));
  // Mismatch screen: many differing loci in a large marker set reject the pair.
  std::int32_t c = 0, m = 0;
  for (std::int32_t l = 1; l <= L; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    gj(l) = offalleles(j, l);
    if (gi(l)[0] <= 0 || gj(l)[0] <= 0) continue;
    ++c;
    if (gi(l) == gj(l)) continue;
    ++m;
    if (L > 79 && (4 * m > L || (c > 79 && 10 * c > L && 2 * m > c))) return 0.0f;
  }
  const double U = v.indivlogl(i) + v.indivlogl(j);
  std::array<double, 3> rel{0.0, 0.0, 0.0};  // clone, full sib, half sib
  double rest = total;
  for (std::int32_t l = 1; l <= L; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    if (gj(l)[0] <= 0) {
      for (double& x : rel) x += si(l);
    } else if (gi(l)[0] <= 0) {
      const double s = singlelogl(l, gj(l));
      for (double& x : rel) x += s;
    } else {
      int r = 0;
      for (double& x : rel) x += pairlogl(l, gi(l), gj(l), ++r);
    }
    rest -= si(l);
    // The clone hypothesis can no longer come within 20 units of unrelated.
    if (U - 20.0 > rel[0] + rest) return 0.0f;
  }
  const double top = std::max({rel[0], rel[1], rel[2], U});
  const double pc = std::exp(rel[0] - top) /
                    (std::exp(rel[0] - top) + std::exp(rel[1] - top) + std::exp(rel[2] - top) + std::exp(U - top));
  const double cap = std::pow(1.0 - (m + 0.1) / (c + 0.1), 16);
  return static_cast<float>(std::isnan(cap) ? pc : std::min(pc, cap));
}

}  // namespace

std::int64_t clonepairindex(std::int32_t i, std::int32_t j) {
  const std::int64_t a = std::min(i, j), b = std::max(i, j);
  const std::int64_t n = variables.smplsize;
  return (b - a) + (a - 1) * (2 * n - a) / 2;
}

void singlecloneprb(std::int32_t i, double& prob) {
  const auto& v = variables;
  auto& c = clonevar;
  prob = 1.0;
  if (v.offploid(i) == 1) return;
  preparecaches();
  const std::int32_t L = v.numloci;
  FArray<std::array<std::int32_t, 2>, 1> gi;
  gi.allocate(std::max(L, 1));
  FArray<double, 1> si;
  si.allocate(std::max(L, 1));
  si.fill(0.0);
  double total = 0.0;
  for (std::int32_t l = 1; l <= L; ++l) {
    gi(l) = {0, 0};
    if (v.obsnumallele(l) < 2) continue;
    gi(l) = offalleles(i, l);
    si(l) = singlelogl(l, gi(l));
    total += si(l);
  }
  double top = 0.0;
  for (std::int32_t j = 1; j <= v.smplsize; ++j) {
    if (j == i || v.offploid(j) == 1) continue;
    float& cell = c.clnpairprb(clonepairindex(i, j));
    if (cell < 0.0f) cell = pairvalue(i, j, gi, si, total);
    top = std::max(top, static_cast<double>(cell));
  }
  prob = 1.0 - top;
}

}  // namespace vorpel
