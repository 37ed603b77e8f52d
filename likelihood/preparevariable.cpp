// Family tables of a loaded structure: family numbering, mates, sizes, member
// lists in family order, candidates behind the parents, and the per-structure
// work arrays of the locus code.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <new>

#include "control/errorstop.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/storage.hpp"
#include "prep/scaling.hpp"

namespace vorpel {

namespace {

using engine::sizeexact;
using engine::sizegrow;

// No parent: any number not above 0.
std::int32_t assignedparent(std::int32_t offspring, std::int32_t sex) {
  const auto& inferred = variables.inferparentprt;
  return inferred.associated() ? inferred(offspring, sex) : 0;
}

// The candidate standing behind parent p of sex s, from its family with the
// members list: the assigned parent of the first offspring, else the first
// known parent among the members, else (fathers of samples with haploid
// offspring) the assigned father of the first diploid member.
void knownparentof(std::int32_t p, std::int32_t s, const FView<std::int16_t>& list, std::int32_t n) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  // An entry that is already positive stays, so across secondpass's calls the first family to
  // yield a candidate decides. A family that yields none leaves the entry at or below zero, and
  // the parent's next family tries again.
  if (v.numcandidate(s) < 1 || lv.knownprt(p) > 0 || n < 1) return;
  lv.knownprt(p) = assignedparent(list(1), s);
  if (lv.knownprt(p) <= 0 && v.numknownprnt(s) > 0) {
    for (std::int32_t k = 1; k <= n; ++k) {
      if (v.indivparent(list(k), s) > 0) {
        lv.knownprt(p) = v.indivparent(list(k), s);
        break;
      }
    }
  }
  // The first offspring may be haploid, so the father is looked up once more through a member
  // whose ploidy is not 1. The search stops at the first such member even when its assigned father
  // is not above 0.
  if (lv.knownprt(p) <= 0 && s == 1 && v.smplsizedh(1) > 0) {
    for (std::int32_t k = 1; k <= n; ++k) {
      if (v.offploid(list(k)) != 1) {
        lv.knownprt(p) = assignedparent(list(k), s);
        break;
      }
    }
  }
}

// Releases the layered-peeling tables so that the peeling sizes them anew.
void releasepeelingtables() {
  auto& lv = likelihoodvar;
  // The allocation of zsum stands for its whole group here: the seven arrays are released together
  // or not at all. The two-sex groups below are keyed in the same way on doubleabsorb and
  // notabsorb2indivq.
  if (lv.zsum.allocated()) {
    lv.zsum.deallocate();
    lv.xvalue.deallocate();
    lv.xrange.deallocate();
    lv.zrange.deallocate();
    lv.layerrange.deallocate();
    lv.peelindiv.deallocate();
    lv.newlayerq.deallocate();
  }
  if (variables.numsex == 2 && lv.doubleabsorb.allocated()) {
    lv.doubleabsorb.deallocate();
    lv.changedpairiter.deallocate();
    lv.layerrange2.deallocate();
  }
  if (variables.numsex == 2 && lv.notabsorb2indivq.allocated()) {
    lv.notabsorb2indivq.deallocate();
    lv.absorbsingleid.deallocate();
    lv.absorbsinglesex.deallocate();
  }
  lv.parentprt2.deallocate();
  lv.monomateflag.deallocate();
}

// Whether the data have two-allele loci (the member lists carry their packed positions).
bool twoallelestructure() {
  return variables.locus2.allocated() && variables.locus2(0) > 0;
}

// The structure's parent counts and its family count and most mates of one
// parent (nfamily: the builder's count, or 0 to count the pairs with
// offspring).
void familycounts(std::int16_t nfamily) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  lv.infergtypesex = 0;
  lv.infergtypeprnt = 0;
  lv.infergtype.fill(0);
  lv.inferg2 = 0;
  lv.mabsorb.fill(0);
  lv.nallparent = np1 + np2;
  lv.maxnumparent = std::max(np1, np2);
  // Father i is parent i and mother j is parent np1 + j in every table that runs over all parents.
  // With 3 fathers, mother 2 is parent 5.
  lv.npstartloc1(1) = 0;
  lv.npstartloc1(2) = np1;
  const bool twoormore = np1 >= 2 && np2 >= 2;

