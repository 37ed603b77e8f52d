// Full-sib family table at an error-free codominant two-allele locus: classes
// 1/1, 1/2, 2/2 (haploid fathers: allele 1, 2), a fixed table per offspring
// pattern whose only run-time entries are powers of 1/2 of scaled counts.
#include <cassert>
#include <cmath>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel {

namespace {

// ln 2, the constant of one heterozygous offspring (full precision: a
// shortened value would bias every locus by about 6e-10 per heterozygote).
constexpr double kHetLog = 0.6931471805599453;

}  // namespace

void fsprobcomputesnp(std::int32_t f, std::int32_t c1, std::int32_t c2, std::int32_t k, std::int32_t& flag) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool hd = v.haplodiploid == 1;

  // The family's genotypes: heterozygote first, then 1/1, then 2/2.
  std::int32_t nhet = 0, n11 = 0, n22 = 0;
  double shet = 0.0, s11 = 0.0, s22 = 0.0;
  const std::int32_t loc = lv.clusterfamilyloc(f);
  for (std::int32_t j = 1; j <= c1 + c2; ++j) {
    const std::int32_t a = lv.fsgtype(1, loc + j), b = lv.fsgtype(2, loc + j);
    if (a != b) {
      nhet = lv.numfsgtype(loc + j);
      shet = lv.numfsgtypescaled(loc + j);
    } else if (a == 1) {
      n11 = lv.numfsgtype(loc + j);
      s11 = lv.numfsgtypescaled(loc + j);
    } else {
      n22 = lv.numfsgtype(loc + j);
      s22 = lv.numfsgtypescaled(loc + j);
    }
  }

  // Log constant.
  if (n11 > 0 && n22 > 0)
    lv.loglikehoodconst -= kHetLog * shet + v.logk(4) * (s11 + s22);
  else if (nhet > 0 && (n11 > 0 || n22 > 0))
    lv.loglikehoodconst -= kHetLog * (shet + s11 + s22);

  // The fixed table T(father class, mother class), its dimension and masks.
  double T[4][4] = {};
  std::int32_t dim = 3;
  std::uint16_t rowmask = 0, colmask = 0;
  auto h = [&](std::int32_t n) { return lv.power2(n); };
  if (!hd) {
    if (n11 > 0 && n22 > 0) {
      T[2][2] = 1.0;
      dim = 2;
      rowmask = fstable::maskbit(2);
    } else if (n11 > 0 && nhet == 0) {
      const double x = h(n11);
      T[1][1] = 1.0, T[1][2] = T[2][1] = x, T[2][2] = x * x;
      dim = 2;
      rowmask = fstable::maskbit(1) | fstable::maskbit(2);
    } else if (n22 > 0 && nhet == 0) {
      const double x = h(n22);
      T[2][2] = x * x, T[2][3] = T[3][2] = x, T[3][3] = 1.0;
      rowmask = fstable::maskbit(2) | fstable::maskbit(3);
    } else if (n11 > 0) {
      T[1][2] = T[2][1] = 1.0, T[2][2] = h(n11);
      dim = 2;
      rowmask = fstable::maskbit(1) | fstable::maskbit(2);
    } else if (n22 > 0) {
      T[2][2] = h(n22), T[2][3] = T[3][2] = 1.0;
      rowmask = fstable::maskbit(2) | fstable::maskbit(3);
    } else {
      const double x = h(nhet);
      T[1][2] = T[2][1] = T[2][2] = T[2][3] = T[3][2] = x;
      T[1][3] = T[3][1] = 1.0;
      rowmask = fstable::maskbit(1) | fstable::maskbit(2) | fstable::maskbit(3);
    }
    colmask = rowmask;
  } else {
    if (n11 > 0 && n22 > 0) {
      // A haploid father cannot give daughters 1/1 and 2/2: nothing is possible.
      dim = 2;
    } else if (nhet > 0 && (n11 > 0 || n22 > 0)) {
      const std::int32_t a = n11 > 0 ? 1 : 2;
      T[a][2] = 1.0;
      dim = 2;
      rowmask = fstable::maskbit(a);
      colmask = fstable::maskbit(2);
    } else if (nhet > 0) {
      const double x = h(nhet);
      T[1][2] = T[2][2] = x, T[1][3] = T[2][1] = 1.0;
      rowmask = fstable::maskbit(1) | fstable::maskbit(2);
      colmask = rowmask | fstable::maskbit(3);
    } else if (n11 > 0) {
      T[1][1] = 1.0, T[1][2] = h(n11);
      dim = 2;
      rowmask = fstable::maskbit(1);
      colmask = fstable::maskbit(1) | fstable::maskbit(2);
    } else {
      T[2][2] = h(n22), T[2][3] = 1.0;
      rowmask = fstable::maskbit(2);
      colmask = fstable::maskbit(2) | fstable::maskbit(3);
    }
  }

  // Mode: monoecious data always write; otherwise absorb at a plan step when
  // the driver allows any absorption there, or when one of the family's
  // parents has a single mate (memoised per position of the order).
  bool absorb = false;
  if (v.numsex != 1) {
    if (!lv.flagsnp.allocated()) {
      lv.flagsnp.allocate(std::max<std::int32_t>(lv.mabsorb(2), 1));
      lv.flagsnp.fill(-1);
    }
    if (lv.flagsnp(k) == -1) {
      const std::int32_t fa = lv.clusterfamily(1, f), mo = lv.clusterfamily(2, f);
      lv.flagsnp(k) = (lv.hsib2(fa) == 1 || lv.hsib2(lv.npstartloc1(2) + mo) == 1) ? 1 : 0;
    }
    absorb = (k <= lv.mabsorb(1) && flag == 0) || lv.flagsnp(k) == 1;
    // A family with a single-mate parent always lies within the plan's steps.
    assert(!absorb || k <= lv.mabsorb(1));
    if (k > lv.mabsorb(1)) absorb = false;
  }

  if (absorb) {
    const std::int32_t A = lv.iabsorb(1, k), B = lv.iabsorb(2, k);
    const std::int32_t sa = fstable::sexof(A);
    const std::int32_t na = hd && sa == 1 ? 2 : 3, nb = hd && sa == 2 ? 2 : 3;
    lv.fsprobdim(f) = 0;
    double V[4] = {};
    for (std::int32_t cb = 1; cb <= nb; ++cb)
      for (std::int32_t ca = 1; ca <= na && ca <= lv.hsprobdim(A); ++ca)
        V[cb] += lv.crrtgenotypefre(lv.hsprobloc(A) + ca) * (sa == 1 ? T[ca][cb] : T[cb][ca]);
    const std::int32_t base = lv.hsprobloc(B);
    for (std::int32_t cb = 1; cb <= nb && cb <= lv.hsprobdim(B); ++cb) lv.crrtgenotypefre(base + cb) *= V[cb];
    if (lv.crrtgenotypefre(base + 1) < 1e-50) fstable::rescale(B, lv.hsprobloc(B + 1) - base, 1e-50);
    return;
  }

  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
  if (lv.equirowcol.allocated()) {
    lv.equirowcol(f, 1) = static_cast<std::int16_t>(rowmask);
    if (hd) lv.equirowcol(f, 2) = static_cast<std::int16_t>(colmask);
  }
  const std::int32_t col0 = v.fsprobloc(f);
  const std::int32_t rows = hd ? 2 : dim;
  for (std::int32_t cm = 1; cm <= dim; ++cm)
    for (std::int32_t cf = 1; cf <= rows; ++cf) lv.fsprob(cf, col0 + cm) = T[cf][cm];
}

}  // namespace vorpel
