// Test loader for the full-sib kernels and the peeling: puts a two-sex family
// structure of the oracle into the engine's records and lays out one locus the
// way the locus driver does (family allele lists with the pooled entry, every
// parent listing all alleles of the locus with Hardy-Weinberg weights, class
// maps, table layout), so that the kernels and the peeling can be run on it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/genotypefixture.hpp"
#include "prep/initialize.hpp"
#include "prep/locusclasses.hpp"

namespace vorpel::testing {

// Parent index maps of a loaded structure: oracle parent -> joint index.
struct Loaded {
  std::vector<std::int32_t> joint;
};

// Sizes the run-wide tables the kernels read: log table, scaled counts (none
// unless scaled is given), powers, masks and constant code tables.
inline void kernelsetup(std::int32_t maxn, const std::function<double(int)>& scaled = {}) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  v.logk.deallocate();
  v.logk.reallocate(16);
  for (int k = 1; k <= 16; ++k) v.logk(k) = std::log(static_cast<double>(k));
  const std::int32_t n = std::max(1, 2 * maxn);
  v.scale2.deallocate();
  v.scale2.reallocate(Bounds(0, n));
  lv.power2.deallocate();
  lv.power2.reallocate(Bounds(0, n));
  lv.power3.deallocate();
  lv.power3.reallocate(Bounds(0, n));
  for (std::int32_t k = 0; k <= n; ++k) {
    v.scale2(k) = scaled && k > 0 ? scaled(k) : static_cast<double>(k);
    lv.power2(k) = std::pow(0.5, v.scale2(k));
    lv.power3(k) = std::pow(0.75, v.scale2(k));
  }
  setdominantmasks();
  setcodominantmasks();
  setfsprobdomnoerr();
}

// Loads structure s (fathers and mothers are the parents named as such by its
// families; haploid fathers in haplodiploid data). Returns the joint indices.
inline Loaded loadstructure(const oracle::Structure& s) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  Loaded out;
  out.joint.assign(s.parents.size(), 0);
  std::vector<std::int32_t> fathers, mothers;
  for (const auto& fam : s.families) {
    if (std::find(fathers.begin(), fathers.end(), fam.father) == fathers.end()) fathers.push_back(fam.father);
    if (std::find(mothers.begin(), mothers.end(), fam.mother) == mothers.end()) mothers.push_back(fam.mother);
  }
  const auto nf = static_cast<std::int32_t>(fathers.size()), nm = static_cast<std::int32_t>(mothers.size());
  v.nparent(1) = nf;
  v.nparent(2) = nm;
  lv.nallparent = nf + nm;
  lv.maxnumparent = std::max(nf, nm);
  lv.npstartloc1(1) = 0;
  lv.npstartloc1(2) = nf;
  for (std::int32_t i = 0; i < nf; ++i)
    out.joint[static_cast<std::size_t>(fathers[static_cast<std::size_t>(i)])] = i + 1;
  for (std::int32_t j = 0; j < nm; ++j)
    out.joint[static_cast<std::size_t>(mothers[static_cast<std::size_t>(j)])] = nf + j + 1;
  const auto F = static_cast<std::int32_t>(s.families.size());
  lv.numfsibship = F;
  auto fresh = [](auto& a, auto... b) {
    a.deallocate();
    a.allocate(b...);
    a.fill(0);
  };
  fresh(lv.clusterfamily, 2, F);
  fresh(lv.clusterfamilysize, F);
  fresh(lv.fsib, F);
  fresh(lv.fsprobidx, F);
  lv.fsprobptr.deallocate();
  lv.fsprobptr.reallocate(F);
  fresh(lv.fsprobdim, F);
  fresh(lv.equirowcol, F, 2);
  fresh(lv.nabsorb, F);
  fresh(lv.iabsorb, 2, F);
  fresh(lv.fsibnodata, Bounds(0, F));
  fresh(lv.hsib2, lv.nallparent);
  fresh(lv.hsib, lv.nallparent);
  fresh(lv.knownprt, lv.nallparent);
  fresh(lv.prntgtype, 2, lv.nallparent);
  fresh(lv.fsibid, nf, nm);
  fresh(lv.mate1, Bounds(0, lv.nallparent), lv.nallparent);
  fresh(v.domfsibsave, F);
  fresh(v.domconstlogl, F);
  v.domfsibsave.fill(-1);
  lv.flagsnp.deallocate();
  lv.allprntgtypemissingq = 1;
  lv.maxfsibsize = 0;
  for (std::int32_t f = 1; f <= F; ++f) {
    const auto& fam = s.families[static_cast<std::size_t>(f - 1)];
    const std::int32_t i = out.joint[static_cast<std::size_t>(fam.father)];
    const std::int32_t pm = out.joint[static_cast<std::size_t>(fam.mother)], j = pm - nf;
    lv.clusterfamily(1, f) = i;
    lv.clusterfamily(2, f) = j;
    lv.clusterfamilysize(f) = static_cast<std::int32_t>(fam.offspring.size());
    lv.maxfsibsize = std::max(lv.maxfsibsize, lv.clusterfamilysize(f));
    lv.fsibid(i, j) = f;
    ++lv.hsib2(i);
    ++lv.hsib2(pm);
    lv.mate1(++lv.mate1(0, i), i) = static_cast<std::int16_t>(j);
    lv.mate1(++lv.mate1(0, pm), pm) = static_cast<std::int16_t>(i);
  }
  std::int32_t spare = F;
  for (std::int32_t j = 1; j <= nm; ++j)
    for (std::int32_t i = 1; i <= nf; ++i)
      if (lv.fsibid(i, j) == 0) lv.fsibid(i, j) = ++spare;
  for (std::int32_t f = 1; f <= F; ++f)
    lv.fsprobidx(f) = (lv.hsib2(lv.clusterfamily(1, f)) == 1 || lv.hsib2(nf + lv.clusterfamily(2, f)) == 1) ? -1 : 0;
  lv.nabsorb(1) = -1;
  lv.mabsorb.fill(0);
  lv.purefsshortcut = (v.haplodiploid == 0 && nf == 1 && nm == 1) ? 1 : 0;
  return out;
}