  // With at most one parent on one side, each parent of the other side makes one family, so the
  // larger count serves as both numbers. One father and four mothers give 4 families and up to 4
  // mates. This relies on every parent having offspring.
  if (!twoormore) {
    lv.numfsibship = lv.maxnumparent;
    lv.maxnummate = lv.maxnumparent;
  } else if (nfamily > 0) {
    lv.numfsibship = nfamily;
    lv.maxnummate = std::max(annealvariables.maxnumpartner(1), annealvariables.maxnumpartner(2));
  } else {
    lv.numfsibship = 0;
    lv.maxnummate = 0;
    // Families are counted in the fathers' loop only; the mothers' loop below just raises the
    // maximum, or each pair would count twice. If pairs (1,1), (1,2) and (2,2) of two fathers and
    // two mothers have offspring, there are 3 families and at most 2 mates.
    for (std::int32_t i = 1; i <= np1; ++i) {
      std::int32_t m = 0;
      for (std::int32_t j = 1; j <= np2; ++j) m += v.nchild(i, j) > 0 ? 1 : 0;
      lv.numfsibship += m;
      lv.maxnummate = std::max(lv.maxnummate, m);
    }
    for (std::int32_t j = 1; j <= np2; ++j) {
      std::int32_t m = 0;
      for (std::int32_t i = 1; i <= np1; ++i) m += v.nchild(i, j) > 0 ? 1 : 0;
      lv.maxnummate = std::max(lv.maxnummate, m);
    }
  }
  const std::int32_t nfs = lv.numfsibship;
  lv.nsibstartloc(1) = 0;
  lv.nsibstartloc(2) = nfs;
}

// Sizes the family and parent tables for the counts.
void sizefamilytables() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  const std::int32_t nall = lv.nallparent, nfs = lv.numfsibship;
  sizeexact(lv.idxloc, Bounds(0, 2 * nfs));
  // Allocated afresh on every call, because firstpass counts up row 0 without clearing it and so
  // relies on it starting at zero.
  lv.mate1.deallocate();
  lv.mate1.allocate(Bounds(0, lv.maxnummate), nall);
  // When fsib is resized its companions are dropped, and they are then sized from its actual upper
  // bound rather than from nfs. The family tables thus keep one common extent, as hsib and its
  // companions do below.
  if (sizegrow(lv.fsib, nfs)) {
    lv.clusterfamily.deallocate();
    lv.clusterfamilysize.deallocate();
    lv.fsibnodata.deallocate();
  }
  sizegrow(lv.clusterfamily, 2, lv.fsib.ubound(1));
  sizegrow(lv.clusterfamilysize, lv.fsib.ubound(1));
  sizegrow(lv.fsibnodata, Bounds(0, lv.fsib.ubound(1)));
  if (sizegrow(lv.hsib, nall)) {
    lv.hsib2.deallocate();
    lv.knownprt.deallocate();
    lv.prntgtype.deallocate();
  }
  sizegrow(lv.hsib2, lv.hsib.ubound(1));
  sizegrow(lv.knownprt, lv.hsib.ubound(1));
  sizegrow(lv.prntgtype, 2, lv.hsib.ubound(1));
  sizegrow(lv.fsibid, np1, np2);
  if (lv.userowsnp.allocated()) sizegrow(lv.userowsnp, nall);
  const bool haploidsample = v.smplsizedh(1) > 0;
  if (haploidsample) {
    sizegrow(lv.familyindivloch, Bounds(0, np2));
    // firstpass adds to these counts, so they must be cleared even when the array is reused from
    // an earlier structure. The same holds for hsfamilysize below.
    for (std::int32_t j = 0; j <= np2; ++j) lv.familyindivloch(j) = 0;
  }
  sizegrow(v.hsfamilysize, nall);
  for (std::int32_t p = 1; p <= nall; ++p) v.hsfamilysize(p) = 0;
}

