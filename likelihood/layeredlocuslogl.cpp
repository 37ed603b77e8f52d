// Last phase of the locus driver for half-sib structures: the parents left
// after the absorption of single-mate parents are reduced to their likely
// genotypes, their weights normalised, the pruning thresholds set, and the
// layered peeling run (once more with the other conditioning side when its
// plan fails); the locus log likelihood is composed from what it accumulated.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/testhooks.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/storage.hpp"
#include "likelihood/workspace.hpp"

namespace vorpel {

namespace {

using engine::sizeexact;
using engine::sizegrow;

// Replaces an array whatever its former extents, dropping the old contents. planparents counts
// mates upward straight after such a call, so it depends on new arrays starting at zero.
template <typename A, typename... B>
void fresh(A& a, B... b) {
  a.deallocate();
  a.allocate(b...);
}

// Plan set-up (once per structure): remaining parents by decreasing number of
// families, their mates and family numbers, and the layer tables.
// False when more than 100 parents would be conditioned.
bool planparents() {
  // Must run before anything that uses rows of remaining parents: it sets parentprt, npstartloc2
  // and numparent, from which the later table sizes follow.
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t np1 = v.nparent(1);
  for (std::int32_t s = 1; s <= 2; ++s) {
    FArray<double, 1> key = farray_of<double, 1>(v.nparent(s));
    FArray<std::int32_t, 1> who = farray_of<std::int32_t, 1>(v.nparent(s));
    FArray<std::int32_t, 1> order = farray_of<std::int32_t, 1>(v.nparent(s));
    std::int32_t n = 0;
    for (std::int32_t i = 1; i <= v.nparent(s); ++i)
      if (lv.hsib(lv.npstartloc1(s) + i) > 0) {
        // Only parents that still have families enter the list, and who keeps their original
        // numbers.
        ++n;
        who(n) = i;
        key(n) = lv.hsib(lv.npstartloc1(s) + i);
      }
    if (n > 0) indexx(n, key, order);
    lv.parentprt(0, s) = n;
    // The sort is ascending, so reading it from the end puts the parent with most families first:
    // family counts 2, 5, 3 for parents 1, 2, 3 give the order 2, 3, 1.
    for (std::int32_t k = 1; k <= n; ++k) lv.parentprt(k, s) = who(order(n + 1 - k));
  }
  const std::int32_t F = lv.parentprt(0, 1), M = lv.parentprt(0, 2);
  // The smaller side sets the number of layers. With 4 fathers and 7 mothers, numparent becomes 4,
  // 7, 11 and NL is 4.
  v.numparent(1) = std::min(F, M);
  v.numparent(2) = std::max(F, M);
  v.numparent(3) = F + M;
  if (v.numparent(1) > 100) return false;
  // Remaining parents share one row numbering, father i at row i and mother j at row F + j. This
  // differs from npstartloc1, which counts all parents.
  lv.npstartloc2(1) = 0;
  lv.npstartloc2(2) = F;
  const std::int32_t N = v.numparent(3), NL = v.numparent(1);
  v.numlayer0 = NL;

  // Mates through families still present, and the family of every remaining pair.
  fresh(lv.fsibidtgt, std::max(F, 1), std::max(M, 1));
  // Starts at 1 so that the mate arrays keep a valid extent even when no parent is left.
  std::int32_t most = 1;
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= lv.parentprt(0, s); ++k)
      most = std::max(most, lv.hsib(lv.npstartloc1(s) + lv.parentprt(k, s)));
  fresh(lv.mate0, Bounds(0, most), std::max(v.numparent(2), 1), 2);
  for (std::int32_t i = 1; i <= F; ++i)
    for (std::int32_t j = 1; j <= M; ++j) {
      const std::int32_t f = lv.fsibid(lv.parentprt(i, 1), lv.parentprt(j, 2));
      // The family number is stored even if the pair is then skipped; only families with fsib
      // equal to 1 make the two parents mates.
      lv.fsibidtgt(i, j) = f;
      if (f < 1 || f > lv.numfsibship || lv.fsib(f) != 1) continue;
      // Slot 0 holds the count and is raised before the mate is stored behind it. As i and j run
      // upward, the mate lists come out in ascending order.
      lv.mate0(++lv.mate0(0, i, 1), i, 1) = static_cast<std::int16_t>(j);
      lv.mate0(++lv.mate0(0, j, 2), j, 2) = static_cast<std::int16_t>(i);
    }
  (void)np1;
  if (v.numsex == 1) planmono();

