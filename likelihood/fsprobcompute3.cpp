// Full-sib table at codominant loci with modelled errors for families with
// more than 8 local alleles: heaviest offspring classes first, screening of
// parental genotypes that carry neither allele of a heavy class, a compact log
// table over the genotypes left open, and the table exponentiated relative to
// its best entry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/errorkernels_internal.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel {

using namespace errorkernel;

namespace {

// Category of a genotype from its two allele marks (column after column). The
// centre entry is 4 (B/B) for a heterozygous class and 3 (other/other) for a
// homozygous one, whose marks are only 1 and 2.
std::int8_t category(std::int32_t kind, std::int32_t m1, std::int32_t m2) {
  static constexpr std::int8_t table[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
  if (m1 == 2 && m2 == 2) return static_cast<std::int8_t>(5 - kind);
  return table[m1 - 1][m2 - 1];
}

// Terms of one class: term(b, m1, m2) = w x ln P(the class | a parent of
// category b, the mate with allele marks m1, m2), for error class c.
struct Terms {
  double t[7][4][4] = {};
  void build(std::int32_t kind, std::int32_t c, double w, bool haploidmate) {
    const auto& v = variables;
    const std::int32_t nb = kind == 1 ? 6 : 3, nm = kind == 1 ? 3 : 2;
    const bool unscaled = kind == 1 && w <= 1.0000001;
    for (std::int32_t b = 1; b <= nb; ++b)
      for (std::int32_t m1 = 1; m1 <= nm; ++m1)
        for (std::int32_t m2 = 1; m2 <= (haploidmate ? 1 : nm); ++m2) {
          const double x = kind == 1 ? v.probgivengtypehet(m1, m2, b, c) : v.probgivengtypehom(m1, m2, b, c);
          t[b][m1][m2] = unscaled ? x : w * x;
        }
  }
};

}  // namespace

void fsprobcompute3(std::int32_t c, std::int32_t f, double s, std::int32_t& done) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool hd = v.haplodiploid == 1;
  done = 1;
  const std::int32_t na = lv.numallelefs(f);
  // Father side: his alleles (haplodiploid) or the genotypes of the table,
  // which the driver may have cut to those carrying the commonest alleles.
  const std::int32_t side2 = lv.fsprobdim(f), side1 = hd ? na : side2;
  const std::int32_t n = na;
  const std::int32_t base = lv.clusterfamilyloc(f);
  const std::int32_t nhet = v.numfsgenotype(1, f), nhom = v.numfsgenotype(2, f);