// First pass: spare numbers of the pairs without offspring, sizes, ploidy
// counts and the mate lists (mothers ascending, fathers ascending within).
void firstpass() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  const std::int32_t nfs = lv.numfsibship;
  const bool haploidsample = v.smplsizedh(1) > 0;
  v.numchild = 0;
  lv.numchildh = 0;
  // Pairs without offspring are numbered from nfs + 1 on, clear of the numbers 1 to nfs that
  // secondpass gives to the others, so each pair has its own number. With 2 fathers, 3 mothers and
  // 4 families, the two empty pairs get 5 and 6. This needs nfs to equal the number of pairs with
  // offspring.
  std::int32_t spare = nfs;
  // Mothers run in the outer loop so that the haploid offspring collected in kdxtgt lie grouped by
  // mother, which is the order memberarrays relies on when it copies them.
  for (std::int32_t j = 1; j <= np2; ++j) {
    for (std::int32_t i = 1; i <= np1; ++i) {
      const std::int32_t n = v.nchild(i, j);
      if (n <= 0) {
        lv.fsibid(i, j) = ++spare;
        continue;
      }
      v.hsfamilysize(i) = static_cast<std::int16_t>(v.hsfamilysize(i) + n);
      v.hsfamilysize(np1 + j) = static_cast<std::int16_t>(v.hsfamilysize(np1 + j) + n);
      std::int32_t haploid = 0;
      // Three cases: no haploid offspring in the sample, only haploid ones, or both. Only the
      // mixed case has to look at each member's ploidy.
      if (v.smplsizedh(1) == 0) {
        v.numchild += n;
      } else if (v.smplsizedh(2) == 0) {
        haploid = n;
        for (std::int32_t k = 1; k <= n; ++k) v.kdxtgt(lv.numchildh + k) = v.familystructure(i, j)(k);
      } else {
        for (std::int32_t k = 1; k <= n; ++k) {
          const std::int16_t o = v.familystructure(i, j)(k);
          if (v.offploid(o) == 1) {
            ++haploid;
            // numchildh moves on only after the whole pair is done, so the pair's own haploid
            // count serves as the offset here.
            v.kdxtgt(lv.numchildh + haploid) = o;
          } else {
            ++v.numchild;
          }
        }
      }
      lv.numchildh += haploid;
      if (haploidsample) lv.familyindivloch(j) = static_cast<std::int16_t>(lv.familyindivloch(j) + haploid);
      // Row 0 holds the number of mates so far, and its raised value is also the row where the new
      // mate goes.
      lv.mate1(++lv.mate1(0, i), i) = static_cast<std::int16_t>(j);
      lv.mate1(++lv.mate1(0, np1 + j), np1 + j) = static_cast<std::int16_t>(i);
    }
  }
}

// The member lists' sizes, and the haploid offspring in family order.
void memberarrays() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  const std::int32_t nfs = lv.numfsibship;
  sizeexact(v.familyindiv, std::max(v.numchild, 1));
  sizegrow(lv.familyindivloc, Bounds(0, nfs));
  lv.maxfsibsizeh = 0;
  if (lv.numchildh > 0) {
    sizeexact(lv.familyindivh, lv.numchildh);
    for (std::int32_t j = 1; j <= np2; ++j) {
      // The largest count must be taken before the next line turns the count into a running end.
      // Counts 3, 0, 2 become ends 3, 3, 5 with a maximum of 3, and mother 3 then owns places 4 to
      // 5.
      lv.maxfsibsizeh = std::max<std::int32_t>(lv.maxfsibsizeh, lv.familyindivloch(j));
      lv.familyindivloch(j) = static_cast<std::int16_t>(lv.familyindivloch(j) + lv.familyindivloch(j - 1));
    }
    // The distinct alleles among a mother's haploid offspring can exceed neither the allele number
    // nor the number of those offspring, so the smaller one bounds the rows.
    const std::int32_t m = std::min(v.maxobsnumallele, lv.maxfsibsizeh);
    lv.numgtypeh.deallocate();
    lv.hapgtype.deallocate();
    lv.numgtypeh.allocate(m, np2);
    lv.hapgtype.allocate(Bounds(0, m), np2);
    // Both branches give the same order, mothers ascending and fathers ascending within. The mixed
    // sample copies the list gathered by firstpass, while the purely haploid one walks the mate
    // lists and takes whole families.
    if (v.smplsizedh(2) != 0) {
      for (std::int32_t k = 1; k <= lv.numchildh; ++k) lv.familyindivh(k) = static_cast<std::int16_t>(v.kdxtgt(k));
    } else {
      std::int32_t at = 0;
      for (std::int32_t j = 1; j <= np2; ++j)
        for (std::int32_t k = 1; k <= lv.mate1(0, np1 + j); ++k) {
          const std::int32_t i = lv.mate1(k, np1 + j);
          for (std::int32_t x = 1; x <= v.nchild(i, j); ++x) lv.familyindivh(++at) = v.familystructure(i, j)(x);
        }
    }
  }
  if (twoallelestructure()) {
    sizeexact(v.familyindivll, 3, std::max(v.numchild, 1));
    lv.flagsnp.deallocate();
  }
}