  // Layer tables for layers 0..NL.
  fresh(lv.layerdone, N);
  fresh(lv.nummate, N, Bounds(0, NL));
  fresh(lv.mate, most, Bounds(0, NL), N);
  fresh(lv.mateflag, N, Bounds(1, std::max(NL, 1)));
  fresh(lv.mateflag1, Bounds(0, N));
  fresh(lv.zsum, Bounds(0, NL));
  fresh(lv.xvalue, Bounds(0, NL));
  fresh(lv.xrange, NL, 2);
  fresh(lv.zrange, NL, 2);
  fresh(lv.layerrange, NL, 2);
  fresh(lv.layerrange2, NL, 2);
  fresh(lv.peelindiv, 2, Bounds(0, NL));
  if (v.numsex == 1) fresh(lv.frelayer, std::max({F, M, 1}), 2, Bounds(0, NL));
  fresh(lv.newlayerq, Bounds(0, NL));
  fresh(lv.doubleabsorb, 2, Bounds(0, NL));
  fresh(lv.changedpairiter, Bounds(0, NL));
  fresh(lv.notabsorb2indivq, std::max(v.numparent(2), 1), Bounds(0, NL), 2);
  // A pass that absorbs anything absorbs a chain of at least two inner parents.
  fresh(lv.absorbsingleid, N / 2 + 2, Bounds(0, NL));
  fresh(lv.absorbsinglesex, N / 2 + 2, Bounds(0, NL));
  fresh(lv.absorbpairiter, Bounds(0, NL));
  fresh(lv.parentprt2, Bounds(0, std::max(v.numparent(2), 1)), 2, Bounds(0, NL));
  fresh(lv.layerparent, N, Bounds(0, NL));
  fresh(lv.loclayerparent, Bounds(0, 2), Bounds(0, NL));
  fresh(lv.nselectedp2, std::max(v.numparent(2), 1), 2, Bounds(0, NL));
  fresh(lv.trimindiv, Bounds(0, std::max(v.numparent(2), 1)), 2, Bounds(0, NL));
  // One gtypefactor slot serves numlayerscaler layers: with 10 layers and families below 100 the
  // slots run 0 to 3, with larger families 0 to 10.
  lv.numlayerscaler = lv.maxfsibsize < 100 ? 3 : 1;
  fresh(lv.gtypefactor, Bounds(0, NL / lv.numlayerscaler));
  lv.gtypefactor(0) = 0.0;
  // The cap is half the families plus one, at most 200: 30 families give 16. sizeselection reads
  // it back from the upper bound of changedpairid, so both must keep to the same array.
  const std::int32_t cap = std::min(lv.numfsibship / 2 + 1, 200);
  fresh(lv.changedpairq, std::max(v.nparent(1) * v.nparent(2), lv.numfsibship));
  fresh(lv.changedpairid, Bounds(0, cap), NL);
  fresh(lv.changedpairstart, Bounds(0, NL));
  fresh(lv.changedpairlayer, Bounds(0, cap), Bounds(0, NL));
  return true;
}

// Families without typed offspring get a constant table 1/G, ln G going to the constant.
void nodatatables(std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  // One G is taken for the whole locus from the largest allele count of any family, with 2 as the
  // least.
  std::int32_t A = 2;
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f) A = std::max(A, lv.numallelefs(f));
  const double G = numgenotypes(A);
  const bool two = nallele <= 2;
  for (std::int32_t k = 1; k <= lv.fsibnodata(0); ++k) {
    const std::int32_t f = lv.fsibnodata(k);
    // Only families still present take part; for the others neither a table nor a constant is
    // written here.
    if (lv.fsib(f) != 1) continue;
    // A two-allele table gets three columns and three rows, or two rows for haploid fathers. Other
    // loci get a single entry, for class pair (1, 1).
    for (std::int32_t r = 1; r <= (two ? 3 : 1); ++r)
      for (std::int32_t c = 1; c <= (two ? 3 - v.haplodiploid : 1); ++c) lv.fsprob(c, v.fsprobloc(f) + r) = 1.0 / G;
    lv.fsprobidx(f) = static_cast<std::int8_t>(std::min<std::int32_t>(lv.fsprobidx(f), 0));
    lv.fsprobptr(f) = FView2<double>{};
    // Balances the 1/G in the table, so a family without data contributes a factor of 1 in the
    // end.
    lv.loglikehoodconst += std::log(G);
  }
}

