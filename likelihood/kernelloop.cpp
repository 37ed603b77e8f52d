// The locus driver's family loop: one full-sib kernel per family in the order
// of the absorption plan, then the peeling of single-mate parents.
#include <stdexcept>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/fskernels.hpp"

namespace vorpel {

namespace {

// Fills family f's table with ones (a family without typed offspring).
void fillones(std::int32_t f, std::int32_t rows, std::int32_t cols) {
  // The table is a column-major block whose columns follow fsprobloc(f), so column c2 sits at col0
  // + c2. Only rows by cols entries are written, and the caller must pass the extents its readers
  // will use.
  auto& lv = likelihoodvar;
  const std::int32_t col0 = variables.fsprobloc(f);
  for (std::int32_t c2 = 1; c2 <= cols; ++c2)
    for (std::int32_t c1 = 1; c1 <= rows; ++c1) lv.fsprob(c1, col0 + c2) = 1.0;
}

// Equivalence masks of family f at an error-free dominant locus.
void dominantmasks(std::int32_t f, std::int32_t c1, std::int32_t c2) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  // Fathers occupy the first positions and mothers follow after npstartloc1(2), so pf and pm index
  // the same per-parent arrays.
  const bool nodata = c1 == 0 && c2 == 0;
  const std::int32_t pf = lv.clusterfamily(1, f), pm = lv.npstartloc1(2) + lv.clusterfamily(2, f);
  const std::int32_t qf = lv.prntgtype(1, pf), qm = lv.prntgtype(1, pm);
  if (v.haplodiploid != 1 && qf > 0 && qf == qm) {
    // Both parents are candidates typed with the same phenotype.
    if (qf != 1) {
      lv.equirowcol(f, 1) = v.equirowsavedom(3);
      return;
    }
    // With both parents of phenotype 1, the table shrinks to two classes and the third genotype's
    // weight is cleared for both parents. The weights belong to the parents, not the family, so
    // their other families see the change too.
    lv.fsprobdim(f) = 2;
    lv.crrtgenotypefre(lv.hsprobloc(pf) + 3) = 0.0;
    lv.crrtgenotypefre(lv.hsprobloc(pm) + 3) = 0.0;
    lv.equirowcol(f, 1) = c2 > 0 ? v.equirowsavedom(4) : v.equirowsavedom(1);
    return;
  }
  // The mask index is 2 once the second count is positive and 1 otherwise: counts (3, 0) give 1,
  // counts (0, 2) or (3, 2) give 2.
  const std::int32_t i = nodata ? 1 : 1 + static_cast<std::int32_t>(c2 > 0);
  lv.equirowcol(f, 1) = v.equirowsavedom(i);
  if (v.haplodiploid == 1) lv.equirowcol(f, 2) = v.equicolsavedom(i);
}

// ANDs family f's row mask into the genotypes still needed by its parents
// (and, in monoecious data, by the same individuals in their other role).
void markuserows(std::int32_t f) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t parents[2] = {lv.clusterfamily(1, f), lv.npstartloc1(2) + lv.clusterfamily(2, f)};
  const auto mask = static_cast<std::uint16_t>(lv.equirowcol(f, 1));
  for (std::int32_t p : parents) {
    // ANDing can only clear bits, so a bit survives when every family of the parent keeps it,
    // whatever order the families come in.
    lv.userowsnp(p) = static_cast<std::int16_t>(static_cast<std::uint16_t>(lv.userowsnp(p)) & mask);
    if (v.numsex == 1 && v.parentjdx.allocated()) {
      const std::int32_t s = fstable::sexof(p);
      const std::int32_t j = v.parentjdx(p - lv.npstartloc1(s), s);
      if (j > 0) {
        // The other role lies in the opposite sex's block: s = 1 leads to 3 - s = 2 and the
        // reverse.
        const std::int32_t q = lv.npstartloc1(3 - s) + j;
        lv.userowsnp(q) = static_cast<std::int16_t>(static_cast<std::uint16_t>(lv.userowsnp(q)) & mask);
      }
    }
  }
}

}  // namespace