// Second pass: the families, fathers ascending and each father's mates in
// mate-list order.
void secondpass() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1);
  const std::int32_t nall = lv.nallparent;
  const bool twoallele = twoallelestructure();
  // Family f holds the places familyindivloc(f - 1) + 1 to familyindivloc(f) of familyindiv, so
  // entry 0 must be zero before the first family is placed.
  lv.familyindivloc(0) = 0;
  for (std::int32_t p = 1; p <= nall; ++p) {
    lv.knownprt(p) = 0;
    lv.hsib2(p) = 0;
  }
  lv.maxfsibsize = 0;
  std::int32_t f = 0;
  for (std::int32_t i = 1; i <= np1; ++i) {
    for (std::int32_t m = 1; m <= lv.mate1(0, i); ++m) {
      const std::int32_t j = lv.mate1(m, i);
      ++f;
      const std::int32_t start = lv.familyindivloc(f - 1);
      std::int32_t count = 0;
      // The count runs on from call to call, so two appends for one family put their members one
      // after the other in a single block.
      auto append = [&](std::int32_t a, std::int32_t b, bool diploidonly) {
        for (std::int32_t k = 1; k <= v.nchild(a, b); ++k) {
          const std::int16_t o = v.familystructure(a, b)(k);
          if (diploidonly && v.offploid(o) == 1) continue;
          ++count;
          v.familyindiv(start + count) = o;
        }
      };
      if (lv.numchildh > 0) {
        append(i, j, true);
      } else {
        // In one-sex data one individual can appear under a father number and a mother number.
        // Here mr is the mother number of father i, and fr is the father number of mother j;
        // values below 1 mean there is no such role.
        std::int32_t fr = 0, mr = 0;
        if (v.numsex == 1) {
          mr = v.parentjdx(i, 1);
          fr = v.parentjdx(j, 2);
        }
        // The test mr != j leaves out selfing, where both numbers belong to one individual. If
        // father 1 is also mother 4 and father 3 is also mother 2, pair (1,2) lists the offspring
        // of both (1,2) and (3,4). Pair (3,4) keeps its family number but gets no members.
        if (v.numsex == 1 && mr >= 1 && mr != j && fr >= 1 && v.nchild(fr, mr) > 0) {
          // The two pairs are one couple: listed once, at the lower father number.
          if (i < fr) {
            append(i, j, false);
            append(fr, mr, false);
          }
        } else {
          append(i, j, false);
        }
      }
      lv.fsibid(i, j) = f;
      // A family left without members still gets its end, equal to the previous one, so the blocks
      // stay continuous.
      lv.familyindivloc(f) = static_cast<std::int16_t>(start + count);
      ++lv.hsib2(i);
      ++lv.hsib2(np1 + j);
      lv.maxfsibsize = std::max(lv.maxfsibsize, count);
      lv.clusterfamily(1, f) = i;
      lv.clusterfamily(2, f) = j;
      lv.clusterfamilysize(f) = count;
      if (twoallele) {
        for (std::int32_t k = start + 1; k <= start + count; ++k) {
          const std::int32_t o = v.familyindiv(k);
          // Packed position of member o: eight individuals share one unit, and each takes two
          // bits. Individual 11 gives unit (11 + 7) / 8 = 2 and bit offset 2 * (10 % 8) = 4. The
          // third row leads from the member back to its family.
          v.familyindivll(1, k) = static_cast<std::int16_t>((o + 7) / 8);
          v.familyindivll(2, k) = static_cast<std::int16_t>(2 * ((o - 1) % 8));
          v.familyindivll(3, k) = static_cast<std::int16_t>(f);
        }
      }
      if (v.allcandidate >= 1) {
        // The pair's own offspring list is passed, not the block just written, so haploid members
        // and the members of an emptied reciprocal pair still count in the search for a candidate.
        knownparentof(i, 1, v.familystructure(i, j), v.nchild(i, j));
        knownparentof(np1 + j, 2, v.familystructure(i, j), v.nchild(i, j));
      }
    }
  }
}