// Per-call sizes of the tables that follow the selection.
void sizeselection(std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  // At least 3, so that all genotypes of a two-allele locus fit however few were selected.
  const std::int32_t N = v.numparent(3), NL = v.numlayer0, S = std::max(lv.maxselectedp, 3);
  sizeexact(lv.selectedp, S, N);
  sizeexact(lv.sumlayeridx, S, std::max(NL, 1));
  sizeexact(lv.parentsumidx, S, std::max(NL, 1));
  sizegrow(lv.equiline, Bounds(0, S), std::max(lv.numfsibship, 1), 2);
  sizegrow(lv.equilineq, std::max(lv.numfsibship, 1), 2);
  auto& a = absorbvar;
  const std::int32_t W = std::max(lv.maxfshsdim, 3);
  for (auto* x : {&a.xx, &a.zz}) sizegrow(*x, W);
  for (auto* x : {&a.gtypeidx, &a.gtypejdx, &a.gtypekdx, &a.gtypeldx, &a.gtypemdx, &a.gtypendx}) sizegrow(*x, W);
  // Weight blocks of the selected genotypes, one per row.
  sizeexact(lv.fregtypeloc, N + 1);
  // Running offsets: row r owns the positions after fregtypeloc(r) up to fregtypeloc(r + 1).
  // Selected counts 2, 4, 1 give offsets 0, 2, 6, 7, while a two-allele locus gives 0, 3, 6, 9
  // whatever was selected.
  lv.fregtypeloc(1) = 0;
  for (std::int32_t r = 1; r <= N; ++r)
    lv.fregtypeloc(r + 1) = lv.fregtypeloc(r) + (nallele <= 2 ? 3 : lv.selectedpnum(r));
  // Stands between the offsets and len, because len is read from the last offset and must reflect
  // any sharing.
  if (v.numsex == 1) sharemonoblocks();
  const std::int32_t len = std::max(lv.fregtypeloc(N + 1), 1);
  sizeexact(lv.fregtype, len, Bounds(0, NL));
  sizeexact(lv.selectedp2, len, Bounds(0, NL));
  sizeexact(lv.selectedp3, len, Bounds(0, NL));
  // Pair tables 1..cap and the scratch slot 0; monoecious structures keep a
  // reduced table per family instead, with its class lists in fsidx.
  std::int32_t cap = lv.changedpairid.ubound(1);
  if (v.numsex == 1) {
    cap = std::max(cap, lv.numfsibship);
    sizegrow(lv.fsidx, std::max(lv.numfsibship, 1) * (3 * S + 3));
    sizegrow(lv.fsidxloc, 2, std::max(lv.numfsibship, 1));
  }
  // Remade only when the side differs from S or there are too few slots, so a table with spare
  // slots is kept from locus to locus.
  if (!v.fsprob2.allocated() || v.fsprob2.size(1) != S || v.fsprob2.ubound(3) < std::max(cap, 1))
    fresh(variables.fsprob2, S, S, Bounds(0, std::max(cap, 1)));
  if (!v.fsprob2sum.allocated() || v.fsprob2sum.ubound(1) != std::max(cap, 1))
    fresh(variables.fsprob2sum, Bounds(0, std::max(cap, 1)));
}