  // 1. Classes per kind, heaviest first; kind weights.
  std::vector<std::int32_t> order[3];
  double W[3] = {0.0, 0.0, 0.0};
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    const std::int32_t first = kind == 1 ? 1 : nhet + 1, cnt = kind == 1 ? nhet : nhom;
    if (cnt < 1) continue;
    FArray<double, 1> negw = farray_of<double, 1>(cnt);
    FArray<std::int32_t, 1> idx = farray_of<std::int32_t, 1>(cnt);
    for (std::int32_t q = 1; q <= cnt; ++q) {
      negw(q) = -lv.numfsgtypescaled(base + first + q - 1);
      W[kind] -= negw(q);
    }
    indexx(cnt, negw, idx);
    for (std::int32_t q = 1; q <= cnt; ++q) order[kind].push_back(base + first + idx(q) - 1);
  }

  // Alleles of each genotype number over the n list positions.
  const std::int32_t G = numgenotypes(n);
  std::vector<std::int8_t> gx(static_cast<std::size_t>(G) + 1), gy(static_cast<std::size_t>(G) + 1);
  for (std::int32_t x = 1; x <= n; ++x)
    for (std::int32_t y = x; y <= n; ++y) {
      gx[static_cast<std::size_t>(gtypeindex(x, y, n))] = static_cast<std::int8_t>(x);
      gy[static_cast<std::size_t>(gtypeindex(x, y, n))] = static_cast<std::int8_t>(y);
    }
  std::vector<std::int8_t> mark(static_cast<std::size_t>(n) + 1, 0);
  auto setmarks = [&](std::int32_t kind, std::int32_t a1, std::int32_t a2, bool on) {
    const std::int32_t other = kind == 1 ? 3 : 2;
    if (on) std::fill(mark.begin() + 1, mark.end(), static_cast<std::int8_t>(other));
    mark[static_cast<std::size_t>(a1)] = on ? 1 : 0;
    if (kind == 1) mark[static_cast<std::size_t>(a2)] = on ? 2 : 0;
  };
  auto cat = [&](std::int32_t kind, std::int32_t g) {
    return category(kind, mark[static_cast<std::size_t>(gx[static_cast<std::size_t>(g)])],
                    mark[static_cast<std::size_t>(gy[static_cast<std::size_t>(g)])]);
  };

  if (hd) {
    // Haploid fathers (rows, alleles) against diploid mothers (columns): one
    // accumulation pass, no screening.
    if (side1 < 1 || side2 < 1) {
      lv.loglikehoodconst += kImpossibleLogL;
      lv.fsprobdim(f) = 0;
      return;
    }
    std::vector<double> L(static_cast<std::size_t>(side1) * static_cast<std::size_t>(side2), 0.0);
    auto at = [&](std::int32_t a, std::int32_t g) {
      return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(side1) * static_cast<std::size_t>(g - 1);
    };
    Terms terms;
    for (std::int32_t kind = 1; kind <= 2; ++kind) {
      if (order[kind].empty()) continue;
      lv.loglikehoodconst += v.fsprobconst1(3 - kind, c) * W[kind];
      double prevw = 0.0;
      bool first = true;
      for (std::int32_t j : order[kind]) {
        const double w = lv.numfsgtypescaled(j);
        if (first || std::abs(w - prevw) > 1e-300) terms.build(kind, c, w, true);
        first = false;
        prevw = w;
        setmarks(kind, lv.fsgtype(1, j), lv.fsgtype(2, j), true);
        for (std::int32_t g = 1; g <= side2; ++g) {
          const std::int32_t b = cat(kind, g);
          for (std::int32_t a = 1; a <= side1; ++a) L[at(a, g)] += terms.t[b][mark[static_cast<std::size_t>(a)]][1];
        }
        setmarks(kind, lv.fsgtype(1, j), lv.fsgtype(2, j), false);
      }
    }
    double Lmax = -std::numeric_limits<double>::infinity();
    for (double x : L) Lmax = std::max(Lmax, x);
    lv.loglikehoodconst += Lmax;
    const std::int32_t loc = v.fsprobloc(f);
    std::int32_t dim = 0;
    for (std::int32_t g = 1; g <= side2; ++g)
      for (std::int32_t a = 1; a <= side1; ++a) {
        const double d = L[at(a, g)] - Lmax;
        lv.fsprob(a, loc + g) = std::exp(d);
        if (d > -30.0) dim = g;
      }
    lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
    done = 0;
    return;
  }

  // Diploid parents: genotypes 1..side1 on both sides; 0 open, 1 excluded, +2 used.
  const std::int32_t N = side1;
  std::vector<std::int8_t> st(static_cast<std::size_t>(N) + 1, 0);
  std::int32_t open = N;
  std::vector<std::int32_t> rowof(static_cast<std::size_t>(N) + 1, 0), start;
  std::vector<double> Lc, off;
  std::int32_t nrow = 0;
  Terms terms;
  std::vector<std::int32_t> carriers;

  for (std::int32_t pass = 1; pass <= 2; ++pass) {
    const bool accumulate = pass == 2;
    if (accumulate) {
      // The compact table: one row per open genotype, entries for the open
      // genotypes not before it.
      nrow = 0;
      for (std::int32_t g = 1; g <= N; ++g)
        if (st[static_cast<std::size_t>(g)] == 0) rowof[static_cast<std::size_t>(g)] = ++nrow;
      const std::int64_t size = static_cast<std::int64_t>(nrow) * (nrow + 1) / 2;
      if (size > std::numeric_limits<std::int32_t>::max()) {
        v.errmsg(1) = "Integer overflow when calculating the amount of memory to allocate";
        stoponerror(1, "FSProbCompute3");
      }
      Lc.assign(static_cast<std::size_t>(size), 0.0);
      off.assign(static_cast<std::size_t>(nrow) + 1, 0.0);
      start.assign(static_cast<std::size_t>(nrow) + 1, 0);
      for (std::int32_t q = 2; q <= nrow; ++q)
        start[static_cast<std::size_t>(q)] = start[static_cast<std::size_t>(q - 1)] + (nrow - q + 2);
    }
    double B = 0.0;
    for (std::int32_t kind = 1; kind <= 2; ++kind) {
      if (order[kind].empty()) continue;
      if (kind == 1) B = v.anymonogamy == 1 ? -25.42 : -25.42 - W[1];
      if (accumulate) lv.loglikehoodconst += v.fsprobconst1(3 - kind, c) * W[kind];
      const std::int32_t oo = kind == 1 ? 6 : 3, om = kind == 1 ? 3 : 2;
      bool active = true;
      double prevw = 0.0;
      std::int32_t ci = 0;
      for (std::int32_t j : order[kind]) {
        ++ci;
        const double w = lv.numfsgtypescaled(j);
        if (ci == 1 || std::abs(w - prevw) > 1e-300) {
          terms.build(kind, c, w, false);
          if (active) {
            if (open > 2 && terms.t[oo][1][1] < B)
              B -= 1.2 * ci;
            else
              active = false;
          }
        }
        prevw = w;
        if (!active && !accumulate) break;
        const std::int32_t a1 = lv.fsgtype(1, j), a2 = lv.fsgtype(2, j);
        setmarks(kind, a1, a2, true);
        if (active)
          for (std::int32_t g = 1; g <= N; ++g)
            if (st[static_cast<std::size_t>(g)] == 0 && cat(kind, g) == oo) {
              st[static_cast<std::size_t>(g)] = 1;
              --open;
            }
        if (accumulate) {
          // Genotypes carrying an allele of the class: only their entries
          // differ from the other/other column term, which goes to the row offset.
          carriers.clear();
          for (std::int32_t y = 1; y <= n; ++y) {
            carriers.push_back(gtypeindex(a1, y, n));
            if (kind == 1 && y != a1) carriers.push_back(gtypeindex(a2, y, n));
          }
          for (std::int32_t g1 = 1; g1 <= N; ++g1) {
            const std::int32_t r = rowof[static_cast<std::size_t>(g1)];
            if (r == 0 || st[static_cast<std::size_t>(g1)] != 0) continue;
            const std::int32_t b = cat(kind, g1);
            const double t0 = terms.t[b][om][om];
            off[static_cast<std::size_t>(r)] += t0;
            for (std::int32_t g2 : carriers) {
              if (g2 < g1 || g2 > N) continue;
              const std::int32_t r2 = rowof[static_cast<std::size_t>(g2)];
              if (r2 == 0) continue;
              const std::int32_t m1 = mark[static_cast<std::size_t>(gx[static_cast<std::size_t>(g2)])];
              const std::int32_t m2 = mark[static_cast<std::size_t>(gy[static_cast<std::size_t>(g2)])];
              Lc[static_cast<std::size_t>(start[static_cast<std::size_t>(r)] + (r2 - r))] += terms.t[b][m1][m2] - t0;
            }
          }
        }
        setmarks(kind, a1, a2, false);
      }
    }
  }

  // 7. Output relative to the best entry over the genotypes still open.
  auto entry = [&](std::int32_t g1, std::int32_t g2) {
    const std::int32_t r = rowof[static_cast<std::size_t>(g1)], r2 = rowof[static_cast<std::size_t>(g2)];
    return Lc[static_cast<std::size_t>(start[static_cast<std::size_t>(r)] + (r2 - r))] +
           off[static_cast<std::size_t>(r)];
  };
  auto isopen = [&](std::int32_t g) {
    return rowof[static_cast<std::size_t>(g)] != 0 && (st[static_cast<std::size_t>(g)] & 1) == 0;
  };
  double Lmax = -std::numeric_limits<double>::infinity();
  for (std::int32_t g1 = 1; g1 <= N; ++g1)
    if (isopen(g1))
      for (std::int32_t g2 = g1; g2 <= N; ++g2)
        if (isopen(g2)) Lmax = std::max(Lmax, entry(g1, g2));
  if (!(Lmax > kImpossibleLogL)) {
    // Every genotype screened out: the family cannot be scored.
    lv.loglikehoodconst += kImpossibleLogL;
    lv.fsprobdim(f) = 0;
    return;
  }
  std::int32_t dim = 0;
  for (std::int32_t g1 = 1; g1 <= N; ++g1)
    if (isopen(g1))
      for (std::int32_t g2 = g1; g2 <= N; ++g2)
        if (isopen(g2) && entry(g1, g2) - Lmax > -30.0) dim = std::max(dim, g2);
  lv.loglikehoodconst += Lmax;
  const std::int32_t loc = v.fsprobloc(f);
  for (std::int32_t j = 1; j <= dim; ++j)
    for (std::int32_t i = 1; i <= dim; ++i) lv.fsprob(i, loc + j) = 0.0;
  const double cut = -15.0 - std::sqrt((W[1] + W[2]) * s);
  for (std::int32_t g1 = 1; g1 <= dim; ++g1) {
    if (!isopen(g1)) continue;
    for (std::int32_t g2 = g1; g2 <= dim; ++g2) {
      if (!isopen(g2)) continue;
      const double d = entry(g1, g2) - Lmax;
      if (d <= cut) continue;
      const double x = std::exp(d);
      lv.fsprob(g1, loc + g2) = x;
      lv.fsprob(g2, loc + g1) = x;
      st[static_cast<std::size_t>(g1)] |= 2;
      st[static_cast<std::size_t>(g2)] |= 2;
    }
  }
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);

  // 9. Possible-genotype record of large, sparse tables.
  clearpossible(f);
  std::vector<std::int32_t> used;
  for (std::int32_t g = 1; g <= dim; ++g)
    if ((st[static_cast<std::size_t>(g)] & 2) != 0) used.push_back(g);
  if (dim > 10 && 2 * static_cast<std::int32_t>(used.size()) < dim) recordpossible(f, used);
  done = 0;
}

}  // namespace vorpel
