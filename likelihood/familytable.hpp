// Small helpers shared by the full-sib kernels and the peeling: where a
// family's table lives, the genotype-class map of a parent, and the folding of
// a summed-out parent's weights into its mate.
#pragma once

#include <cstdint>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::fstable {

// Sex of joint parent p (1 father, 2 mother).
inline std::int32_t sexof(std::int32_t p) {
  return p <= variables.nparent(1) ? 1 : 2;
}

// Table class of genotype g of family f's parent on side s.
inline std::int32_t classof(std::int32_t f, std::int32_t s, std::int32_t g) {
  const auto& lv = likelihoodvar;
  return lv.idxtgt(lv.idxloc(2 * f + s - 3) + g);
}

// Whether class c (1..16) is set in a 16-bit class mask.
inline bool inmask(std::int16_t mask, std::int32_t c) {
  return c >= 1 && c <= 16 && ((static_cast<std::uint16_t>(mask) >> (16 - c)) & 1U) != 0;
}

// Mask bit of class c (none beyond class 16).
inline std::uint16_t maskbit(std::int32_t c) {
  return c >= 1 && c <= 16 ? static_cast<std::uint16_t>(1U << (16 - c)) : 0;
}

// Entry (father class c1, mother class c2) of family f's current table: the
// constant table of its shortcut code, its cached view, or its block of fsprob.
inline double entry(std::int32_t f, std::int32_t c1, std::int32_t c2) {
  const auto& lv = likelihoodvar;
  const std::int32_t code = lv.fsprobidx(f);
  if (code > 0) return variables.fsprobdomnoerr(code)(c1, c2);
  if (lv.fsprobptr(f).associated()) return lv.fsprobptr(f)(c1, c2);
  return lv.fsprob(c1, variables.fsprobloc(f) + c2);
}

// Where family f's current table lives, for a run of reads while it stays as
// it is: entry(f, c1, c2) is data[c1 + c2 * s2 + off].
struct Block {
  const double* data = nullptr;
  std::int64_t s2 = 0, off = 0;

  explicit Block(std::int32_t f) {
    const auto& lv = likelihoodvar;
    const std::int32_t code = lv.fsprobidx(f);
    if (code > 0) {
      const auto& t = variables.fsprobdomnoerr(code);
      data = t.data();
      s2 = t.size(1);
      off = -t.lbound(1) - t.lbound(2) * s2;
    } else if (lv.fsprobptr(f).associated()) {
      const auto& t = lv.fsprobptr(f);
      data = t.data();
      s2 = t.ubound(1) - t.lbound(1) + 1;
      off = -t.lbound(1) - t.lbound(2) * s2;
    } else {
      const auto& t = lv.fsprob;
      data = t.data();
      s2 = t.size(1);
      off = -t.lbound(1) + (variables.fsprobloc(f) - t.lbound(2)) * s2;
    }
  }
  double operator()(std::int32_t c1, std::int32_t c2) const {
    return data[static_cast<std::int64_t>(c1) + static_cast<std::int64_t>(c2) * s2 + off];
  }
};

// Divides parent p's first n weights by their sum s when kTinyProb < s < below,
// taking ln s into loglikehoodconst.
inline void rescale(std::int32_t p, std::int32_t n, double below) {
  auto& lv = likelihoodvar;
  const std::int32_t base = lv.hsprobloc(p);
  double s = 0.0;
  for (std::int32_t g = 1; g <= n; ++g) s += lv.crrtgenotypefre(base + g);
  if (s > kTinyProb && s < below) {
    lv.loglikehoodconst += std::log(s);
    for (std::int32_t g = 1; g <= n; ++g) lv.crrtgenotypefre(base + g) /= s;
  }
}

// Monoecious data: joint index of the other sex role of joint parent p when
// that role still has mates at this locus, else 0.
inline std::int32_t otherrole(std::int32_t p) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  if (v.numsex != 1 || !v.parentjdx.allocated()) return 0;
  const std::int32_t s = sexof(p);
  const std::int32_t j = v.parentjdx(p - lv.npstartloc1(s), s);
  if (j < 1) return 0;
  const std::int32_t q = lv.npstartloc1(3 - s) + j;
  return lv.hsib(q) > 0 ? q : 0;
}

// Copies parent p's first n weights over the first n of parent q and makes n
// q's genotype count; q's weights beyond n are cleared (p has none there), so
// that a sum over q's whole block sees only what p holds.
inline void copyweights(std::int32_t p, std::int32_t q, std::int32_t n) {
  auto& lv = likelihoodvar;
  for (std::int32_t g = 1; g <= n; ++g)
    lv.crrtgenotypefre(lv.hsprobloc(q) + g) = lv.crrtgenotypefre(lv.hsprobloc(p) + g);
  for (std::int32_t g = lv.hsprobloc(q) + n + 1; g <= lv.hsprobloc(q + 1); ++g) lv.crrtgenotypefre(g) = 0.0;
  lv.hsprobdim(q) = static_cast<std::int16_t>(n);
}

}  // namespace vorpel::fstable