// Local allele list of a family: its alleles by how many distinct genotypes
// show them (most first), then the pooled entry 0 when alleles of the locus are
// missing; the single entry -1 when nothing is typed.
inline std::vector<std::int32_t> familyalleles(const std::vector<std::pair<std::int32_t, std::int32_t>>& g, int K) {
  std::vector<std::int32_t> order, count(static_cast<std::size_t>(K) + 1, 0);
  for (const auto& [a, b] : g)
    for (std::int32_t x : {a, b}) {
      if (count[static_cast<std::size_t>(x)]++ == 0) order.push_back(x);
      if (a == b) break;
    }
  if (order.empty()) return {-1};
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
    return count[static_cast<std::size_t>(x)] > count[static_cast<std::size_t>(y)];
  });
  if (static_cast<int>(order.size()) < K) order.push_back(0);
  return order;
}

// The kernels of an error-free locus (or a dominant one) over the plan's
// families, then the peeling; the structure is a tree, so every family is
// absorbed (families without typed offspring get a table of ones).
inline double kernelsandpeel(std::int32_t l, std::int32_t K) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool dom = lv.crrtmarkerdomq == 1;
  std::int32_t X = 0;
  for (std::int32_t k = 1; k <= lv.mabsorb(2); ++k) {
    const std::int32_t f = lv.nabsorb(k);
    const std::int32_t c1 = v.numfsgenotype(1, f), c2 = v.numfsgenotype(2, f);
    if (c1 + c2 == 0) {
      // Later families may only be absorbed through a single-mate parent.
      if (v.nparent(1) >= 2 && v.nparent(2) >= 2) X = 1;
      const std::int32_t rows = v.haplodiploid == 1 && !dom ? lv.numallelefs(f) : lv.fsprobdim(f);
      for (std::int32_t b = 1; b <= lv.fsprobdim(f); ++b)
        for (std::int32_t a = 1; a <= rows; ++a) lv.fsprob(a, v.fsprobloc(f) + b) = 1.0;
      lv.equirowcol(f, 1) = dom ? v.equirowsavedom(1) : (v.haplodiploid == 1 ? v.equirowsave(2) : v.equirowsave1(6));
      if (v.haplodiploid == 1) lv.equirowcol(f, 2) = dom ? v.equicolsavedom(1) : v.equicolsave(2);
      continue;
    }
    if (dom) {
      double c = 0.0;
      if ((c1 >= 1 && c2 >= 1) || v.haplodiploid == 1) fsprobcomputedom(0, 1, f, c1, c2, c);
      const std::int32_t i = 1 + static_cast<std::int32_t>(c2 > 0);
      lv.equirowcol(f, 1) = v.equirowsavedom(i);
      if (v.haplodiploid == 1) lv.equirowcol(f, 2) = v.equicolsavedom(i);
    } else if (K == 2) {
      fsprobcomputesnp(f, c1, c2, k, X);
    } else {
      double value = 0.0;
      std::int32_t valueq = 0;
      fsprobcompute1(f, lv.numallelefs(f), c1 + c2, value, k, X, valueq);
      if (valueq == 1) return value;
    }
  }
  double logl = 0.0;
  peel(l, K, numgenotypes(K), 0, logl);
  if (logl <= kImpossibleLogL) return logl;
  return lv.mabsorb(1) + lv.mabsorb(3) + lv.mabsorb(4) == lv.numfsibship ? logl : 1e300;
}

