// Genotype reduction before the layered peeling: every remaining parent's
// genotypes are weighted by its prior times, per remaining full-sib family,
// the family table summed over the mate's prior, and only the genotypes within
// a locus-dependent factor of the best (at most a capped number, best first)
// are kept for the peeling.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>
#ifdef VORPEL_BOUNDS_CHECK
#include <bit>
#include <stdexcept>
#endif

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/layertable.hpp"
#include "likelihood/storage.hpp"
#include "likelihood/workspace.hpp"

namespace vorpel {

namespace {

// Where remaining parent i of sex s lives: its row and its joint index.
using Remaining = engine::ParentRow;

Remaining remaining(std::int32_t s, std::int32_t i) {
  const auto& lv = likelihoodvar;
  return {s, i, lv.npstartloc2(s) + i, lv.npstartloc1(s) + lv.parentprt(i, s)};
}

// Family of remaining parent i of sex s with its j-th initial mate, and the mate.
void familyandmate(std::int32_t s, std::int32_t i, std::int32_t j, std::int32_t& f, Remaining& mate) {
  const auto& lv = likelihoodvar;
  const std::int32_t m = lv.mate0(j, i, s);
  f = s == 1 ? lv.fsibidtgt(i, m) : lv.fsibidtgt(m, i);
  mate = remaining(3 - s, m);
}

// A family of a remaining parent: its number, the parent's side in it and the mate.
using FamilyOf = engine::MateFamily;

// The families of remaining parent a and, in monoecious data, of its other
// role (local index other in the other sex, 0 = none): one individual with one
// genotype is weighted over the families of both its roles.
void familiesof(const Remaining& a, std::int32_t other, std::vector<FamilyOf>& out) {
  const auto& lv = likelihoodvar;
  out.clear();
  for (std::int32_t j = 1; j <= lv.mate0(0, a.i, a.s); ++j) {
    FamilyOf x{0, a.s, {}};
    familyandmate(a.s, a.i, j, x.f, x.mate);
    out.push_back(x);
  }
  if (other > 0)
    for (std::int32_t j = 1; j <= lv.mate0(0, other, 3 - a.s); ++j) {
      FamilyOf x{0, 3 - a.s, {}};
      familyandmate(3 - a.s, other, j, x.f, x.mate);
      out.push_back(x);
    }
}

// Weights of one parent (phase 1); false when the locus is impossible.
bool weighparent(const Remaining& a, std::int32_t other, std::int32_t E, std::int32_t nallele, std::vector<double>& w,
                 double& best, engine::Workspace& ws) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const bool dom = lv.crrtmarkerdomq == 1;
  const bool two = nallele <= 2;
  const std::int32_t n = lv.hsprobdim(a.P), base = lv.hsprobloc(a.P);
  std::vector<FamilyOf>& families = ws.families;
  familiesof(a, other, families);
  const auto& prior = lv.crrtgenotypefre;
  auto cls = [&](std::int32_t f, std::int32_t side, std::int32_t g) { return two ? g : fstable::classof(f, side, g); };
  w.assign(static_cast<std::size_t>(n) + 1, 0.0);
  double* const wd = w.data();  // the weights, 1-based

