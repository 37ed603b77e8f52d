// The family-kernel loop of loci with modelled errors, the peeling product
// that reads the error kernels' tables, and the helpers the kernels share.
#include "likelihood/errorkernels.hpp"

#include <cassert>
#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/errorkernels_internal.hpp"

namespace vorpel {

namespace errorkernel {

std::int32_t familyparent(std::int32_t f, std::int32_t side) {
  const auto& lv = likelihoodvar;
  return side == 1 ? lv.clusterfamily(1, f) : lv.npstartloc1(2) + lv.clusterfamily(2, f);
}

std::int32_t parentside(std::int32_t p) {
  return p <= variables.nparent(1) ? 1 : 2;
}

std::int32_t slotclass(std::int32_t f, std::int32_t side, std::int32_t i) {
  const auto& lv = likelihoodvar;
  return lv.idxtgt(lv.idxloc(2 * f + side - 3) + i);
}

void classsum(std::int32_t f, std::int32_t p, std::int32_t side, std::int32_t nclass, std::vector<double>& w) {
  const auto& lv = likelihoodvar;
  w.assign(static_cast<std::size_t>(nclass) + 1, 0.0);
  const std::int32_t at = lv.hsprobloc(p);
  for (std::int32_t i = 1; i <= lv.hsprobdim(p); ++i) {
    const std::int32_t cl = slotclass(f, side, i);
    if (cl >= 1 && cl <= nclass) w[static_cast<std::size_t>(cl)] += lv.crrtgenotypefre(at + i);
  }
}

void recordpossible(std::int32_t f, const std::vector<std::int32_t>& used) {
  auto& lv = likelihoodvar;
  const auto u = static_cast<std::int32_t>(used.size());
  lv.fsgtypeidx(0, f) = static_cast<std::int16_t>(u);
  if (u <= 9) {
    for (std::int32_t q = 1; q <= u; ++q)
      lv.fsgtypeidx(q, f) = static_cast<std::int16_t>(used[static_cast<std::size_t>(q - 1)]);
    return;
  }
  lv.fsgtypeidx(1, f) = static_cast<std::int16_t>(used.front());
  lv.fsgtypeidx(2, f) = static_cast<std::int16_t>(used.back());
  for (std::int64_t w = lv.fsgtypejdx.lbound(1); w <= lv.fsgtypejdx.ubound(1); ++w) lv.fsgtypejdx(w, f) = 0;
  for (std::int32_t g : used) {
    auto& word = lv.fsgtypejdx((g - 1) / 32 + 1, f);
    word = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) | (1u << ((g - 1) % 32)));
  }
}

void clearpossible(std::int32_t f) {
  auto& lv = likelihoodvar;
  if (lv.fsgtypeidx.allocated()) lv.fsgtypeidx(0, f) = 0;
}

void copyotherrole(std::int32_t b) {
  auto& lv = likelihoodvar;
  const std::int32_t sb = parentside(b);
  const std::int32_t j = variables.parentjdx(b - lv.npstartloc1(sb), sb);
  if (j <= 0) return;
  const std::int32_t o = lv.npstartloc1(3 - sb) + j;
  if (lv.hsib(o) <= 0) return;
  assert(lv.hsprobloc(o + 1) - lv.hsprobloc(o) >= lv.hsprobdim(b));
  for (std::int32_t i = 1; i <= lv.hsprobdim(b); ++i)
    lv.crrtgenotypefre(lv.hsprobloc(o) + i) = lv.crrtgenotypefre(lv.hsprobloc(b) + i);
  lv.hsprobdim(o) = lv.hsprobdim(b);
}

}  // namespace errorkernel

using namespace errorkernel;

FView2<double> familytable(std::int32_t f) {
  auto& lv = likelihoodvar;
  if (lv.fsprobptr(f).associated()) return lv.fsprobptr(f);
  const std::int32_t loc = variables.fsprobloc(f);
  return FView2<double>{&lv.fsprob(1, loc + 1), 1, lv.fsprob.size(1), 1, lv.fsprob.size(2) - loc};
}

