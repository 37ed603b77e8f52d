// Full-sib family table at an error-free codominant locus with more than two
// alleles.
//
// The table over (father class, mother class) is the product over the
// family's distinct offspring genotypes of P(genotype | classes) raised to the
// genotype's scaled count, divided by its largest entry (whose log goes into
// loglikehoodconst). Every Mendelian probability here is 1, 1/2 or 1/4, so an
// entry is 2^-E with E = sum of scaled counts times 0, 1 or 2, and the table
// is built from these exponents: only powers of 1/2 are evaluated.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

constexpr double kLn2 = 0.6931471805599453;

// Scratch of the kernel (the engine is not re-entrant). The arrays only grow,
// so a call does not allocate; the loops read them through plain pointers.
struct Fs1Work {
  std::int32_t rows = 0, cols = 0;  // father classes, mother classes
  FArray<double, 1> t;              // table, column-major rows x cols
  FArray<double, 1> w, vv;          // class sums of the summed-out parent, products per mate class (0..)
  FArray<std::int32_t, 1> cu, cv;   // alleles of each diploid class (0..)
  double& at(std::int32_t c1, std::int32_t c2) { return t.data()[(c1 - 1) + (c2 - 1) * rows]; }
};

Fs1Work work;

// Number of the four (diploid) or two (haploid father) gamete combinations of
// parents (u1, v1) and (u2, v2) that give offspring {x, y}; v1 = 0 for a
// haploid father.
inline std::int32_t combinations(std::int32_t u1, std::int32_t v1, std::int32_t u2, std::int32_t v2, std::int32_t x,
                                 std::int32_t y) {
  if (v1 == 0) {
    auto same = [&](std::int32_t m) { return (u1 == x && m == y) || (u1 == y && m == x); };
    return static_cast<std::int32_t>(same(u2)) + static_cast<std::int32_t>(same(v2));
  }
  const std::int32_t x1 = (u1 == x) + (v1 == x), y1 = (u1 == y) + (v1 == y);
  const std::int32_t x2 = (u2 == x) + (v2 == x), y2 = (u2 == y) + (v2 == y);
  return x == y ? x1 * x2 : x1 * y2 + y1 * x2;
}

// Halvings of a probability of cnt combinations out of all (4 diploid, 2 haploid).
inline double halvings(std::int32_t cnt, bool haploid) {
  if (haploid) return cnt == 2 ? 0.0 : 1.0;
  return cnt == 4 ? 0.0 : (cnt == 2 ? 1.0 : 2.0);
}

}  // namespace