// A father whose families hold only haploid offspring has no candidate.
void haploidfathers() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1);
  if (lv.numchildh > 0) {
    for (std::int32_t i = 1; i <= np1; ++i) {
      if (lv.knownprt(i) <= 0) continue;
      bool diploid = false;
      // With haploid offspring present, secondpass counts only diploid members in
      // clusterfamilysize, so one size above zero proves a diploid offspring.
      for (std::int32_t m = 1; m <= lv.mate1(0, i) && !diploid; ++m)
        diploid = lv.clusterfamilysize(lv.fsibid(i, lv.mate1(m, i))) > 0;
      if (!diploid) lv.knownprt(i) = 0;
    }
  }
}

// One-sex data: selfing parents and one candidate for both roles.
void selfingparents() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  const bool twoormore = np1 >= 2 && np2 >= 2;
  if (v.numsex == 1) {
    sizegrow(lv.selfprnt, Bounds(0, np1));
    lv.selfprnt(0) = 0;
    for (std::int32_t i = 1; i <= np1; ++i) {
      const std::int32_t m = v.parentjdx(i, 1);
      if (m <= 0) continue;
      lv.selfprnt(++lv.selfprnt(0)) = i;
      // Both roles of one individual must name the same candidate, and the father role's wins if
      // it is set. If father 2 has none and his mother role has candidate 7, both end with 7.
      if (lv.knownprt(i) != lv.knownprt(np1 + m)) {
        if (lv.knownprt(i) > 0)
          lv.knownprt(np1 + m) = lv.knownprt(i);
        else
          lv.knownprt(i) = lv.knownprt(np1 + m);
      }
    }
    if (twoormore && sizegrow(lv.i1bflag, lv.maxnumparent)) lv.i1bflag.fill(0);
  }
}

// Candidates of the structure.
void structurecandidates() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), nall = lv.nallparent;
  lv.anyknownprtq.fill(0);
  if (v.allcandidate < 1) {
    for (std::int32_t p = 1; p <= nall; ++p) lv.prntgtype(1, p) = 0;
    lv.allprntgtypemissingq = 1;
  } else {
    // Entry 2 of the flags stands for the fathers, entry 3 for the mothers and entry 1 for either.
    // The genotype is cleared only for parents without a candidate; the entries of the others are
    // left as they are.
    for (std::int32_t p = 1; p <= nall; ++p) {
      if (lv.knownprt(p) > 0)
        lv.anyknownprtq(p <= np1 ? 2 : 3) = 1;
      else
        lv.prntgtype(1, p) = 0;
    }
    lv.anyknownprtq(1) = (lv.anyknownprtq(2) != 0 || lv.anyknownprtq(3) != 0) ? 1 : 0;
    if (lv.anyknownprtq(1) == 0) lv.allprntgtypemissingq = 1;
  }
}

// Steps 1 to 11: counts, numbering, mates, member lists and candidates.
void familytables(std::int16_t nfamily) {
  // The order matters: the counts size the tables, firstpass supplies the offspring numbers and
  // mate lists that memberarrays and secondpass use, and haploidfathers reads secondpass's sizes.
  // It runs before selfingparents, so a cleared father can still take the candidate of his mother
  // role. structurecandidates comes last because it reads the settled candidates.
  familycounts(nfamily);
  sizefamilytables();
  firstpass();
  memberarrays();
  secondpass();
  haploidfathers();
  selfingparents();
  structurecandidates();
}