  // Error-free two-allele codominant locus: the genotypes the families still allow.
  if (!dom && two && E == 0) {
    const std::int16_t mask = lv.userowsnp.allocated() ? lv.userowsnp(a.P) : static_cast<std::int16_t>(-1);
    for (std::int32_t g = 1; g <= n; ++g) wd[g] = prior(base + g) > kTinyProb && fstable::inmask(mask, g) ? 1.0 : 0.0;
  } else if (!dom && !two && E == 0 && v.numparent(1) <= 4) {
    // Small error-free structures: possible genotypes only, without weights.
    if (lv.knownprt(a.P) > 0 && lv.prntgtype(1, a.P) > 0) {
      // The observed genotype is the slot of the parent's own-allele list that
      // has a prior: slot 1 of [a1] for a homozygote, slot 2 of [a1, a2] (not
      // the last slot, a2/a2) for a heterozygote.
      std::int32_t obs = n;
      for (std::int32_t g = n; g >= 1; --g)
        if (prior(base + g) > kTinyProb) {
          obs = g;
          break;
        }
      for (const FamilyOf& x : families)
        if (cls(x.f, x.side, obs) > lv.fsprobdim(x.f)) return false;
      wd[obs] = 1.0;
    } else {
      double top = 0.0;
      for (std::int32_t g = 1; g <= n; ++g) top = std::max(top, prior(base + g));
      for (std::int32_t g = 1; g <= n; ++g) wd[g] = prior(base + g) > 1e-30 * top ? 1.0 : 0.0;
      for (const FamilyOf& x : families) {
        const std::int32_t f = x.f;
        if (lv.numallelefs(f) == 1) continue;
        const std::int16_t mask = lv.equirowcol(f, v.haplodiploid == 1 ? x.side : 1);
        for (std::int32_t g = 1; g <= n; ++g)
          if (wd[g] > 0.0 && !fstable::inmask(mask, cls(f, x.side, g))) wd[g] = 0.0;
      }
    }
  } else {
    // Prior times the families' tables summed over the mates' priors.
    for (std::int32_t g = 1; g <= n; ++g) wd[g] = prior(base + g);
    if (dom && lv.maxfsibsize > 100)
      for (double& x : w) x *= 1e200;
    double m = *std::max_element(w.begin() + 1, w.end());
    if (m <= kTinyProb) return false;
    if (m <= 1e-50)
      for (double& x : w) x /= m;
    std::vector<double>& e = ws.message;
    std::vector<std::int32_t>& acls = ws.ownclass;
    std::vector<std::int32_t>& mcls = ws.mateclass;
    std::vector<std::int64_t>& moff = ws.mateoffset;
    std::vector<double>& mprior = ws.mateprior;
    acls.resize(static_cast<std::size_t>(n) + 1);
    // The loops below read the tables through plain pointers held in locals:
    // their stores (class numbers, weights) could otherwise alias the arrays'
    // bounds and data, which would be loaded again after every store.
    std::int32_t* const ac = acls.data();
    const double* const pd = prior.data();
    const std::int64_t p0 = -prior.lbound(1);
    const std::int32_t* const tg = lv.idxtgt.data();
    const std::int64_t t0 = -lv.idxtgt.lbound(1);
    const std::int32_t hd = v.haplodiploid;
    for (const FamilyOf& x : families) {
      const std::int32_t f = x.f, side = x.side;
      const Remaining& mt = x.mate;
      if (lv.numallelefs(f) == 1) continue;
      const std::int32_t nm = lv.hsprobdim(mt.P), mbase = lv.hsprobloc(mt.P);
      const std::int32_t ncls = two ? 3 : (side == 1 && hd == 1 ? lv.numallelefs(f) : lv.fsprobdim(f));
      e.assign(static_cast<std::size_t>(ncls) + 1, -1.0);
      double* const ed = e.data();
      const layertable::Reader table(f);
      auto at = [&](std::int32_t c, std::int32_t d) { return side == 1 ? table(c, d) : table(d, c); };
      // The weighed parent's classes, and the mate genotypes the message sums
      // over (the selected ones, else all) with their classes and priors, in
      // the order of the sum.
      if (two) {
        for (std::int32_t g = 1; g <= n; ++g) ac[g] = g;
      } else {
        const std::int32_t* const own = tg + t0 + lv.idxloc(2 * f + side - 3);
        assert(n == 0 || lv.idxloc(2 * f + side - 3) + n <= lv.idxtgt.ubound(1));
        for (std::int32_t g = 1; g <= n; ++g) ac[g] = own[g];
      }
      const std::int32_t nsel = lv.selectedpnum(mt.r), nk = nsel != 0 ? nsel : nm;
      const bool cut = !two && !(hd == 1 && mt.s == 1);
      const std::int32_t dim = lv.fsprobdim(f);
      // A flat table keeps only the terms of live classes (the others add
      // an exact zero) and the message sums a strided row of the block.
      const bool flat = table.flat();
      if (mcls.size() < static_cast<std::size_t>(nk)) {
        mcls.resize(static_cast<std::size_t>(nk));
        moff.resize(static_cast<std::size_t>(nk));
        mprior.resize(static_cast<std::size_t>(nk));
      }
      std::int32_t* const mc = mcls.data();
      std::int64_t* const mo = moff.data();
      double* const mp = mprior.data();
      const std::int32_t* const mate = two ? nullptr : tg + t0 + lv.idxloc(2 * f + mt.s - 3);
      const std::int16_t* const sel = nsel != 0 ? &lv.idxselectedp(1, mt.r) : nullptr;
      const std::int64_t mstep = table.step(mt.s);
      std::int32_t nd = 0;
      for (std::int32_t j = 1; j <= nk; ++j) {
        const std::int32_t k = nsel != 0 ? sel[j - 1] : j;
        const std::int32_t d = two ? k : mate[k];
        assert(two || d == fstable::classof(f, mt.s, k));
        if (cut && d > dim) continue;
        if (flat && !table.live(mt.s, d)) continue;
        mc[nd] = d;
        mo[nd] = d * mstep;
        mp[nd] = pd[p0 + mbase + k];
        ++nd;
      }
      const double* block = table.data();
      auto message = [&](std::int32_t c) {
        double z = 0.0;
        if (!flat) {
          for (std::int32_t j = 0; j < nd; ++j) z += at(c, mc[j]) * mp[j];
          return z;
        }
        if (table.live(side, c)) {
          const std::int64_t row = table.origin() + c * table.step(side);
          for (std::int32_t j = 0; j < nd; ++j) z += block[row + mo[j]] * mp[j];
        }
#ifdef VORPEL_BOUNDS_CHECK
        double check = 0.0;
        for (std::int32_t j = 0; j < nd; ++j) check += at(c, mc[j]) * mp[j];
        if (std::bit_cast<std::uint64_t>(check) != std::bit_cast<std::uint64_t>(z))
          throw std::logic_error("weighparent: the flat message differs from the table reads");
#endif
        return z;
      };
      // Two-allele codominant locus with errors, both parents with all three
      // genotypes: rows of the 3 x 3 table equal within 1e-10 give exactly the
      // same factor, and a factor of 1 up to the last bit leaves the weight as
      // it is, so that rounding cannot reorder genotypes of equal weight.
      const bool bytable = !dom && two && E == 1 && n == 3 && nm == 3;
      auto samerow = [&](std::int32_t c, std::int32_t b) {
        for (std::int32_t d = 1; d <= 3; ++d)
          if (std::abs(at(c, d) - at(b, d)) > 1e-10) return false;
        return true;
      };
      // A class beyond the ones the kernel kept has no table entry: weight 0.
      double emax = 0.0;
      for (std::int32_t g = 1; g <= n; ++g) {
        const std::int32_t c = ac[g];
        if (wd[g] <= 0.0 || c < 1 || c > ncls) continue;
        double& z = ed[c];
        if (z < 0.0) {
          for (std::int32_t b = 1; bytable && b < g && z < 0.0; ++b)
            if (ed[b] >= 0.0 && samerow(g, b)) z = ed[b];
          if (z < 0.0) z = message(c);
        }
        emax = std::max(emax, z);
      }
      const double div = emax < 0.01 && emax > kTinyProb ? emax : 1.0;
      bool any = false;
      double top = 0.0;
      for (std::int32_t g = 1; g <= n; ++g) {
        double& y = wd[g];
        if (y <= 0.0) continue;
        const std::int32_t c = ac[g];
        const double factor = c >= 1 && c <= ncls ? ed[c] / div : 0.0;
        if (!bytable || factor < 0.9999999999999999) y *= factor;
        if (y <= kTinyProb) y = 0.0;
        any = any || y > 0.0;
        top = std::max(top, y);
      }
      if (!any) return false;
      if (v.haplodiploid == 1 && top < 1e-100 && top > kTinyProb)
        for (double& y : w) y /= top;
    }
  }
  best = *std::max_element(w.begin() + 1, w.end());
  if (best <= kTinyProb) return false;
  if (dom && E == 1 && lv.maxfsibsize > 10 && *std::min_element(w.begin() + 1, w.end()) < kTinyProb) {
    const double add = 1e-90 * best;
    for (std::int32_t g = 1; g <= n; ++g) wd[g] += add;
    best += add;
  }
  return true;
}

// The relative threshold of the selection (phase 2), before the mothers' adjustment.
double threshold(std::int32_t locus, std::int32_t E) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  double c = (lv.infergtypeprnt != 0 || lv.crrtmarkertype == 2) ? 0.1 * v.prec1 : v.prec1;
  if (lv.crrtmarkerdomq == 1 && v.likelihoodprecision > 1) c = std::isnan(c) ? 0.001 : std::clamp(c, 1e-4, 0.001);
  if (lv.crrtmarkertype <= 2 && E == 1 && lv.maxfsibsize > 10) {
    const double d = lv.crrtmarkerdomq == 1 ? 1e-96 : std::pow(c, 4);
    c = std::min(c, std::pow(d / lv.maxfsibsize, 4));
  }
  if (lv.crrtmarkertype >= 3 && v.othererrorrate(locus) < 0.001) {
    c *= std::sqrt(v.othererrorrate(locus));
    if (c > 0.001 && v.droprate(locus) > 0.01) c = 0.001;
  }
  return c;
}

