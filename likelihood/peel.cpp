// Peeling of single-mate parents at one locus: every step of the absorption
// plan sums a parent A out into its one remaining mate M through their
// full-sib family, so that M's weight of genotype h becomes
// wM(h) x sum_g wA(g) T(class g, class h). When the plan absorbs every family
// the locus log likelihood is the log of the last mate's weight sum.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

// Per-class products of one step (-1 = not yet computed), A's class sums and
// the classes of A that enter the products.
// Both grow only (slot 0 unused); the loops read them through plain pointers.
FArray<double, 1> zmemo, xsum;
std::vector<std::int32_t> rows;

#ifndef NDEBUG
// Whether every parent of the structure is linked to every other through
// full-sib families (in monoecious data also through an individual's two roles).
bool connectedstructure() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  FArray<std::int32_t, 1> root = farray_of<std::int32_t, 1>(Bounds(0, lv.nallparent));
  for (std::int32_t p = 0; p <= lv.nallparent; ++p) root(p) = p;
  auto find = [&](std::int32_t p) {
    while (root(p) != p) p = root(p);
    return p;
  };
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f)
    root(find(lv.clusterfamily(1, f))) = find(lv.npstartloc1(2) + lv.clusterfamily(2, f));
  if (v.numsex == 1 && v.parentjdx.allocated())
    for (std::int32_t i = 1; i <= v.nparent(1); ++i)
      if (v.parentjdx(i, 1) > 0) root(find(i)) = find(lv.npstartloc1(2) + v.parentjdx(i, 1));
  for (std::int32_t p = 2; p <= lv.nallparent; ++p)
    if (find(p) != find(1)) return false;
  return true;
}
#endif

// Whether class c of side s of family f is allowed by the family's masks.
bool possible(std::int32_t f, std::int32_t s, std::int32_t c) {
  const auto& lv = likelihoodvar;
  return fstable::inmask(lv.equirowcol(f, variables.haplodiploid == 1 ? s : 1), c);
}

// Whether class c of family f takes part in the error kernels' restricted sums
// (as a row of the summed-out parent when row, else as a column of the mate).
// Only diploid tables keep a record of their possible genotypes.
bool listed(std::int32_t f, std::int32_t c, bool row) {
  const auto& lv = likelihoodvar;
  if (variables.haplodiploid == 1 || !lv.fsgtypeidx.allocated()) return true;
  const std::int32_t n = lv.fsgtypeidx(0, f);
  if (n == 0) return true;
  if (n < 10) {
    for (std::int32_t i = 1; i <= n; ++i)
      if (lv.fsgtypeidx(i, f) == c) return true;
    return false;
  }
  if (row) return c >= lv.fsgtypeidx(1, f) && c <= lv.fsgtypeidx(2, f);
  const std::int32_t w = (c - 1) / 32 + 1, b = (c - 1) % 32;
  return w <= lv.fsgtypejdx.ubound(1) && ((static_cast<std::uint32_t>(lv.fsgtypejdx(w, f)) >> b) & 1U) != 0;
}

// One step of the plan: parent A (sex sA) summed out into its mate M (sex
// sM) through family f; A's weights at a0 + 1..nA, M's at m0 + 1..R.
struct Step {
  std::int32_t A, M, f, sA, sM;
  std::int32_t a0, m0, nA, R;
  bool twoallele, onemap, hd;

  double& w(std::int32_t i) const { return likelihoodvar.crrtgenotypefre(i); }
  std::int32_t clA(std::int32_t g) const { return twoallele ? g : fstable::classof(f, sA, g); }
  std::int32_t clM(std::int32_t h) const { return twoallele ? h : fstable::classof(f, onemap ? sA : sM, h); }
  double T(std::int32_t ca, std::int32_t cm) const {
    return sA == 1 ? fstable::entry(f, ca, cm) : fstable::entry(f, cm, ca);
  }
  // Multiplies M's weights by a class-independent sum s (a family without
  // information); M stays as it is when s is one.
  void scaleall(double s, double tol) const {
    if (std::abs(s - 1.0) <= tol) return;
    for (std::int32_t h = 1; h <= R; ++h) w(m0 + h) *= s;
  }
  double sumA(std::int32_t n) const {
    double s = 0.0;
    for (std::int32_t g = 1; g <= std::min(n, nA); ++g) s += w(a0 + g);
    return s;
  }
  // Plain product with the oriented table over classes 1..na of A, positions as classes.
  void product(std::int32_t na) const {
    double z[4] = {};
    for (std::int32_t cm = 1; cm <= std::min(R, 3); ++cm)
      for (std::int32_t ca = 1; ca <= std::min(na, nA); ++ca) z[cm] += w(a0 + ca) * T(ca, cm);
    for (std::int32_t h = 1; h <= std::min(R, 3); ++h) w(m0 + h) *= z[h];
  }
};