// Normalised weights of every row's selected genotypes; false when a row has none.
bool selectedweights(std::int32_t attempt) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
      // r is the row among remaining parents and P the position among all parents; selections go
      // by r, genotype weights by P.
      const std::int32_t r = lv.npstartloc2(s) + i, P = lv.npstartloc1(s) + lv.parentprt(i, s);
      // A monoecious mother role shares its father role's weights.
      if (s == 2 && v.numsex == 1 && v.parentidx(i, 2) > 0) continue;
      const std::int32_t n = lv.selectedpnum(r), at = lv.fregtypeloc(r);
      double S = 0.0;
      for (std::int32_t k = 1; k <= n; ++k)
        S += lv.fregtype(at + k, 0) = lv.crrtgenotypefre(lv.hsprobloc(P) + lv.selectedp(k, r));
      // Without this exit, a row with no possible genotype would lead to a division by zero or
      // nearly zero.
      if (S <= kTinyProb) return false;
      // Sums above 0.99 are left as they are, which needs no correction. Weights 0.2 and 0.3 sum
      // to 0.5, become 0.4 and 0.6, and ln 0.5 goes to the constant.
      if (S <= 0.99) {
        for (std::int32_t k = 1; k <= n; ++k) lv.fregtype(at + k, 0) /= S;
        // The second attempt normalises again from the original weights, but the constant still
        // holds the first attempt's term, so adding it twice would distort the result.
        if (attempt == 1) lv.loglikehoodconst += std::log(S);
      }
    }
  return true;
}

// Resets of one attempt (steps 12 to 21 of the set-up); false when the locus is impossible.
bool startattempt(std::int32_t locus, std::int32_t nallele, std::int32_t attempt) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t N = v.numparent(3), NL = v.numlayer0;
  // INT_MAX in numlayer means there is no layer plan yet. Only then are the plan's records wiped;
  // with a plan in place they must survive for reuse.
  const bool noplan = lv.numlayer == INT_MAX;
  for (std::int32_t L = 1; L <= NL; ++L) lv.sumlayeridx(1, L) = -1.0;
  if (noplan) {
    lv.listdim.fill(0);
    lv.changedpairiter.fill(INT_MAX);
    lv.doubleabsorb.fill(0);
    lv.notabsorb2indivq.fill(1);
    for (std::int32_t L = 0; L <= NL; ++L) lv.absorbpairiter(L).clear();
    fresh(lv.absorbpairlist, lv.numfsibship + 1);
    lv.mateflag.fill(-1);
    lv.allabsorbedlayer.fill(-1);
    if (attempt == 1 && testhooks::firstplansex > 0) {
      v.absorbsex(1) = v.absorbsex(2) = testhooks::firstplansex;
      v.absorbsex(3) = 1;
    } else if (attempt == 1) {
      if (v.converseq == 0 || lv.anyknownprtq(1) != 0) {
        v.absorbsex(1) = 1, v.absorbsex(2) = 2, v.absorbsex(3) = 1;
      } else {
        findabsorbsex();
      }
    } else {
      // The second attempt conditions the sex with fewer remaining parents, sex 2 on a tie: 5
      // fathers and 3 mothers give S = 2. That sex has as many parents as there are layers.
      const std::int32_t S = lv.parentprt(0, 2) <= lv.parentprt(0, 1) ? 2 : 1;
      v.absorbsex(1) = v.absorbsex(2) = S;
      v.absorbsex(3) = 1;
    }
    // Clears slot 0 as well, which makes layeredlocuslogl compare the mate lists again after the
    // next run.
    lv.mateflag1.fill(0);
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
      const std::int32_t r = lv.npstartloc2(s) + i;
      // A flagged row had its layer 0 mates unchanged after an earlier run with this plan, so
      // copying them again would be wasted work.
      if (lv.mateflag1(r) == 1) continue;
      const std::int32_t n = lv.mate0(0, i, s);
      for (std::int32_t j = 1; j <= n; ++j) lv.mate(j, 0, r) = lv.mate0(j, i, s);
      lv.nummate(r, 0) = static_cast<std::int16_t>(n);
      if (noplan)
        for (std::int32_t L = 1; L <= NL; ++L) lv.nummate(r, L) = 0;
    }
  // The second attempt goes on with selectedp as the first one left it.
  if (attempt == 1)
    for (std::int32_t r = 1; r <= N; ++r)
      for (std::int32_t k = 1; k <= lv.selectedp.ubound(1); ++k) lv.selectedp(k, r) = lv.idxselectedp(k, r);
  lv.zsum(0) = 1.0;
  if (v.numsex == 1) {
    // Every parent starts in column 0; the reduced family tables are made anew.
    lv.frelayer.fill(-1);
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t k = 1; k <= lv.frelayer.ubound(1); ++k) lv.frelayer(k, s, 0) = 0;
    lv.fsidxnum = 0;
    lv.fsidxloc.fill(0);
  }
  if (lv.crrtmarkercodomq == 1 && v.othererrorrate(locus) <= kTinyProb && v.numsex == 2 && v.numparent(1) > 2 &&
      nallele > 2) {
    std::int32_t ok = 1;
    // Sex 2 is trimmed only if sex 1 left ok nonzero; a zero from either makes the whole locus
    // impossible.
    trimgenotypes(1, ok);
    if (ok != 0) trimgenotypes(2, ok);
    if (ok == 0) return false;
  }
  for (std::int32_t L = 1; L <= NL; ++L) {
    // The ranges are per attempt, so bounds gathered by a failed run do not carry into the next.
    lv.xrange(L, 1) = lv.zrange(L, 1) = lv.layerrange(L, 1) = kImpossibleLogL;
    lv.xrange(L, 2) = -1.0;
    lv.zrange(L, 2) = lv.layerrange(L, 2) = 0.0;
    lv.layerrange2(L, 1) = kImpossibleLogL;
    lv.layerrange2(L, 2) = 0.0;
  }
  if (attempt == 1) v.trimgtypeq = v.numsex == 2 && lv.maxselectedp > 3 ? 1 : 0;
  lv.changedpairq.fill(0);
  if (v.trimgtypeq == 1) {
    lv.newlayerq.fill(1);
    lv.trimindiv.fill(0);
  }
  // Has to follow the trimming, because the sums run over the genotypes selected at this point.
  if (!selectedweights(attempt)) return false;
  for (std::int32_t L = 1; L <= NL; ++L) lv.changedpairid(0, L) = -1;
  lv.changedpairnum = 0;
  // The peeling's total starts from zero; if it is still at most kTinyProb afterwards, the locus
  // is reported as impossible.
  v.gtypeprb = 0.0;
  lv.xvalue(0) = 1e290;
  // The equivalences are set up once per locus and serve both attempts.
  if (attempt == 1) {
    if (nallele <= 2) {
      for (std::int32_t f = 1; f <= lv.numfsibship; ++f) lv.equilineq(f, 1) = lv.equilineq(f, 2) = 1;
    } else {
      equigenotype(locus);
    }
  }
  lv.numpairlist = 0;
  if (nallele <= 2) {
    if (lv.crrtmarkerdomq == 1)
      lv.firstdomlocusidx = 4;
    else
      lv.firstsnplocusidx = 3;
    lv.parentsumidx.fill(0);
  }
  return true;
}

}  // namespace