// Selection of one parent (phase 3); false when the locus is impossible.
bool selectparent(const Remaining& a, std::int32_t locus, std::int32_t nallele, double c, double best,
                  engine::Workspace& ws) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t n = lv.crrtmarkertype <= 2 ? v.ploidy(a.s) + 1 : lv.hsprobdim(a.P);
  double t = best;
  if (t < -0.5) {
    if (n == 0) return false;
    t = 0.0;
    for (std::int32_t g = 1; g <= n; ++g) t = std::max(t, lv.parentsum(g, a.r));
    if (t < kTinyProb) return false;
  }
  double cut = t * c;
  if (nallele > 5 && v.likelihoodprecision <= 2) {
    int k = 0;
    std::frexp(t, &k);
    const double q = std::pow(0.1, static_cast<double>(std::lround(2.0 - 0.030303 * k)));
    cut = t * std::max(std::isnan(c) ? q : std::min(q, c), 1e-6);
  }

  // Large two-allele structures drop homozygotes (dominant: merge the two genotypes).
  if (v.numparent(1) > 20 && lv.crrtmarkertype <= 2) {
    if (lv.crrtmarkerdomq == 1) {
      if (n >= 2 && lv.parentsum(1, a.r) > cut && lv.parentsum(2, a.r) > cut) {
        lv.parentsum(1, a.r) = 0.0;
        const std::int32_t base = lv.hsprobloc(a.P);
        lv.crrtgenotypefre(base + 2) += lv.crrtgenotypefre(base + 1);
      }
    } else if (n == 3 && lv.parentsum(1, a.r) > cut && lv.parentsum(2, a.r) > cut && lv.parentsum(3, a.r) > cut) {
      if (v.numparent(1) <= 30) {
        lv.parentsum(lv.parentsum(3, a.r) < lv.parentsum(1, a.r) ? 3 : 1, a.r) = 0.0;
      } else {
        lv.parentsum(1, a.r) = 0.0;
        lv.parentsum(3, a.r) = 0.0;
      }
    }
  }

  std::vector<std::int32_t>& cand = ws.candidates;
  cand.clear();
  for (std::int32_t g = 1; g <= n; ++g)
    if (lv.parentsum(g, a.r) > cut) cand.push_back(g);
  const auto nc = static_cast<std::int32_t>(cand.size());
  std::int32_t kept = 0;
  if (nc == n && n <= 3) {
    for (std::int32_t g = 1; g <= n; ++g) lv.idxselectedp(g, a.r) = static_cast<std::int16_t>(g);
    kept = n;
  } else if (nc == 1) {
    lv.idxselectedp(1, a.r) = static_cast<std::int16_t>(cand[0]);
    kept = 1;
  } else if (nc == 2) {
    const bool swap = lv.parentsum(cand[1], a.r) > lv.parentsum(cand[0], a.r);
    lv.idxselectedp(1, a.r) = static_cast<std::int16_t>(cand[swap ? 1 : 0]);
    lv.idxselectedp(2, a.r) = static_cast<std::int16_t>(cand[swap ? 0 : 1]);
    kept = 2;
  } else if (n > 0) {
    engine::sizegrow(ws.selectkey, std::max(nc, 1));
    engine::sizegrow(ws.selectorder, std::max(nc, 1));
    FArray<double, 1>& key = ws.selectkey;
    FArray<std::int32_t, 1>& order = ws.selectorder;
    const std::int32_t* const listed = cand.data();
    for (std::int32_t k = 1; k <= nc; ++k) key(k) = -lv.parentsum(listed[k - 1], a.r);
    if (nc > 0) indexx(nc, key, order);
    std::int32_t b = std::min(nc, 3 * v.likelihoodprecision + 10);
    if (lv.infergtypesex > 0 && v.fulllikelihoodmethodq == 0)
      b = std::min(static_cast<std::int32_t>(std::lround((1.0 - std::exp(-1.0 / v.numparent(1))) * b)) + 2, b);
    const double oer = v.othererrorrate(locus);
    if ((b > 10 || (b > 5 && b == n)) && oer > 0.1) b = static_cast<std::int32_t>(std::lround((1.0 - oer) * b));
    for (std::int32_t k = 1; k <= b; ++k) lv.idxselectedp(k, a.r) = static_cast<std::int16_t>(listed[order(k) - 1]);
    kept = b;
  }
  lv.selectedpnum(a.r) = static_cast<std::int16_t>(kept);
  lv.maxselectedp = std::max(lv.maxselectedp, kept);
  return true;
}

}  // namespace

