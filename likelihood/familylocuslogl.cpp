// Locus likelihood driver: the log likelihood of the loaded structure at one
// locus, from the per-locus tables, the parents' priors, the family tables of
// the kernels, the absorption of single-mate parents and the layered peeling.
#include <algorithm>
#include <cmath>
#include <new>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/storage.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

using engine::sizegrow;

// Marks the engine busy for the length of one locus evaluation.
struct EngineBusy {
  EngineBusy() { likelihoodvar.engineactive = 1; }
  ~EngineBusy() { likelihoodvar.engineactive = 0; }
  EngineBusy(const EngineBusy&) = delete;
  EngineBusy& operator=(const EngineBusy&) = delete;
};

// The dominant table cache holds tables of one dominant class only; a
// codominant locus overwrites the store rows the cached keys point to.
void forgetdominanttables() {
  auto& v = variables;
  if (v.domfsibsave.allocated()) v.domfsibsave.fill(-1);
  likelihoodvar.lastdomclass = 0;
}

// True when no family, no haploid son and no candidate is typed at the locus.
bool nodataatlocus() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  if (lv.allprntgtypemissingq != 1 || v.alloffmissdata < 0) return false;
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f)
    if (v.numfsgenotype(1, f) != 0 || v.numfsgenotype(2, f) != 0) return false;
  if (lv.numchildh > 0)
    for (std::int32_t j = 1; j <= v.nparent(2); ++j)
      if (lv.allelehsnum(v.nparent(1) + j) > 1) return false;
  return true;
}

// Families without members at the locus (all their offspring haploid, or the
// second listing of a monoecious couple) are set aside: their factor is 1. A
// parent left without any family (a mother whose offspring are all haploid
// sons, a father of such a family only) takes no further part in the peeling,
// so its weights are summed out here: the log of their sum enters the
// constant. An individual still present in its other role is left to that
// role. Returns true when such a sum leaves the structure impossible.
bool setasideemptyfamilies(double& logl) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1);
  auto isolated = [&](std::int32_t p) {
    if (--lv.hsib(p) != 0) return false;
    if (v.numsex == 1 && v.parentjdx.allocated()) {
      const std::int32_t s = p <= np1 ? 1 : 2;
      if (v.parentjdx(p - lv.npstartloc1(s), s) > 0) return false;
    }
    double sum = 0.0;
    for (std::int32_t g = 1; g <= lv.hsprobdim(p); ++g) sum += lv.crrtgenotypefre(lv.hsprobloc(p) + g);
    if (sum <= kTinyProb) {
      logl = kImpossibleLogL;
      return true;
    }
    lv.loglikehoodconst += std::log(sum);
    return false;
  };
  lv.mabsorb(4) = 0;
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f) {
    if (lv.clusterfamilysize(f) > 0) continue;
    lv.fsib(f) = 0;
    ++lv.mabsorb(4);
    if (isolated(lv.clusterfamily(1, f))) return true;
    if (isolated(np1 + lv.clusterfamily(2, f))) return true;
  }
  return false;
}

// Table of a family without typed offspring (or the mark of an all-ones table).
void nodatafamily(std::int32_t f, std::int32_t E, std::int32_t& X, bool S) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  lv.fsibnodata(++lv.fsibnodata(0)) = static_cast<std::int16_t>(f);
  if (!S) X = 1;
  const std::int32_t row0 = v.fsprobloc(f);
  if (lv.crrtmarkerdomq == 1) {
    for (std::int32_t r = row0 + 1; r <= row0 + 3; ++r)
      for (std::int32_t c = 1; c <= 3 - v.haplodiploid; ++c) lv.fsprob(c, r) = 1.0;
    v.domfsibsave(f) = 0;
    v.domconstlogl(f) = 0.0;
    return;
  }
  if (lv.crrtmarkertype == 2 && E == 1) {
    lv.fsprob(2, row0 + 1) = -1.0;
  } else {
    const std::int32_t cols = v.haplodiploid == 1 ? lv.numallelefs(f) : lv.fsprobdim(f);
    for (std::int32_t r = row0 + 1; r <= row0 + lv.fsprobdim(f); ++r)
      for (std::int32_t c = 1; c <= cols; ++c) lv.fsprob(c, r) = 1.0;
  }
  if (E == 0) {
    if (v.haplodiploid == 0) {
      lv.equirowcol(f, 1) = v.equirowsave1(6);
    } else {
      lv.equirowcol(f, 1) = v.equirowsave(2);
      lv.equirowcol(f, 2) = v.equicolsave(2);
    }
  }
}