// Plans the layers if none exist, reduces genotypes, sizes the tables, then runs at most two
// attempts of startattempt and peeling. Every early return leaves logl at a value that means
// impossible.
void layeredlocuslogl(std::int32_t locus, std::int32_t nallele, std::int32_t /*ngenotype*/, double& logl) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t E = v.locuserror(locus);
  if (lv.numlayer == INT_MAX) {
    if (!planparents()) {
      logl = kImpossibleLogL;
      return;
    }
  } else {
    // An existing plan is reused, and numlayer0 is taken from it because the tables below are
    // sized by it.
    v.numlayer0 = lv.numlayer;
  }
  // Kept outside the attempt loop, so that ln G enters the constant once per locus.
  nodatatables(nallele);

  // Reduction of the parents' genotypes, twice for error-prone structures.
  const std::int32_t N = v.numparent(3);
  sizegrow(lv.parentsum, std::max(lv.maxhsprobdim, 3), N);
  sizegrow(lv.idxselectedp, std::max(lv.maxhsprobdim, 3), N);
  sizeexact(lv.selectedpnum, N);
  lv.selectedpnum.fill(0);
  reducengenotype(locus, E, nallele, logl);
  // reducengenotype reports failure through logl; anything below -1 ends the locus with that
  // value.
  if (logl < -1.0) return;
  if ((E == 1 && nallele > 2) || (lv.crrtmarkertype - E <= 1 && v.numparent(1) > 10)) {
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
        const std::int32_t r = lv.npstartloc2(s) + i, P = lv.npstartloc1(s) + lv.parentprt(i, s);
        std::vector<std::uint8_t>& keep = engine::workspace().kept;
        // One extra element lets the genotype numbers index from 1. The buffer belongs to the
        // shared workspace and is refilled for each parent.
        keep.assign(static_cast<std::size_t>(lv.hsprobdim(P)) + 1, 0);
        std::uint8_t* const kept = keep.data();  // 1-based
        for (std::int32_t k = 1; k <= lv.selectedpnum(r); ++k) kept[lv.idxselectedp(k, r)] = 1;
        // Genotypes the first reduction rejected lose their weight, so the second starts from the
        // survivors: with 4 genotypes and 1 and 3 selected, 2 and 4 become zero. Negative zero
        // compares equal to zero.
        for (std::int32_t g = 1; g <= lv.hsprobdim(P); ++g)
          if (kept[g] == 0) lv.crrtgenotypefre(lv.hsprobloc(P) + g) = -0.0;
      }
    reducengenotype(locus, E, nallele, logl);
    if (logl < -1.0) return;
  }
  // Waits for the last reduction, since the row offsets depend on the final number of selected
  // genotypes.
  sizeselection(nallele);

  for (std::int32_t attempt = 1; attempt <= 2; ++attempt) {
    if (!startattempt(locus, nallele, attempt)) {
      logl = kImpossibleLogL;
      return;
    }
    // Precision ladder: tighter cut-offs until the first branch of weight counts.
    v.loglfactor = 0.0;
    // prec1 is saved here and put back after the peeling, so the tighter cut-off of one attempt
    // does not leak into the next or into later loci.
    v.prec2 = v.prec1;
    const bool dom = lv.crrtmarkerdomq == 1;
    double t = 1.0;
    if (dom) {
      // The cut-off falls with the square of the largest family: size 40 gives 1/1600 = 0.000625,
      // below the dominant limit of 0.001, while size 10 gives 0.01 and the limit decides.
      t = 1.0 / static_cast<double>(lv.maxfsibsize * lv.maxfsibsize);
      if (lv.maxfsibsize > 9 && v.droprate(locus) + v.othererrorrate(locus) >= 1e-6) t *= 1e-90;
    }
    // Taking the minimum means prec1 can be tightened here but not loosened.
    v.prec1 = std::min({v.prec1, t, dom ? 0.001 : 1e-6});
    v.prec3 = 0.1 * v.prec1;
    if (v.numsex == 1)
      locuslikelihoodmono(1);
    else if (testhooks::standinpeel == 1)
      standinpeel();
    else
      locuslikelihood(1);
    v.prec1 = v.prec2;
    v.prec3 = 0.1 * v.prec2;
    // A positive layer count means the plan held. Otherwise the count comes back negated, and the
    // next line restores its sign before the second attempt.
    if (v.numlayer0 > 0) break;
    v.numlayer0 = -v.numlayer0;
    if (attempt == 2) {
      // Conditioning one sex only cannot need more layers than that sex has parents.
      assert(false && "the layer plan failed with one sex conditioned");
      // Where assertions are compiled out, the zero sends this case to the impossible result
      // below.
      v.gtypeprb = 0.0;
    }
  }
  // Done once per plan: slot 0 records that the comparison was made, and startattempt clears it
  // when there is no plan.
  if (lv.mateflag1(0) == 0) {
    lv.mateflag1(0) = 1;
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) {
        const std::int32_t r = lv.npstartloc2(s) + i;
        // A row is flagged if it has no mates or if its layer 0 list still equals mate0 in count
        // and order after the peeling.
        bool same = lv.mate0(0, i, s) == 0 || lv.mate0(0, i, s) == lv.nummate(r, 0);
        for (std::int32_t j = 1; same && j <= lv.nummate(r, 0); ++j) same = lv.mate(j, 0, r) == lv.mate0(j, i, s);
        if (same) lv.mateflag1(r) = 1;
      }
  }
  if (v.gtypeprb <= kTinyProb) {
    logl = kImpossibleLogL;
    lv.changedpairnum = v.fsprob2.allocated() ? v.fsprob2.ubound(3) : 0;
    return;
  }
  // The constant puts back what was taken out on the way, including ln G for families without data
  // and ln S for normalised weights.
  logl = std::log(v.gtypeprb) + lv.loglikehoodconst - lv.bigdblelog + v.loglfactor;
}

}  // namespace vorpel