// Returns true when logl is final: a kernel found the family decisive, peeling reached the
// impossible value, or the absorbed counts add up to all families. False leaves the rest to a
// later phase.
bool familykernels(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t E = v.locuserror(locus);
  const bool dom = lv.crrtmarkerdomq == 1;
  const bool hd = v.haplodiploid == 1;
  const bool twoallele = nallele <= 2;
  const bool S = v.nparent(1) < 2 || v.nparent(2) < 2;
  // X turns 1 at the first family without data, provided each sex has at least two parents, and
  // stays so for the kernels of later families. Their order in nabsorb therefore matters.
  std::int32_t X = 0;
  lv.fsibnodata(0) = 0;
  auto nodata = [&](std::int32_t f) {
    // Slot 0 is the count and the family numbers follow it; nodatatables walks this list later.
    lv.fsibnodata(0) = static_cast<std::int16_t>(lv.fsibnodata(0) + 1);
    lv.fsibnodata(lv.fsibnodata(0)) = static_cast<std::int16_t>(f);
    if (!S) X = 1;
  };

  for (std::int32_t k = 1; k <= lv.mabsorb(2); ++k) {
    const std::int32_t f = lv.nabsorb(k);
    if (lv.fsib(f) == 0) continue;
    const std::int32_t c1 = v.numfsgenotype(1, f), c2 = v.numfsgenotype(2, f);
    const std::int32_t counts[2] = {c1, c2};

    if (dom) {
      lv.fsprobdim(f) = 3;
      // The key packs both counts in base maxfsibsize + 1, so distinct pairs get distinct keys:
      // with a largest family of 4, (1, 2) gives 7 and (2, 1) gives 11.
      const std::int32_t key = (lv.maxfsibsize + 1) * c1 + c2;
      if (c1 == 0 && c2 == 0) {
        nodata(f);
        fillones(f, 3 - static_cast<std::int32_t>(hd), 3);
        // The ones have overwritten any saved table. Key 0 cannot match a family with typed
        // offspring, whose key is at least 1, so its next typed locus does not reuse them.
        v.domfsibsave(f) = 0;
        v.domconstlogl(f) = 0.0;
      } else if (E == 1 && k <= lv.mabsorb(1) && c1 <= 20 && c2 <= 20) {
        // No table: the peeling reads the dominant class's count tables.
      } else if (key == v.domfsibsave(f)) {
        // The counts match those the table was filled for, so only the saved constant has to enter
        // this locus's total.
        lv.loglikehoodconst += v.domconstlogl(f);
      } else if (E == 1 || hd || (c1 >= 1 && c2 >= 1) || k > lv.mabsorb(1)) {
        fsprobcomputedom(E, v.dominantloci(locus), f, counts, v.domconstlogl(f));
        // The key is stored only where the table is filled. Branches that skip the table leave the
        // key alone, and it still describes what the table holds.
        v.domfsibsave(f) = key;
      }
      if (E == 0) dominantmasks(f, c1, c2);
      continue;
    }

    // Cleared ahead of the no-data branch as well, which calls no kernel that could replace a
    // pointer left by an earlier locus.
    lv.fsprobptr(f) = FView2<double>{};
    if (lv.fsprobidx(f) > 0) lv.fsprobidx(f) = -1;
    if (c1 + c2 == 0) {
      nodata(f);
      if (twoallele) lv.fsprobdim(f) = 3;
      if (E == 1 && twoallele) {
        // A negative entry cannot be a probability, so it serves as a mark here and the ones are
        // not written.
        lv.fsprob(2, v.fsprobloc(f) + 1) = -1.0;
      } else {
        fillones(f, hd ? lv.numallelefs(f) : lv.fsprobdim(f), lv.fsprobdim(f));
      }
      if (E == 0) {
        if (hd) {
          lv.equirowcol(f, 1) = v.equirowsave(2);
          lv.equirowcol(f, 2) = v.equicolsave(2);
        } else {
          lv.equirowcol(f, 1) = v.equirowsave1(6);
        }
      }
      continue;
    }
    if (E != 0) throw std::logic_error("familykernels: the kernels of loci with genotyping errors are not built yet");
    if (twoallele) {
      fsprobcomputesnp(f, counts, k, X);
      if (lv.userowsnp.allocated() && lv.fsprobdim(f) > 0) markuserows(f);
    } else {
      double value = 0.0;
      std::int32_t valueq = 0;
      // valueq = 1 means value already settles the locus, so the loop ends without peeling.
      fsprobcompute1(f, lv.numallelefs(f), c1 + c2, value, k, X, valueq);
      if (valueq == 1) {
        logl = value;
        return true;
      }
    }
  }

  // Peeling waits until the loop has handled all planned families, since a parent's families may
  // lie anywhere in the order.
  peel(locus, nallele, ngenotype, E, logl);
  if (logl <= kImpossibleLogL) return true;
  return lv.mabsorb(1) + lv.mabsorb(3) + lv.mabsorb(4) == lv.numfsibship;
}

}  // namespace vorpel