// Equivalence masks of family f at an error-free dominant locus.
void dominantmasks(std::int32_t f, std::int32_t c2, bool nodata) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t pf = lv.clusterfamily(1, f), pm = v.nparent(1) + lv.clusterfamily(2, f);
  const std::int32_t q = lv.prntgtype(1, pf);
  if (v.haplodiploid == 0 && lv.knownprt(pf) > 0 && lv.knownprt(pm) > 0 && q > 0 && q == lv.prntgtype(1, pm)) {
    if (q != 1) {
      lv.equirowcol(f, 1) = v.equirowsavedom(3);
    } else {
      // Both parents show the dominant phenotype: the recessive homozygote is excluded.
      lv.fsprobdim(f) = 2;
      lv.crrtgenotypefre(lv.hsprobloc(pf) + 3) = 0.0;
      lv.crrtgenotypefre(lv.hsprobloc(pm) + 3) = 0.0;
      lv.equirowcol(f, 1) = c2 > 0 ? v.equirowsavedom(4) : v.equirowsavedom(1);
    }
    return;
  }
  const std::int32_t k = nodata ? 1 : 1 + (c2 > 0 ? 1 : 0);
  lv.equirowcol(f, 1) = v.equirowsavedom(k);
  if (v.haplodiploid == 1) lv.equirowcol(f, 2) = v.equicolsavedom(k);
}

// Step 17: one kernel per family of the absorption order, chosen by the
// marker kind, the error flag and the family's genotype classes. Returns true
// when the locus is finished (logl written).
bool kernelloop(std::int32_t locus, std::int32_t nallele, std::int32_t E, std::int32_t O, double& t3, double& t2,
                double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const bool S = v.nparent(1) < 2 || v.nparent(2) < 2;
  const std::int32_t cls = v.codominantloci(locus);
  std::int32_t X = 0;
  lv.fsibnodata(0) = 0;
  for (std::int32_t k = 1; k <= lv.mabsorb(2); ++k) {
    const std::int32_t f = lv.nabsorb(k);
    if (lv.fsib(f) == 0) continue;
    const std::int32_t c1 = v.numfsgenotype(1, f), c2 = v.numfsgenotype(2, f);
    // A table view or shortcut code left by an earlier locus must not stand
    // for this locus's table: the kernels below set them afresh where they
    // use them, and a dominant table always lives in the family's fsprob block.
    lv.fsprobptr(f) = FView2<double>{};
    if (lv.fsprobidx(f) > 0) lv.fsprobidx(f) = -1;
    if (lv.crrtmarkercodomq == 1) {
      const std::int32_t na = lv.numallelefs(f);
      const std::int32_t rows = lv.fsprobdim(f), cols = v.haplodiploid == 1 ? na : lv.fsprobdim(f);
      if (c1 + c2 == 0) {
        nodatafamily(f, E, X, S);
      } else if (E == 0 && nallele == 2) {
        fsprobcomputesnp(f, c1, c2, k, X);
        if (lv.userowsnp.allocated() && lv.fsprobdim(f) > 0) {
          const std::int32_t pf = lv.clusterfamily(1, f), pm = v.nparent(1) + lv.clusterfamily(2, f);
          for (std::int32_t p : {pf, pm}) {
            // A haplodiploid family's mother has masks of her own (the
            // table's columns); the father's rows would drop her genotypes.
            const std::int16_t mask = v.haplodiploid == 1 && p == pm ? lv.equirowcol(f, 2) : lv.equirowcol(f, 1);
            lv.userowsnp(p) = static_cast<std::int16_t>(lv.userowsnp(p) & mask);
            const std::int32_t s = p == pf ? 1 : 2, i = p == pf ? pf : pm - v.nparent(1);
            if (v.numsex == 1 && v.parentjdx(i, s) > 0) {
              const std::int32_t o = lv.npstartloc1(3 - s) + v.parentjdx(i, s);
              lv.userowsnp(o) = static_cast<std::int16_t>(lv.userowsnp(o) & lv.equirowcol(f, 1));
            }
          }
        }
      } else if (E == 0) {
        std::int32_t valueq = 0;
        fsprobcompute1(f, na, c1 + c2, logl, k, X, valueq);
        if (valueq == 1) return true;
      } else if (na <= 8 && c1 + c2 == 1) {
        fsprobcompute21(cls, f, rows, cols, na, nallele, O, t3, t2);
        if (!S) X = 1;
      } else if (na <= 8) {
        std::int32_t idx = 0, idxub = 6, words = 1, impossible = 0;
        if (nallele > 2) {
          const std::int32_t N = na;
          idx = ((N * N * N - N) - 6) / 6 + 1;
          idxub = N;
          const std::int32_t B = v.haplodiploid == 0 ? (N + N * N) * (N + 2 + N * N) / 8 : (N + 1) * N * N / 2;
          words = (B + 31) / 32;
        }
        fsprobcompute2(cls, f, rows, cols, na, c1 + c2, impossible, idx, idxub, nallele, logl, k, X, words);
        if (lv.purefsshortcut >= 1 && logl < -kTinyProb) {
          if (impossible != 0) logl = kImpossibleLogL;
          return true;
        }
        if (impossible != 0) {
          logl = kImpossibleLogL;
          return true;
        }
      } else {
        std::int32_t impossible = 0;
        fsprobcompute3(cls, f, v.othererrorrate(locus) + v.droprate(locus), impossible);
        if (!S) X = 1;
        if (impossible != 0) {
          logl = kImpossibleLogL;
          return true;
        }
      }
      continue;
    }
    // Dominant locus: tables cached per family while the phenotype counts and the class stay.
    const bool nodata = c1 == 0 && c2 == 0;
    const std::int32_t key = (lv.maxfsibsize + 1) * c1 + c2;
    if (nodata) {
      nodatafamily(f, E, X, S);
    } else if (E == 1 && k <= lv.mabsorb(1) && c1 <= 20 && c2 <= 20) {
      // Absorbed without a table.
    } else if (key == v.domfsibsave(f)) {
      lv.loglikehoodconst += v.domconstlogl(f);
    } else if (E == 1 || v.haplodiploid == 1 || (c1 >= 1 && c2 >= 1) || k > lv.mabsorb(1)) {
      fsprobcomputedom(E, v.dominantloci(locus), f, c1, c2, v.domconstlogl(f));
      v.domfsibsave(f) = key;
    }
    if (E == 0) dominantmasks(f, c2, nodata);
  }
  return false;
}

}  // namespace