void fsprobcompute1(std::int32_t f, std::int32_t n, std::int32_t r, double& value, std::int32_t k, std::int32_t& flag,
                    std::int32_t& valueq) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  value = 0.0;
  valueq = 0;
  if (r < 1 || n < 1) return;  // nothing observed: the driver handles such families
  const bool hd = v.haplodiploid == 1;
  const std::int32_t nc = numgenotypes(n);
  auto& wk = work;
  wk.rows = hd ? n : nc;
  wk.cols = nc;
  engine::sizecover(wk.t, 1, wk.rows * wk.cols);
  std::fill_n(wk.t.data(), wk.rows * wk.cols, -1.0);
  engine::sizecover(wk.cu, 0, nc);
  engine::sizecover(wk.cv, 0, nc);
  std::int32_t* const cu = wk.cu.data();
  std::int32_t* const cv = wk.cv.data();
  for (std::int32_t a = 1, c = 0; a <= n; ++a)
    for (std::int32_t b = a; b <= n; ++b) {
      ++c;
      cu[c] = a;
      cv[c] = b;
    }

  // Offspring genotypes in local numbers, with their scaled counts.
  std::int32_t gx[16], gy[16];
  double gs[16];
  double S = 0.0;
  bool unknown = r > 16;
  const std::int32_t loc = lv.clusterfamilyloc(f);
  for (std::int32_t j = 1; j <= r && !unknown; ++j) {
    std::int32_t x = lv.fsgtype(1, loc + j);
    std::int32_t y = lv.fsgtype(2, loc + j);
    if (x > y) std::swap(x, y);
    unknown = x < 1;
    gx[j - 1] = x;
    gy[j - 1] = y;
    gs[j - 1] = lv.numfsgtypescaled(loc + j);
    S += gs[j - 1];
  }
  assert(!unknown && "offspring allele missing from the family's allele list");

  // Exponents of every class pair (t holds E, -1 = impossible) and the smallest.
  double emin = -1.0;
  for (std::int32_t c1 = 1; c1 <= wk.rows && !unknown; ++c1) {
    const std::int32_t u1 = hd ? c1 : cu[c1];
    const std::int32_t v1 = hd ? 0 : cv[c1];
    for (std::int32_t c2 = hd ? 1 : c1; c2 <= nc; ++c2) {
      double e = 0.0;
      for (std::int32_t j = 0; j < r; ++j) {
        const std::int32_t cnt = combinations(u1, v1, cu[c2], cv[c2], gx[j], gy[j]);
        if (cnt == 0) {
          e = -1.0;
          break;
        }
        e += gs[j] * halvings(cnt, hd);
      }
      wk.at(c1, c2) = e;
      if (!hd) wk.at(c2, c1) = e;
      if (e >= 0.0 && (emin < 0.0 || e < emin)) emin = e;
    }
  }
  if (emin < 0.0) {
    // No pair of parent genotypes can produce these offspring.
    value = kImpossibleLogL;
    valueq = 1;
    lv.fsprobdim(f) = 0;
    return;
  }

  // Table relative to its largest entry; the last possible class and the masks.
  std::int32_t dim = 0;
  std::uint16_t rowmask = 0, colmask = 0;
  for (std::int32_t c2 = 1; c2 <= nc; ++c2)
    for (std::int32_t c1 = 1; c1 <= wk.rows; ++c1) {
      double& x = wk.at(c1, c2);
      if (x < 0.0) {
        x = 0.0;
        continue;
      }
      x = x == emin ? 1.0 : std::exp2(emin - x);
      dim = std::max(dim, c2);
      rowmask |= fstable::maskbit(c1);
      colmask |= fstable::maskbit(c2);
    }
  if (!hd) dim = std::max(dim, 0);
  lv.loglikehoodconst -= emin * kLn2;
  const std::int32_t rows = hd ? n : dim;

  // Scalar mode: one full-sib family is the whole locus.
  if (lv.purefsshortcut == 1 || (hd && lv.maxnumparent == 1)) {
    double sum = 0.0;
    if (!hd) {
      for (std::int32_t c2 = 1; c2 <= dim; ++c2) {
        double z = 0.0;
        for (std::int32_t c1 = 1; c1 <= dim; ++c1) z += lv.crrtgenotypefre(c1) * wk.at(c1, c2);
        sum += lv.crrtgenotypefre(c2) * z;
      }
    } else {
      const std::int32_t A = lv.iabsorb(1, k), B = lv.iabsorb(2, k);
      const std::int32_t sa = fstable::sexof(A), sb = 3 - sa;
      engine::sizefill(wk.w, nc, 0.0);
      double* const w = wk.w.data();
      for (std::int32_t g = 1; g <= lv.hsprobdim(A); ++g) {
        const std::int32_t c = fstable::classof(f, sa, g);
        if (c >= 1 && c <= (sa == 1 ? rows : dim)) w[c] += lv.crrtgenotypefre(lv.hsprobloc(A) + g);
      }
      for (std::int32_t g = 1; g <= lv.hsprobdim(B); ++g) {
        const std::int32_t c = fstable::classof(f, sb, g);
        if (c < 1 || c > (sb == 1 ? rows : dim)) continue;
        double z = 0.0;
        for (std::int32_t ca = 1; ca <= (sa == 1 ? rows : dim); ++ca)
          z += w[ca] * (sa == 1 ? wk.at(ca, c) : wk.at(c, ca));
        sum += lv.crrtgenotypefre(lv.hsprobloc(B) + g) * z;
      }
    }
    value = sum <= kTinyProb ? kImpossibleLogL : std::log(sum) + lv.loglikehoodconst;
    valueq = 1;
    return;
  }

  // Absorb mode: the single-mate parent A is summed out into its mate B.
  bool absorb = false;
  if (k <= lv.mabsorb(1)) {
    if (flag == 0) {
      absorb = true;
    } else {
      const std::int32_t fa = lv.clusterfamily(1, f), mo = lv.clusterfamily(2, f);
      absorb = lv.hsib2(fa) == 1 || lv.hsib2(lv.npstartloc1(2) + mo) == 1;
      if (absorb && v.numsex == 1 && lv.selfprnt.allocated() && lv.selfprnt(0) > 0)
        absorb = v.parentjdx(fa, 1) == 0 && v.parentjdx(mo, 2) == 0;
    }
  }
  if (absorb) {
    const std::int32_t A = lv.iabsorb(1, k), B = lv.iabsorb(2, k);
    const std::int32_t sa = fstable::sexof(A), sb = 3 - sa;
    const std::int32_t na = sa == 1 ? rows : dim, nb = sb == 1 ? rows : dim;
    engine::sizefill(wk.w, nc, 0.0);
    engine::sizefill(wk.vv, nc, 0.0);
    double* const w = wk.w.data();
    double* const vv = wk.vv.data();
    for (std::int32_t g = 1; g <= lv.hsprobdim(A); ++g) {
      const std::int32_t c = fstable::classof(f, sa, g);
      if (c >= 1 && c <= na) w[c] += lv.crrtgenotypefre(lv.hsprobloc(A) + g);
    }
    for (std::int32_t cb = 1; cb <= nb; ++cb) {
      double z = 0.0;
      for (std::int32_t ca = 1; ca <= na; ++ca) z += w[ca] * (sa == 1 ? wk.at(ca, cb) : wk.at(cb, ca));
      vv[cb] = z;
    }
    const std::int32_t base = lv.hsprobloc(B);
    double s = 0.0;
    for (std::int32_t g = 1; g <= lv.hsprobdim(B); ++g) {
      double& x = lv.crrtgenotypefre(base + g);
      if (x > kTinyProb) {
        const std::int32_t c = fstable::classof(f, sb, g);
        x *= c >= 1 && c <= nb ? vv[c] : 0.0;
      }
      s += x;
    }
    // Rescaled whenever the sum runs low, so that long chains of absorbed
    // mates cannot underflow.
    if (s > kTinyProb && s < 1e-6) {
      lv.loglikehoodconst += std::log(s);
      for (std::int32_t g = 1; g <= lv.hsprobdim(B); ++g) lv.crrtgenotypefre(base + g) /= s;
    }
    for (std::int32_t g = lv.hsprobdim(B); g >= 1; --g)
      if (lv.crrtgenotypefre(base + g) >= kTinyProb) {
        lv.hsprobdim(B) = static_cast<std::int16_t>(g);
        break;
      }
    lv.fsprobdim(f) = 0;
    if (const std::int32_t q = fstable::otherrole(B); q > 0) fstable::copyweights(B, q, lv.hsprobdim(B));
    return;
  }

  // Write mode: the table, or the code of a constant table.
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
  lv.equirowcol(f, 1) = static_cast<std::int16_t>(hd ? rowmask : colmask);
  if (hd) lv.equirowcol(f, 2) = static_cast<std::int16_t>(colmask);
  if (!hd && lv.fsprobidx(f) != 0 && lv.allelefs(lv.locallelefs(f) + n) == 0) {
    std::int8_t code = 0;
    if (n == 2 && r == 1 && gx[0] == 1 && gy[0] == 1 && S < 1.01) code = 3;
    if (n == 3 && r == 1 && gx[0] == 1 && gy[0] == 2 && S < 1.01) code = 1;
    if (n == 4 && r == 2 && gx[0] == 1 && gx[1] == 1 && gy[0] + gy[1] == 5 && S > 1.9999 && S < 2.0001) code = 2;
    if (code > 0) {
      lv.fsprobidx(f) = code;
      return;
    }
  }
  const std::int32_t col0 = v.fsprobloc(f);
  for (std::int32_t c2 = 1; c2 <= dim; ++c2)
    for (std::int32_t c1 = 1; c1 <= rows; ++c1) lv.fsprob(c1, col0 + c2) = wk.at(c1, c2);
}

}  // namespace vorpel
