// Sibship counts of a configuration for the progress records: full-sib
// families, full-sib pairs and half-sib pairs, with haploid offspring counted
// apart (they share no father's genes).
#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "config/checks.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Ordered pairs of a group of k: k (k - 1).
std::int64_t ordered(std::int64_t k) {
  return k * (k - 1);
}

bool haploid(std::int32_t i) {
  const auto& v = variables;
  return v.smplsizedh(1) > 0 && v.offploid(i) == 1;
}

// Every cluster is one full-sib family: the pairs of the same ploidy in each.
std::int32_t monogamouspairs(const FView2<std::int32_t>& loc, const FArray<std::int32_t, 1>& counts,
                             std::int32_t which) {
  const auto& v = variables;
  std::int64_t total = 0;
  if (which == 1) {
    for (std::int32_t k = 1; k <= counts(3); ++k) {
      const auto& members = v.indivcluster(k);
      const std::int64_t w = members.size(1);
      std::int64_t d = 0;
      for (std::int64_t j = 1; j <= w; ++j) d += haploid(members(j)) ? 0 : 1;
      total += ordered(w - d) + ordered(d);
    }
    return static_cast<std::int32_t>(total / 2);
  }
  auto dip = farray_of<std::int64_t, 1>(Bounds(0, counts(3))), hap = farray_of<std::int64_t, 1>(Bounds(0, counts(3)));
  for (std::int32_t i = 1; i <= v.smplsize; ++i) ++(haploid(i) ? hap : dip)(loc(i, 3));
  std::int64_t sd = 0, sh = 0;
  for (std::int32_t c = 1; c <= counts(3); ++c) {
    sd += ordered(dip(c));
    sh += ordered(hap(c));
  }
  return static_cast<std::int32_t>(sd / 2 + sh / 2);
}

}  // namespace

void findnumfsibship(const ConfigView& c, std::int32_t& nfs, std::array<std::int32_t, 2>& pairs,
                     const FArray<std::int32_t, 1>& counts, std::int32_t which) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const auto& prt = c.indivloc;
  const std::int32_t n = v.smplsize;

  if (v.allmonogamy == 1) {
    nfs = counts(3);
    pairs[0] = 0;
    pairs[1] = monogamouspairs(prt, counts, which);
    return;
  }

  // 1. Full-sib families: D and H, the ordered pairs of the diploid and of the
  // haploid members of each family.
  std::int64_t D = 0, H = 0;
  nfs = 0;
  auto addfamily = [&](std::int64_t d, std::int64_t h) {
    D += ordered(d);
    H += ordered(h);
  };
  if (which == 1 && v.numsex == 2) {
    // The families of each cluster are its members' local full-sib ids.
    for (std::int32_t k = 1; k <= counts(3); ++k) {
      const auto& members = v.indivcluster(k);
      std::int32_t nfam = 0;
      for (std::int64_t j = 1; j <= members.size(1); ++j) nfam = std::max(nfam, a.indivclusterid(members(j), 3));
      auto dip = farray_of<std::int64_t, 1>(Bounds(0, nfam)), hap = farray_of<std::int64_t, 1>(Bounds(0, nfam));
      for (std::int64_t j = 1; j <= members.size(1); ++j) {
        const std::int32_t x = members(j);
        ++(haploid(x) ? hap : dip)(a.indivclusterid(x, 3));
      }
      for (std::int32_t f = 1; f <= nfam; ++f) addfamily(dip(f), hap(f));
      nfs += nfam;
    }
  } else {
    // The families are the runs of equal parent pairs (the smaller number
    // first in a one-sex species), each pair one exact key.
    std::int64_t top = 1;
    for (std::int32_t i = 1; i <= n; ++i) top = std::max<std::int64_t>({top, prt(i, 1), prt(i, 2)});
    auto key = farray_of<std::int64_t, 1>(n);
    for (std::int32_t i = 1; i <= n; ++i) {
      std::int64_t f = prt(i, 1), m = prt(i, 2);
      if (v.numsex == 1 && f > m) std::swap(f, m);
      key(i) = f * (top + 1) + m;
    }
    auto order = farray_of<std::int32_t, 1>(n);
    std::iota(order.data(), order.data() + order.size(), 1);
    std::stable_sort(order.data(), order.data() + order.size(),
                     [&](std::int32_t x, std::int32_t y) { return key(x) < key(y); });
    std::int64_t d = 0, h = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t i = order(k);
      if (k > 1 && key(i) != key(order(k - 1))) {
        addfamily(d, h);
        d = h = 0;
      }
      if (k == 1 || key(i) != key(order(k - 1))) ++nfs;
      ++(haploid(i) ? h : d);
    }
    if (n > 0) addfamily(d, h);
  }
  const std::int64_t F = D + H;

  // 2. Half-sib pairs from the offspring counts of the parents.
  std::int64_t top = 1;
  for (std::int32_t i = 1; i <= n; ++i) top = std::max<std::int64_t>({top, prt(i, 1), prt(i, 2)});
  std::int64_t half = 0;
  if (v.numsex == 2) {
    auto k1 = farray_of<std::int64_t, 1>(Bounds(0, top)), k2 = farray_of<std::int64_t, 1>(Bounds(0, top));
    for (std::int32_t i = 1; i <= n; ++i) {
      if (!haploid(i)) ++k1(prt(i, 1));
      ++k2(prt(i, 2));
    }
    std::int64_t P1 = 0, P2 = 0;
    for (std::int64_t p = 1; p <= top; ++p) {
      P1 += ordered(k1(p));
      P2 += ordered(k2(p));
    }
    half = (H - 2 * F + P1 + P2) / 2;
  } else if (!selfingmodel()) {
    auto k = farray_of<std::int64_t, 1>(Bounds(0, top));
    for (std::int32_t i = 1; i <= n; ++i) {
      ++k(prt(i, 1));
      ++k(prt(i, 2));
    }
    std::int64_t P = 0;
    for (std::int64_t p = 1; p <= top; ++p) P += ordered(k(p));
    half = H - F + P / 2;
  } else {
    // Selfed offspring apart (s per parent), outcrossed under both parents (k).
    auto k = farray_of<std::int64_t, 1>(Bounds(0, top)), s = farray_of<std::int64_t, 1>(Bounds(0, top));
    for (std::int32_t i = 1; i <= n; ++i) {
      if (prt(i, 1) == prt(i, 2)) {
        ++s(prt(i, 1));
      } else {
        ++k(prt(i, 1));
        ++k(prt(i, 2));
      }
    }
    std::int64_t P = 0, sk = 0, ss = 0;
    for (std::int64_t p = 1; p <= top; ++p) {
      P += ordered(k(p));
      sk += s(p) * k(p);
      ss += ordered(s(p));
    }
    half = P / 2 + sk + ss - F;
  }
  pairs[0] = static_cast<std::int32_t>(half);
  pairs[1] = static_cast<std::int32_t>(F / 2);
}

}  // namespace vorpel