bool locusprepare(std::int32_t locus, std::int32_t nallele, double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t nfs = lv.numfsibship;

  // Step 1: marker kind and error flags.
  logl = 0.0;
  lv.crrtmarkerdomq = v.dominantmarker(locus) == 1 ? 1 : 0;
  lv.crrtmarkercodomq = 1 - lv.crrtmarkerdomq;
  lv.crrtmarkertype = nallele >= 3 ? nallele : (lv.crrtmarkerdomq == 1 ? 1 : 2);
  const std::int32_t E = v.locuserror(locus);
  const std::int32_t O = v.othererrorrate(locus) >= 1e-8 ? 1 : 0;
  const bool two = nallele <= 2;

  // Step 2.
  lv.purefsshortcut = lv.genotypefreshortcut;
  if (lv.purefsshortcut == 1 && lv.infergtypeprnt > 0) lv.purefsshortcut = 2;

  // Step 3: the genotype frequencies of a two-allele locus.
  if (two) {
    const std::int32_t c = v.locus2loc(locus);
    const auto& t = v.locus2gtypefre;
    if (!t.allocated() || c - v.l2lb(1) < 0 || c - v.l2lb(1) > t.ubound(2)) computegtypefre(c, c);
  }
  // Step 4.
  if (!two) locusparentroom(nallele);

  // Step 5: genotype-inference resets and the caches a multi-allelic locus overwrites.
  if (lv.infergtypeprnt != 0) {
    if (lv.crrtmarkerdomq == 1) {
      lv.firstdomlocusidx = 0;
      forgetdominanttables();
    } else {
      lv.firstsnplocusidx = 0;
    }
  }
  if (!two) {
    lv.firstdomlocusidx = 0;
    lv.firstsnplocusidx = 0;
  }
  if (lv.crrtmarkercodomq == 1 && lv.lastdomclass != 0) forgetdominanttables();

  // Steps 6 to 8.
  if (lv.anyknownprtq(1) != 0) locuscandidategenotypes(locus, nallele);
  if (lv.numchildh > 0) locushaploidsons(locus, nallele);
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) lv.hsib(p) = lv.hsib2(p);
  for (std::int32_t f = 1; f <= nfs; ++f) lv.fsib(f) = 1;

  // Step 9: per-locus tables.
  if (two) {
    twoallelelocustables(locus);
  } else {
    multiallelelocustables(locus, nallele, E, O, logl);
    if (logl <= kImpossibleLogL) return true;
  }

  // Step 10: nothing observed at the locus; a new dominant class empties the cache.
  if (nodataatlocus()) return true;
  if (lv.crrtmarkerdomq == 1 && v.dominantloci(locus) != lv.lastdomclass) {
    if (v.domfsibsave.allocated()) v.domfsibsave.fill(-1);
    lv.lastdomclass = v.dominantloci(locus);
  }

  // Step 11: dimensions, genotype maps and scaled counts.
  std::int32_t A = 2;
  if (!two)
    for (std::int32_t f = 1; f <= nfs; ++f) A = std::max(A, lv.numallelefs(f));
  lv.maxfsprobdim = numgenotypes(A);
  lv.maxfshsdim = std::max(lv.maxfsprobdim, lv.maxhsprobdim);
  std::int32_t need = 6 * nfs;
  if (!two) {
    need = 0;
    for (std::int32_t p = 1; p <= lv.nallparent; ++p) need += lv.hsprobdim(p) * lv.mate1(0, p);
  }
  sizegrow(lv.idxtgt, std::max(need, 1));
  if (two) {
    std::int32_t& state = lv.crrtmarkerdomq == 1 ? lv.firstdomlocusidx : lv.firstsnplocusidx;
    if (state == 1) {
      lv.idxloc(0) = 0;
      for (std::int32_t j = 1; j <= 2 * nfs; ++j) {
        lv.idxloc(j) = 3 * j;
        for (std::int32_t x = 1; x <= 3; ++x) lv.idxtgt(3 * (j - 1) + x) = x;
      }
      if (lv.crrtmarkerdomq == 1) state = 2;
    }
  } else if (!(lv.purefsshortcut == 1 && E == 0) && !(lv.inferg2 != 0 && v.numsex == 2)) {
    genotypemaps();
  }
  if (lv.crrtmarkercodomq == 1 && lv.inferg2 == 0) scaledcounts(locus, nallele);

  // Step 12: parent priors.
  setgtypefre(locus, nallele, logl);
  if (logl <= kImpossibleLogL) return true;

  // Step 13: haploid sons, then the families left without members.
  std::int32_t done = 0;
  foldhaploidsons(locus, logl, done);
  if (done != 0) return true;
  return setasideemptyfamilies(logl);
}