// Dominant locus: closed forms without errors, the dominant count table with
// errors, else the plain product.
void dominantstep(const Step& st, std::int32_t locus, std::int32_t errorflag) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t f = st.f, a0 = st.a0, m0 = st.m0, R = st.R, nA = st.nA, sA = st.sA;
  const bool hd = st.hd;
  const std::int32_t nahd = hd && sA == 1 ? 2 : 3;
  const std::int32_t b1 = v.numfsgenotype(1, f), b0 = v.numfsgenotype(2, f);
  if (errorflag == 0 && !hd) {
    const double wa1 = st.w(a0 + 1), wa2 = st.w(a0 + 2), wa3 = st.w(a0 + 3);
    if (b1 == 0 && b0 == 0) {
      st.scaleall(wa1 + wa2 + wa3, 1e-6);
    } else if (b1 == 0) {
      const double p = lv.power2(b0);
      const double z3 = wa2 * p + wa3;
      st.w(m0 + 1) = 0.0;
      if (R >= 2) st.w(m0 + 2) *= p * z3;
      if (R >= 3) st.w(m0 + 3) *= z3;
    } else if (b0 == 0) {
      const double p = lv.power2(b1), q = lv.power3(b1);
      const double z1 = st.sumA(lv.fsprobdim(f));
      const double z2 = wa1 + q * wa2 + p * wa3, z3 = wa1 + p * wa2;
      st.w(m0 + 1) *= z1;
      if (R >= 2) st.w(m0 + 2) *= z2;
      if (R >= 3) st.w(m0 + 3) *= z3;
    } else {
      st.product(3);
    }
  } else if (errorflag != 0 && b1 <= 20 && b0 <= 20) {
    // The dominant class's count table is the family table.
    const std::int32_t e = v.dominantloci(locus);
    double z[4] = {};
    auto six = [&](std::int32_t c1, std::int32_t c2) {
      std::int32_t i;
      if (hd) {
        i = c2 + 3 * (c1 - 1);
      } else {
        const std::int32_t lo = std::min(c1, c2), hi = std::max(c1, c2);
        i = lo == 1 ? hi : (lo == 2 ? 2 + hi : 6);
      }
      return v.domprobgivengtype(i, b1, b0, e);
    };
    for (std::int32_t cm = 1; cm <= std::min(R, 3); ++cm)
      for (std::int32_t ca = 1; ca <= std::min(nahd, nA); ++ca)
        z[cm] += st.w(a0 + ca) * (sA == 1 ? six(ca, cm) : six(cm, ca));
    for (std::int32_t h = 1; h <= std::min(R, 3); ++h) st.w(m0 + h) *= z[h];
    lv.loglikehoodconst += v.domprobgivengtypeconst(b1, b0, e);
  } else {
    st.product(nahd);
  }
}

// Error-free codominant locus: class masks, per-class products computed once.
void codominantstep(const Step& st) {
  const auto& lv = likelihoodvar;
  const std::int32_t f = st.f, a0 = st.a0, m0 = st.m0, nA = st.nA, sA = st.sA, sM = st.sM;
  if (lv.numallelefs(f) == 1) {
    double s = 0.0;
    for (std::int32_t g = 1; g <= nA; ++g)
      if (possible(f, sA, st.clA(g))) s += st.w(a0 + g);
    st.scaleall(s, 1e-100);
    return;
  }
  engine::sizefill(zmemo, numgenotypes(lv.numallelefs(f)), -1.0);
  double* const zm = zmemo.data();
  for (std::int32_t h = 1; h <= st.R; ++h) {
    double& wm = st.w(m0 + h);
    if (wm < kTinyProb) continue;
    const std::int32_t c = st.clM(h);
    if (!possible(f, sM, c)) {
      wm = 0.0;
      continue;
    }
    double& z = zm[c];
    if (z < 0.0) {
      z = 0.0;
      for (std::int32_t g = 1; g <= nA; ++g) {
        const std::int32_t ca = st.clA(g);
        if (possible(f, sA, ca)) z += st.w(a0 + g) * st.T(ca, c);
      }
    }
    wm *= z;
  }
}