void peelerrorproduct(std::int32_t f, std::int32_t ap, std::int32_t mp, std::int32_t rm, std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const bool hd = v.haplodiploid == 1;
  const std::int32_t sa = parentside(ap), sm = 3 - sa;
  const std::int32_t atA = lv.hsprobloc(ap), atM = lv.hsprobloc(mp), nA = lv.hsprobdim(ap);
  const FView2<double> T = familytable(f);
  // The table with the absorbed parent's class first.
  auto tab = [&](std::int32_t ca, std::int32_t cm) { return sa == 1 ? T(ca, cm) : T(cm, ca); };

  if (nallele == 2) {
    if (T(2, 1) < 0.0) {
      // A family without typed offspring: every genotype of M gets the sum of A's weights.
      const std::int32_t nsum = hd && sa == 1 ? 2 : 3;
      double s = 0.0;
      for (std::int32_t g = 1; g <= nsum; ++g) s += lv.crrtgenotypefre(atA + g);
      if (hd ? s >= 0.9999999999999999 : (s >= 0.9999999999999999 && s <= 1.0)) return;
      for (std::int32_t h = 1; h <= rm; ++h)
        if (!hd || lv.crrtgenotypefre(atM + h) > 0.0) lv.crrtgenotypefre(atM + h) *= s;
      return;
    }
    for (std::int32_t h = 1; h <= rm; ++h) {
      double& wm = lv.crrtgenotypefre(atM + h);
      if (hd && wm <= 0.0) continue;
      double z = 0.0;
      for (std::int32_t g = 1; g <= nA; ++g) z += lv.crrtgenotypefre(atA + g) * tab(g, h);
      wm *= z;
    }
    return;
  }

  // More than two alleles: A's weights by class, then z per class of M.
  const std::int32_t na = lv.numallelefs(f), dim = lv.fsprobdim(f);
  const std::int32_t nrow = hd && sa == 1 ? na : dim, ncol = hd && sm == 1 ? na : dim;
  std::vector<double> x;
  if (nA == numgenotypes(na) && lv.hsib2(ap) == 1 && !(hd && sa == 1)) {
    x.assign(static_cast<std::size_t>(nrow) + 1, 0.0);
    for (std::int32_t g = 1; g <= std::min(nA, nrow); ++g) x[static_cast<std::size_t>(g)] = lv.crrtgenotypefre(atA + g);
  } else {
    classsum(f, ap, sa, nrow, x);
  }
  std::vector<double> z(static_cast<std::size_t>(ncol) + 1, 0.0);
  const std::int32_t n = !hd && lv.fsgtypeidx.allocated() ? lv.fsgtypeidx(0, f) : 0;
  auto column = [&](std::int32_t cm, std::int32_t lo, std::int32_t hi) {
    double s = 0.0;
    for (std::int32_t r = lo; r <= hi; ++r) s += tab(r, cm) * x[static_cast<std::size_t>(r)];
    z[static_cast<std::size_t>(cm)] = s;
  };
  if (n == 0) {
    for (std::int32_t cm = 1; cm <= ncol; ++cm) column(cm, 1, nrow);
  } else if (n < 10) {
    for (std::int32_t q = 1; q <= n; ++q) {
      const std::int32_t cm = lv.fsgtypeidx(q, f);
      double s = 0.0;
      for (std::int32_t p = 1; p <= n; ++p) {
        const std::int32_t r = lv.fsgtypeidx(p, f);
        s += tab(r, cm) * x[static_cast<std::size_t>(r)];
      }
      z[static_cast<std::size_t>(cm)] = s;
    }
  } else {
    const std::int32_t lo = lv.fsgtypeidx(1, f), hi = lv.fsgtypeidx(2, f);
    std::int32_t seen = 0;
    for (std::int64_t w = lv.fsgtypejdx.lbound(1); w <= lv.fsgtypejdx.ubound(1) && seen < n; ++w) {
      const auto word = static_cast<std::uint32_t>(lv.fsgtypejdx(w, f));
      for (std::int32_t b = 0; b < 32 && seen < n; ++b)
        if (((word >> b) & 1u) != 0u) {
          const auto cm = static_cast<std::int32_t>(32 * (w - 1) + b + 1);
          if (cm <= ncol) column(cm, lo, hi);
          ++seen;
        }
    }
  }
  for (std::int32_t h = 1; h <= rm; ++h) {
    const std::int32_t cl = slotclass(f, sm, h);
    lv.crrtgenotypefre(atM + h) *= cl >= 1 && cl <= ncol ? z[static_cast<std::size_t>(cl)] : 0.0;
  }
}

}  // namespace vorpel