namespace {

void locuslogl(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t nfs = lv.numfsibship;
  const std::int32_t E = v.locuserror(locus);
  const std::int32_t O = v.othererrorrate(locus) >= 1e-8 ? 1 : 0;
  if (locusprepare(locus, nallele, logl)) return;

  // Step 14: selfed offspring under the selfing model.
  if (v.numsex == 1 && lv.selfprnt.allocated() && lv.selfprnt(0) > 0 && selfingmodel()) {
    double x = 0.0;
    absorbselfedoffspring(locus, x);
    if (x < 10.0) {
      logl = x;
      return;
    }
  }

  // Steps 15 and 16: family-table layout and the absorption order.
  familytablelayout(E);
  if (nfs >= 1 && lv.nabsorb(1) == -1) findabsorbfamily();

  // Steps 17 to 20: kernels, absorption of single-mate parents, layered peeling.
  double t3 = 0.0, t2 = 0.0;
  // The masks of the genotypes still needed are ANDed per family by the
  // kernel loop: every locus starts from all genotypes.
  if (lv.userowsnp.allocated() && E == 0 && nallele == 2 && lv.crrtmarkercodomq == 1) lv.userowsnp.fill(-1);
  if (kernelloop(locus, nallele, E, O, t3, t2, logl)) return;
  if (lv.crrtmarkercodomq == 1 && E == 1) {
    const std::int32_t cls = v.codominantloci(locus);
    lv.loglikehoodconst += t3 * v.fsprobconst1(1, cls) + t2 * v.fsprobconst1(2, cls);
  }
  peel(locus, nallele, ngenotype, E, logl);
  if (logl <= kImpossibleLogL) return;
  if (lv.mabsorb(1) + lv.mabsorb(3) + lv.mabsorb(4) == nfs) return;
  if (v.numsex == 2) {
    // Parts of the structure split off by the families set aside and summed up by the peeling.
    double sum = 0.0;
    if (!finishedhosts(sum)) {
      logl = kImpossibleLogL;
      return;
    }
    lv.loglikehoodconst += sum;
  }
  layeredlocuslogl(locus, nallele, ngenotype, logl);
}

}  // namespace

void familylocuslogl(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl) {
  EngineBusy busy;
  likelihoodvar.loglikehoodconst = 0.0;
  stoponoutofmemory("FamilyLocusLogL", [&] { locuslogl(locus, nallele, ngenotype, logl); });
}

}  // namespace vorpel