// More than two alleles with errors: A's weights by class, sums restricted to
// the listed classes. The kernels keep the genotype classes up to fsprobdim(f)
// (the mother's side only in haplodiploid data); the table holds nothing of
// this locus beyond them.
void manyallelestep(const Step& st) {
  const auto& lv = likelihoodvar;
  const std::int32_t f = st.f, a0 = st.a0, m0 = st.m0, nA = st.nA, sA = st.sA, sM = st.sM;
  const bool hd = st.hd;
  const std::int32_t ncls = numgenotypes(lv.numallelefs(f));
  auto kept = [&](std::int32_t c, std::int32_t side) { return (hd && side == 1) || c <= lv.fsprobdim(f); };
  engine::sizefill(xsum, ncls, 0.0);
  engine::sizefill(zmemo, ncls, -1.0);
  double* const xs = xsum.data();
  double* const zm = zmemo.data();
  std::int32_t top = 0;
  for (std::int32_t g = 1; g <= nA; ++g) {
    const std::int32_t c = st.clA(g);
    if (c < 1 || c > ncls || !kept(c, sA)) continue;
    xs[c] += st.w(a0 + g);
    top = std::max(top, c);
  }
  // The classes of A that enter the sums, in class order, and the table
  // read flat while it stays as it is.
  rows.clear();
  for (std::int32_t r = 1; r <= top; ++r)
    if (xs[r] != 0.0 && listed(f, r, true)) rows.push_back(r);
  const fstable::Block table(f);
  const std::int64_t stepA = sA == 1 ? 1 : table.s2, stepM = sA == 1 ? table.s2 : 1;
  for (std::int32_t h = 1; h <= st.R; ++h) {
    const std::int32_t c = st.clM(h);
    double& z = zm[c];
    if (z < 0.0) {
      z = 0.0;
      if (kept(c, sM) && listed(f, c, false)) {
        const double* col = table.data + table.off + c * stepM;
        for (const std::int32_t r : rows) {
          assert(col[r * stepA] == st.T(r, c));
          z += xs[r] * col[r * stepA];
        }
      }
    }
    st.w(m0 + h) *= z;
  }
}

// Impossibility and rescaling of M's weights after a step: false when the
// structure is impossible at the locus.
bool checkmate(const Step& st, std::int32_t errorflag, bool codom) {
  double m = 0.0;
  for (std::int32_t h = 1; h <= st.R; ++h) m = std::max(m, st.w(st.m0 + h));
  if (m <= 0.0 || (errorflag == 0 && codom && m < kTinyProb)) return false;
  if (m < 1e-50) fstable::rescale(st.M, st.R, 1.0);
  return true;
}

// Bookkeeping of step k, also for a family without a table; in monoecious
// data the other role of M sees what M has just received, also when the
// family's kernel folded it into M itself and left no table (R: the mate's
// weights of a family with a table).
void afterstep(std::int32_t k, std::int32_t A, std::int32_t M, std::int32_t f, bool hastable, std::int32_t R) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& w = lv.crrtgenotypefre;
  const std::int32_t sA = fstable::sexof(A), sM = 3 - sA;
  lv.fsprobidx(f) = -1;
  lv.hsib(A) = 0;
  --lv.hsib(M);
  lv.fsib(f) = 0;
  if (v.numsex != 1) return;
  if (lv.copyfre(k) == -1) {
    const std::int32_t jo = v.parentjdx(M - lv.npstartloc1(sM), sM);
    const std::int32_t q = lv.npstartloc1(sA) + jo;
    const bool nextsame = k < lv.mabsorb(1) && lv.iabsorb(2, k + 1) == M;
    lv.copyfre(k) = (nextsame || jo < 1 || lv.hsib(q) < 1) ? 0 : q;
  }
  if (lv.copyfre(k) > 0) {
    const std::int32_t q = lv.copyfre(k);
    const std::int32_t n = hastable ? R : std::min(lv.hsprobdim(M), lv.hsprobdim(q));
    for (std::int32_t h = 1; h <= n; ++h) w(lv.hsprobloc(q) + h) = w(lv.hsprobloc(M) + h);
  }
}