// Steps 12 to 20: the per-structure work arrays of the locus code.
void worktables(std::int32_t& flag, std::int32_t locus, std::int32_t selfest) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  const std::int32_t nfs = lv.numfsibship, nall = lv.nallparent;
  const bool twoormore = np1 >= 2 && np2 >= 2;

  if (sizeexact(lv.nabsorb, nfs)) lv.iabsorb.deallocate();
  sizeexact(lv.iabsorb, 2, nfs);
  if (nfs >= 1) lv.nabsorb(1) = -1;
  if (twoormore) {
    releasepeelingtables();
    if (lv.maxnumparent > lv.parentprtmax) {
      // Failure here is reported through flag 5014, and the remaining work arrays are then not
      // prepared. parentprtmax is raised only after the allocation succeeds, so it never claims a
      // size that was not obtained.
      try {
        lv.parentprt.deallocate();
        lv.parentprt.allocate(Bounds(0, lv.maxnumparent), 2);
      } catch (const std::bad_alloc&) {
        flag = 5014;
        return;
      }
      lv.parentprtmax = lv.maxnumparent;
    }
  }

  // Allele-list blocks of the families and distinct-genotype blocks.
  const std::int32_t A = std::clamp(v.maxobsnumallele, 2, 81);
  if (sizegrow(lv.locallelefs, nfs + 1)) lv.numallelefs.deallocate();
  sizegrow(lv.numallelefs, lv.locallelefs.ubound(1));
  lv.locallelefs(1) = 0;
  // Family f owns the places after locallelefs(f) up to locallelefs(f + 1). Its n diploid members
  // can show at most 2n alleles, and the block has one place more, capped at A. With A = 10, sizes
  // 0, 3 and 6 give widths 3, 7 and 10.
  for (std::int32_t f = 1; f <= nfs; ++f)
    lv.locallelefs(f + 1) = lv.locallelefs(f) + std::min(A, 2 * std::max(lv.clusterfamilysize(f), 1) + 1);
  sizegrow(lv.allelefs, std::max(lv.locallelefs(nfs + 1), 1));
  sizegrow(lv.clusterfamilyloc, nfs + 1);
  lv.clusterfamilyloc(1) = 0;
  // A family has no more distinct genotypes than members, so an empty family gets a block of width
  // zero. T is therefore kept at 1 or more for the case where all families are empty.
  for (std::int32_t f = 1; f <= nfs; ++f)
    lv.clusterfamilyloc(f + 1) = lv.clusterfamilyloc(f) + std::min(v.maxnumgenotype, lv.clusterfamilysize(f));
  const std::int32_t T = std::max(lv.clusterfamilyloc(nfs + 1), 1);
  if (sizegrow(lv.numfsgtype, T)) {
    lv.fsgtype.deallocate();
    lv.numfsgtypescaled.deallocate();
  }
  sizegrow(lv.fsgtype, 2, lv.numfsgtype.ubound(1));
  sizegrow(lv.numfsgtypescaled, lv.numfsgtype.ubound(1));
  // The pruning code takes INT_MAX to mean that no peeling plan is fixed yet, so a new structure
  // has its chains searched for and recorded anew instead of replaying those of the former one.
  if (twoormore) lv.numlayer = INT_MAX;

  if (v.anymarkererrorfreeq != 0) sizeexact(lv.equirowcol, std::max(nfs, 1), v.haplodiploid + 1);
  lv.firstdomlocusidx = 0;
  lv.firstsnplocusidx = 0;
  sizeexact(lv.fsprobdim, std::max(nfs, 1));
  if (sizeexact(lv.hsprobdim, std::max(nall, 1))) lv.hsprobloc.deallocate();
  sizeexact(lv.hsprobloc, nall + 1);
  // The shortcut needs a single father and a single mother without haplodiploidy. Parents 1 and 2
  // are then exactly this pair, and a candidate behind either selects 2 instead of 1.
  if (v.haplodiploid != 0 || lv.maxnumparent != 1)
    lv.genotypefreshortcut = 0;
  else
    lv.genotypefreshortcut = (lv.knownprt(1) > 0 || lv.knownprt(2) > 0) ? 2 : 1;

  if (v.numdommarkers > 0) {
    if (sizegrow(v.domfsibsave, nfs)) v.domconstlogl.deallocate();
    sizegrow(v.domconstlogl, v.domfsibsave.ubound(1));
    v.domfsibsave.fill(-1);
  }
  if (v.locus3.allocated() && v.locus3(0) > 0) {
    // Without a given locus the table covers all positions; with one, only that locus's position.
    // A locus that has no position here gives the range 1 to 0, which is empty, so the clearing
    // loops below do nothing.
    std::int32_t a = 1, b = v.locus3(0);
    if (locus > 0) {
      a = v.locus3loc(locus);
      b = a > 0 ? a : 0;
      if (a <= 0) a = 1;
    }
    const std::int32_t k = std::min(lv.maxfsibsize, 5);
    sizeexact(v.fsfamilygtype, Bounds(0, k), 2, std::max(nfs, 1), Bounds(a, b));
    for (std::int32_t l = a; l <= b; ++l)
      for (std::int32_t f = 1; f <= nfs; ++f) v.fsfamilygtype(0, 1, f, l) = 0;
  }
  if (twoormore) {
    lv.fsibid2.deallocate();
    lv.selectedp.deallocate();
    lv.selectedpnum.deallocate();
  }

  // A cache of selfed-family counts belongs to the structure it was made for.
  lv.ng2selfidx.deallocate();
  if (selfingmodel()) {
    sizegrow(lv.prntinbcoe, std::max(lv.maxnumparent, 1), 2);
    lv.prntinbcoe.fill(v.inbreeding);
    if (selfest == 1) selfinggen_est();
  }

  if (sizegrow(lv.fsprobidx, std::max(nfs, 1))) lv.fsprobptr.deallocate();
  sizegrow(lv.fsprobptr, lv.fsprobidx.ubound(1));
  for (std::int32_t f = 1; f <= nfs; ++f) {
    const std::int32_t i = lv.clusterfamily(1, f), j = lv.clusterfamily(2, f);
    bool single;
    // A family is marked -1 when one of its parents has no other family. In one-sex data a single
    // family in one role is not enough, since the individual may have more families in its other
    // role; it must also have no number there.
    if (v.numsex == 2)
      single = lv.hsib2(i) == 1 || lv.hsib2(np1 + j) == 1;
    else
      single = (lv.hsib2(i) == 1 && v.parentjdx(i, 1) < 1) || (lv.hsib2(np1 + j) == 1 && v.parentjdx(j, 2) < 1);
    lv.fsprobidx(f) = single ? -1 : 0;
  }

  if (v.locus2.allocated() && v.locus2(0) > 0) {
    const std::int32_t n = std::max(1, 2 * std::max(lv.maxfsibsize, lv.maxfsibsizeh));
    // Must come before the power tables, which read their exponents from scale2. The range covers
    // two alleles for each member of the largest family.
    setscale2(n);
    if (!lv.indivgtype1.allocated())
      lv.indivg12 = 2;
    else if (nfs <= 6 && lv.maxfsibsize <= 9 && v.numthreads == 1)
      lv.indivg12 = 2;
    else
      lv.indivg12 = 1;
    if (sizegrow(lv.power2, Bounds(0, n)))
      for (std::int64_t k = 0; k <= lv.power2.ubound(1); ++k) lv.power2(k) = std::pow(0.5, v.scale2(k));
    if (v.numdommarkers > 0 && sizegrow(lv.power3, Bounds(0, lv.maxfsibsize)))
      for (std::int64_t k = 0; k <= lv.power3.ubound(1); ++k) lv.power3(k) = std::pow(0.75, v.scale2(k));
  }

  sizegrow(v.fsprobloc, nfs + 1);
  if (sizeexact(lv.allelehsnum, std::max(nall, 1))) lv.allelehsloc.deallocate();
  sizeexact(lv.allelehsloc, nall + 1);
  if (lv.scaleidx.allocated() && sizegrow(lv.scaleidx, std::max(lv.maxfsibsize, 1), 2)) lv.scaleidx.fill(0);
  setfamilyloglvar();
}

}  // namespace