// Lays out locus l of the loaded structure as the locus driver does.
inline void layoutlocus(const oracle::Structure& s, std::int32_t l) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool dom = v.dominantmarker(l) != 0;
  const std::int32_t K = dom ? 2 : v.obsnumallele(l);
  const bool hd = v.haplodiploid == 1;
  const auto F = lv.numfsibship;
  lv.crrtmarkerdomq = dom ? 1 : 0;
  lv.crrtmarkercodomq = 1 - lv.crrtmarkerdomq;
  lv.loglikehoodconst = 0.0;
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) lv.hsib(p) = lv.hsib2(p);
  for (std::int32_t f = 1; f <= F; ++f) lv.fsib(f) = 1;
  v.numfsgenotype.deallocate();
  v.numfsgenotype.reallocate(2, F);

  // Distinct offspring genotypes and family allele lists.
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> g(static_cast<std::size_t>(F) + 1);
  std::vector<std::vector<std::int32_t>> cnt(static_cast<std::size_t>(F) + 1);
  std::vector<std::vector<std::int32_t>> list(static_cast<std::size_t>(F) + 1);
  std::int32_t total = 0, ntot = 0;
  for (std::int32_t f = 1; f <= F; ++f) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> het, hom;
    std::int32_t band = 0, noband = 0;
    for (const auto& o : s.families[static_cast<std::size_t>(f - 1)].offspring) {
      if (o.obs.missing()) continue;
      if (dom) {
        (o.obs.a1 == 1 ? band : noband) += 1;
        continue;
      }
      const auto key = std::minmax(o.obs.a1, o.obs.a2);
      ++(key.first == key.second ? hom : het)[{key.first, key.second}];
    }
    auto& gf = g[static_cast<std::size_t>(f)];
    for (const auto& [k, c] : het) gf.push_back(k), cnt[static_cast<std::size_t>(f)].push_back(c);
    for (const auto& [k, c] : hom) gf.push_back(k), cnt[static_cast<std::size_t>(f)].push_back(c);
    v.numfsgenotype(1, f) = static_cast<std::int16_t>(dom ? band : static_cast<std::int32_t>(het.size()));
    v.numfsgenotype(2, f) = static_cast<std::int16_t>(dom ? noband : static_cast<std::int32_t>(hom.size()));
    list[static_cast<std::size_t>(f)] = K == 2 ? std::vector<std::int32_t>{1, 2} : familyalleles(gf, K);
    total += static_cast<std::int32_t>(gf.size());
    ntot += static_cast<std::int32_t>(list[static_cast<std::size_t>(f)].size());
  }
  auto fresh = [](auto& a, auto... b) {
    a.deallocate();
    a.allocate(b...);
  };
  fresh(lv.clusterfamilyloc, F + 1);
  fresh(lv.fsgtype, 2, std::max(total, 1));
  fresh(lv.numfsgtype, std::max(total, 1));
  fresh(lv.numfsgtypescaled, std::max(total, 1));
  fresh(lv.locallelefs, F);
  fresh(lv.numallelefs, F);
  fresh(lv.allelefs, std::max(ntot, 1));
  fresh(v.fsprobloc, F + 1);
  std::int32_t at = 0, al = 0, cols = 0, rows = 3;
  lv.clusterfamilyloc(1) = 0;
  v.fsprobloc(1) = 0;
  for (std::int32_t f = 1; f <= F; ++f) {
    const auto& gf = g[static_cast<std::size_t>(f)];
    const auto& li = list[static_cast<std::size_t>(f)];
    // Offspring alleles in the family's local numbering (positions in its list).
    auto local = [&](std::int32_t a) {
      return static_cast<std::int8_t>(std::find(li.begin(), li.end(), a) - li.begin() + 1);
    };
    for (std::size_t j = 0; j < gf.size(); ++j) {
      ++at;
      lv.fsgtype(1, at) = local(gf[j].first);
      lv.fsgtype(2, at) = local(gf[j].second);
      lv.numfsgtype(at) = cnt[static_cast<std::size_t>(f)][j];
      lv.numfsgtypescaled(at) = v.scale2(lv.numfsgtype(at));
    }
    lv.clusterfamilyloc(f + 1) = at;
    lv.locallelefs(f) = al;
    lv.numallelefs(f) = static_cast<std::int32_t>(li.size());
    for (std::int32_t a : li) lv.allelefs(++al) = static_cast<std::int8_t>(a);
    const std::int32_t dim = K == 2 ? 3 : numgenotypes(lv.numallelefs(f));
    lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
    v.fsprobloc(f + 1) = v.fsprobloc(f) + dim;
    rows = std::max(rows, dim);
    cols += dim;
  }
  fresh(lv.fsprob, rows, std::max(cols, 1));

  // Parents: every allele of the locus, Hardy-Weinberg weights.
  const auto& p = v.obsallelefre(l);
  fresh(lv.hsprobdim, lv.nallparent);
  fresh(lv.hsprobloc, lv.nallparent + 1);
  lv.hsprobloc(1) = 0;
  auto haploid = [&](std::int32_t q) { return hd && q <= v.nparent(1); };
  for (std::int32_t q = 1; q <= lv.nallparent; ++q) {
    lv.hsprobdim(q) = static_cast<std::int16_t>(haploid(q) ? K : numgenotypes(K));
    lv.hsprobloc(q + 1) = lv.hsprobloc(q) + lv.hsprobdim(q);
  }
  fresh(lv.crrtgenotypefre, std::max(lv.hsprobloc(lv.nallparent + 1), 1));
  for (std::int32_t q = 1; q <= lv.nallparent; ++q) {
    std::int32_t slot = lv.hsprobloc(q);
    for (std::int32_t a = 1; a <= K; ++a) {
      if (haploid(q)) {
        lv.crrtgenotypefre(++slot) = p(a);
        continue;
      }
      for (std::int32_t b = a; b <= K; ++b) lv.crrtgenotypefre(++slot) = a == b ? p(a) * p(a) : 2.0 * p(a) * p(b);
    }
  }

  // Class maps: parent genotype slots to family table classes.
  if (K > 2) {
    fresh(lv.idxloc, Bounds(0, 2 * F));
    std::vector<std::int32_t> tgt;
    lv.idxloc(0) = 0;
    for (std::int32_t f = 1; f <= F; ++f) {
      const auto& li = list[static_cast<std::size_t>(f)];
      const auto n = static_cast<std::int32_t>(li.size());
      auto local = [&](std::int32_t a) {
        if (li[0] == -1) return 1;
        for (std::int32_t k = 0; k < n; ++k)
          if (li[static_cast<std::size_t>(k)] == a) return k + 1;
        return n;
      };
      for (std::int32_t side = 1; side <= 2; ++side) {
        const std::int32_t q = side == 1 ? lv.clusterfamily(1, f) : v.nparent(1) + lv.clusterfamily(2, f);
        for (std::int32_t a = 1; a <= K; ++a) {
          if (haploid(q)) {
            tgt.push_back(local(a));
            continue;
          }
          for (std::int32_t b = a; b <= K; ++b) tgt.push_back(gtypeindex(local(a), local(b), n));
        }
        lv.idxloc(2 * f + side - 2) = static_cast<std::int32_t>(tgt.size());
      }
    }
    fresh(lv.idxtgt, static_cast<std::int64_t>(tgt.size()));
    for (std::size_t i = 0; i < tgt.size(); ++i) lv.idxtgt(static_cast<std::int64_t>(i + 1)) = tgt[i];
    // The one-family shortcut reads the class frequencies of the family's classes.
    if (lv.purefsshortcut == 1 && total > 0) {
      const auto& li = list[1];
      const auto n = static_cast<std::int32_t>(li.size());
      std::vector<double> q(static_cast<std::size_t>(n) + 1, 0.0);
      double rest = 1.0;
      for (std::int32_t k = 1; k <= n; ++k)
        if (li[static_cast<std::size_t>(k - 1)] > 0)
          rest -= (q[static_cast<std::size_t>(k)] = p(li[static_cast<std::size_t>(k - 1)]));
      if (li.back() <= 0) q[static_cast<std::size_t>(n)] = li.back() < 0 ? 1.0 : rest;
      std::int32_t slot = 0;
      for (std::int32_t a = 1; a <= n; ++a)
        for (std::int32_t b = a; b <= n; ++b)
          lv.crrtgenotypefre(++slot) = a == b ? q[static_cast<std::size_t>(a)] * q[static_cast<std::size_t>(a)]
                                              : 2.0 * q[static_cast<std::size_t>(a)] * q[static_cast<std::size_t>(b)];
    }
  }
}

// Lays out locus l and runs the kernels and the peeling: the locus log
// likelihood (1e300 when families were left for the layered peeling).
inline double kernellocuslogl(const oracle::Structure& s, const Loaded& /*loaded*/, std::int32_t l) {
  layoutlocus(s, l);
  auto& v = variables;
  if (likelihoodvar.nabsorb(1) == -1) findabsorbfamily();
  return kernelsandpeel(l, v.dominantmarker(l) != 0 ? 2 : v.obsnumallele(l));
}

}  // namespace vorpel::testing