// The locus log likelihood once the plan has absorbed every family.
void finishlocus(double& logl) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& w = lv.crrtgenotypefre;
  if (lv.mabsorb(1) < 1) {
    // No family was absorbed (all selfed or set aside): the locus value is the
    // product already accumulated in the parents' weights.
    double total = lv.loglikehoodconst;
    for (std::int32_t p = 1; p <= lv.nallparent; ++p) {
      if (lv.hsib2(p) < 1) continue;
      const std::int32_t s = fstable::sexof(p);
      if (v.numsex == 1 && s == 2 && v.parentjdx.allocated() && v.parentjdx(p - lv.npstartloc1(2), 2) > 0) continue;
      double sum = 0.0;
      for (std::int32_t g = lv.hsprobloc(p) + 1; g <= lv.hsprobloc(p + 1); ++g) sum += w(g);
      if (sum <= kTinyProb) {
        logl = kImpossibleLogL;
        return;
      }
      total += std::log(sum);
    }
    logl = total;
    return;
  }
  if (v.numsex == 2) {
    // Families set aside can split the structure: every part ends in a host of its own.
    double sum = 0.0;
    logl = finishedhosts(sum) ? sum + lv.loglikehoodconst : kImpossibleLogL;
    return;
  }
  const std::int32_t r = lv.iabsorb(2, lv.mabsorb(1));
  double s = 0.0;
  for (std::int32_t g = lv.hsprobloc(r) + 1; g <= lv.hsprobloc(r + 1); ++g) s += w(g);
  logl = s > kTinyProb ? std::log(s) + lv.loglikehoodconst : kImpossibleLogL;
}

}  // namespace

void peel(std::int32_t locus, std::int32_t nallele, std::int32_t /*ngenotype*/, std::int32_t errorflag, double& logl) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  assert(connectedstructure() && "peel expects one connected cluster");
  const bool hd = v.haplodiploid == 1;
  const bool dom = lv.crrtmarkerdomq == 1;
  const bool codom = !dom;
  const bool twoallele = nallele <= 2;
  const bool selfmodel = selfingmodel();
  const bool onemap = lv.numfsibship == 1 && lv.nallparent == 2 && lv.knownprt(1) == 0 && lv.knownprt(2) == 0 && !hd;
  auto& w = lv.crrtgenotypefre;
  std::int32_t prevM = 0, prevR = 0;

  for (std::int32_t k = 1; k <= lv.mabsorb(1); ++k) {
    const std::int32_t A = lv.iabsorb(1, k), M = lv.iabsorb(2, k), f = lv.nabsorb(k);
    const std::int32_t sA = fstable::sexof(A), sM = 3 - sA;
    const bool hastable = lv.fsprobdim(f) >= 1;
    if (hastable) {
      const std::int32_t a0 = lv.hsprobloc(A), m0 = lv.hsprobloc(M), nA = lv.hsprobdim(A);
      std::int32_t R = lv.hsprobdim(M);
      if (selfmodel && codom) {
        if (M == prevM) {
          R = prevR;
        } else {
          while (R > 0 && w(m0 + R) <= kTinyProb) --R;
        }
      }
      prevM = M;
      prevR = R;
      const Step st{A, M, f, sA, sM, a0, m0, nA, R, twoallele, onemap, hd};
      if (dom) {
        dominantstep(st, locus, errorflag);
      } else if (errorflag == 0) {
        codominantstep(st);
      } else if (twoallele) {
        // Two-allele locus with errors; a negative (2, 1) entry marks a family without information.
        if (fstable::entry(f, 2, 1) < 0.0) {
          st.scaleall(st.sumA(hd && sA == 1 ? 2 : 3), 1.2e-16);
        } else {
          st.product(hd && sA == 1 ? 2 : 3);
        }
      } else {
        manyallelestep(st);
      }
      if (!checkmate(st, errorflag, codom)) {
        logl = kImpossibleLogL;
        return;
      }
    }
    afterstep(k, A, M, f, hastable, prevR);
  }

  if (lv.mabsorb(1) + lv.mabsorb(3) + lv.mabsorb(4) != lv.numfsibship) return;
  finishlocus(logl);
}

bool finishedhosts(double& sum) {
  const auto& lv = likelihoodvar;
  const std::int32_t n = lv.mabsorb(1);
  sum = 0.0;
  const std::int32_t np1 = variables.nparent(1);
  auto present = [&](std::int32_t r) {
    for (std::int32_t f = 1; f <= lv.numfsibship; ++f)
      if (lv.fsib(f) == 1 && (lv.clusterfamily(1, f) == r || np1 + lv.clusterfamily(2, f) == r)) return true;
    return false;
  };
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t r = lv.iabsorb(2, k);
    if (present(r)) continue;
    bool seen = false;
    for (std::int32_t j = 1; j <= n && !seen; ++j) seen = lv.iabsorb(1, j) == r || (j < k && lv.iabsorb(2, j) == r);
    if (seen) continue;
    double s = 0.0;
    for (std::int32_t g = lv.hsprobloc(r) + 1; g <= lv.hsprobloc(r + 1); ++g) s += lv.crrtgenotypefre(g);
    if (s <= kTinyProb) return false;
    sum += std::log(s);
  }
  return true;
}

}  // namespace vorpel