void reducengenotype(std::int32_t locus, std::int32_t E, std::int32_t nallele, double& flag) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  flag = kImpossibleLogL;
  engine::Workspace& ws = engine::workspace();
  std::vector<double>& best = ws.best;
  best.assign(static_cast<std::size_t>(v.numparent(3)) + 1, -1.0);
  double* const top = best.data();  // the best weight per parent row, 1-based
  std::vector<double>& w = ws.weight;

  // Monoecious data: the other role of remaining parent i of sex s among the
  // remaining parents (0 = none). An individual in both roles is weighted once,
  // as a father, over the families of both roles; its mother role takes the
  // same weights, so that both roles keep the same genotypes.
  const bool mono = v.numsex == 1 && v.parentidx.allocated();
  auto otherrow = [&](std::int32_t s, std::int32_t i) { return mono ? v.parentidx(i, s) : 0; };

  // Phase 1: weights of every parent whose genotype is not fixed yet.
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
      const Remaining a = remaining(s, i);
      if (lv.selectedpnum(a.r) == 1) continue;
      if (s == 2 && otherrow(2, i) > 0) continue;
      if (lv.crrtmarkercodomq == 1 && nallele > 2 && lv.allelehs(lv.allelehsloc(a.P) + 1) == -1) {
        lv.parentsum(1, a.r) = 1.0;
        continue;
      }
      double b = 0.0;
      if (!weighparent(a, otherrow(s, i), E, nallele, w, b, ws)) return;
      for (std::int32_t g = 1; g < static_cast<std::int32_t>(w.size()); ++g) lv.parentsum(g, a.r) = w.data()[g];
      top[a.r] = b;
    }

  for (std::int32_t j = 1; mono && j <= lv.parentprt(0, 2); ++j) {
    const std::int32_t i = otherrow(2, j);
    if (i <= 0) continue;
    const Remaining a = remaining(2, j), f = remaining(1, i);
    for (std::int32_t g = 1; g <= lv.hsprobdim(a.P); ++g) lv.parentsum(g, a.r) = lv.parentsum(g, f.r);
    top[a.r] = top[f.r];
  }

  // Phases 2 and 3: threshold and selection.
  lv.maxselectedp = 0;
  const double c = threshold(locus, E);
  for (std::int32_t s = 1; s <= 2; ++s) {
    const double cs = s == 2 && lv.numchildh >= 1 ? c * 1e-4 : c;
    for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
      const Remaining a = remaining(s, i);
      if (!selectparent(a, locus, nallele, cs, top[a.r], ws)) return;
    }
  }
  flag = 0.0;
}

}  // namespace vorpel