void preparevariable(std::int32_t& flag, std::int16_t nfamily, std::int32_t locus, std::int32_t selfest) {
  // A rebuild releases and renumbers tables that a running evaluation would still be indexing.
  assert(likelihoodvar.engineactive == 0 && "preparevariable called while a locus is being evaluated");
  flag = 0;
  stoponoutofmemory("PrepareVariable", [&] {
    familytables(nfamily);
    worktables(flag, locus, selfest);
  });
}

void setfamilyloglvar() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  auto& fl = familyloglvar;
  // Assigning an empty object drops the arrays of the former structure before the new ones are
  // allocated. The sizes come from the counts set by familycounts, so this must run after them;
  // the lower limit of 1 keeps the arrays from being empty.
  fl = FamilyLoglVar{};
  fl.hsibflag.allocate(std::max(lv.maxnumparent, 1), 2);
  fl.ldx.allocate(Bounds(0, v.maxnumgenotype));
  fl.lg.allocate(std::max(lv.numfsibship, 1));
  fl.alleleprt.allocate(std::max(v.maxobsnumallele, 1));
  fl.kg.allocate(3, std::max(lv.numfsibship, 1));
  fl.mdx.allocate(std::max(v.maxnumgenotype, 1));
  fl.q.allocate(std::max(v.maxobsnumallele, 1));
}

}  // namespace vorpel
