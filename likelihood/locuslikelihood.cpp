// Layered peeling of a two-sex half-sib structure at one locus: at each layer
// one parent is conditioned on each of its selected genotypes, its families
// are folded into its mates and the rest of the structure is peeled; the
// branches are summed into gtypeprb under the log scale loglfactor. The plan
// (which parent at which layer) is made on the first descent and replayed.
#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel {

namespace {

// INT_MAX in numlayer means that no descent has reached its bottom yet. The first bottom stores
// the real depth, and a descent that fails puts INT_MAX back so that planning starts again.
bool planfixed() {
  return likelihoodvar.numlayer != INT_MAX;
}

// Table class of the genotype at position k of row r on side s of family c.
std::int32_t classat(std::int32_t c, std::int32_t s, std::int32_t r, std::int32_t k) {
  const auto& lv = likelihoodvar;
  const std::int32_t g = lv.selectedp(k, r);
  // Up to marker type 2 a genotype is its own class, so two different codes never compare equal;
  // for other types several genotypes can share one class of the family's table.
  return lv.crrtmarkertype <= 2 ? g : fstable::classof(c, s, g);
}

// Layer Lp's parents that still have mates (layerparent, fathers first); the others lose theirs in layer Lp + 1.
void layerparents(std::int32_t Lp) {
  auto& lv = likelihoodvar;
  std::int32_t n = 0;
  // The entries are cumulative ends: sex s holds positions loclayerparent(s - 1) + 1 to
  // loclayerparent(s). Two fathers and three mothers with mates give 0, 2, 5.
  lv.loclayerparent(0, Lp) = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t k = 1; k <= lv.parentprt2(0, s, Lp); ++k) {
      const std::int32_t r = lv.npstartloc2(s) + lv.parentprt2(k, s, Lp);
      // A parent without mates still stands in this layer's parentprt2, and setlayerprnt reads its
      // count one layer down, so the zero must be written there.
      if (lv.nummate(r, Lp) > 0)
        lv.layerparent(++n, Lp) = r;
      else
        lv.nummate(r, Lp + 1) = 0;
    }
    lv.loclayerparent(s, Lp) = n;
  }
}

}  // namespace

// Layer 0 lists every parent of parentprt. A deeper layer filters the list of the layer above by
// the mate counts at its own depth, so those counts must be final before the call.
void setlayerprnt(std::int32_t Lp) {
  auto& lv = likelihoodvar;
  for (std::int32_t s = 1; s <= 2; ++s) {
    std::int32_t n = 0;
    if (Lp == 0) {
      for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) lv.parentprt2(++n, s, 0) = i;
    } else {
      for (std::int32_t k = 1; k <= lv.parentprt2(0, s, Lp - 1); ++k) {
        const std::int32_t i = lv.parentprt2(k, s, Lp - 1);
        if (lv.nummate(lv.npstartloc2(s) + i, Lp) > 0) lv.parentprt2(++n, s, Lp) = i;
      }
    }
    lv.parentprt2(0, s, Lp) = n;
  }
}

// Picks the parent with the most remaining mates, and breaks ties by score. The result is a sex
// and an index within that sex's parentprt list; both stay 0 when the layer lists nobody.
void findabsorbindiv(std::int32_t& sex, std::int32_t& parent, std::int32_t L) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;
  std::int32_t bestu = -1;
  double bestscore = 0.0;
  sex = 0;
  parent = 0;
  const std::int32_t a = v.absorbsex(1), b = v.absorbsex(2), step = v.absorbsex(3);
  // absorbsex gives the first sex, the last sex and the step. A later parent must be strictly
  // better to replace the best one, so on a full tie the sex visited first wins.
  for (std::int32_t s = a; step > 0 ? s <= b : s >= b; s += step) {
    for (std::int32_t k = lv.loclayerparent(s - 1, Lp) + 1; k <= lv.loclayerparent(s, Lp); ++k) {
      const std::int32_t r = lv.layerparent(k, Lp), i = r - lv.npstartloc2(s);
      const std::int32_t U = lv.nummate(r, Lp);
      const std::int32_t own = lv.parentprt(i, s);
      double Y = lv.knownprt(lv.npstartloc1(s) + own) > 0 ? 10.0 : 0.0;
      std::int32_t Z = v.smplsize;
      for (std::int32_t j = 1; j <= lv.mate0(0, i, s); ++j) {
        const std::int32_t other = lv.parentprt(lv.mate0(j, i, s), 3 - s);
        if (lv.knownprt(lv.npstartloc1(3 - s) + other) > 0) Y += 10.0;
        const std::int32_t fi = s == 1 ? own : other, mj = s == 1 ? other : own;
        Y += v.nchild(fi, mj);
        for (std::int32_t x = 1; x <= v.nchild(fi, mj); ++x)
          Z = std::min<std::int32_t>(Z, v.familystructure(fi, mj)(x));
      }
      // Y counts the offspring plus 10 for each known parent among the individual and its mates; Z
      // is the lowest offspring number. Multiplying by smplsize lets Y decide first: with 100
      // offspring, Y = 5 and Z = 100 give 400, which still beats Y = 4 and Z = 1 with 399.
      const double score = static_cast<double>(v.smplsize) * Y - Z;
      if (U > bestu || (U == bestu && score > bestscore)) {
        bestu = U;
        bestscore = score;
        sex = s;
        parent = i;
      }
    }
  }
}

// Selection sort of P's genotype positions by falling parentsum, the earlier position first on
// ties: sums 0.2, 0.5, 0.3 give the order 2, 3, 1. The genotype loop relies on this order when it
// stops at the first sum below its cut-off.
void setparentsumidx(std::int32_t P, std::int32_t L, std::int32_t count) {
  auto& lv = likelihoodvar;
  FArray<std::uint8_t, 1> used = farray_of<std::uint8_t, 1>(Bounds(0, count));
  for (std::int32_t x = 1; x <= count; ++x) {
    std::int32_t best = 0;
    for (std::int32_t k = 1; k <= count; ++k)
      if (used(k) == 0 && (best == 0 || lv.parentsum(lv.selectedp(k, P), P) > lv.parentsum(lv.selectedp(best, P), P)))
        best = k;
    used(best) = 1;
    lv.parentsumidx(x, L) = best;
  }
}

// Merges genotypes of a parent that no remaining family can tell apart, adding their weights. The
// first visit to a layer finds the classes and stores them in selectedp2 and selectedp3; later
// visits only replay them. The caller's leave step restores the full lists, so the two must stay
// paired.
void trimming(std::int32_t Lp) {
  auto& lv = likelihoodvar;
  if (lv.newlayerq(Lp) != 0) {
    lv.newlayerq(Lp) = 0;
    std::vector<std::int32_t> fams;
    FArray<std::int32_t, 2> cls;
    for (std::int32_t s = 1; s <= 2; ++s) {
      lv.trimindiv(0, s, Lp) = 0;
      for (std::int32_t k = lv.loclayerparent(s - 1, Lp) + 1; k <= lv.loclayerparent(s, Lp); ++k) {
        const std::int32_t p = lv.layerparent(k, Lp), i = p - lv.npstartloc2(s);
        const std::int32_t n = lv.selectedpnum(p), nm = lv.nummate(p, Lp);
        // Stored before the tests below, because the caller compares it with selectedpnum to see
        // whether its conditioned parent was merged, and that parent may be one that is skipped
        // here.
        lv.nselectedp2(i, s, Lp) = static_cast<std::int16_t>(n);
        // One genotype or no family leaves nothing to compare, and a parent whose mate count has
        // not dropped since the layer above has no new reason to merge.
        if (n < 2 || nm == 0 || (Lp > 0 && nm == lv.nummate(p, Lp - 1))) continue;
        fams.clear();
        bool pair = false;
        for (std::int32_t j = 1; j <= nm; ++j) {
          const std::int32_t m = lv.mate(j, Lp, p);
          const std::int32_t c = s == 1 ? lv.fsibidtgt(i, m) : lv.fsibidtgt(m, i);
          if (lv.changedpairq(c) != 0) pair = true;
          fams.push_back(c);
        }
        if (pair) continue;
        // Table index of every genotype in every remaining family.
        // Column x holds genotype x's index in the families 1..nm.
        cls.reallocate(nm, n);
        const auto family = view(std::span<const std::int32_t>(fams));
        for (std::int32_t x = 1; x <= n; ++x)
          for (std::int32_t j = 1; j <= nm; ++j) cls(j, x) = classat(family(j), s, p, x);
        auto same = [&](std::int32_t x, std::int32_t y) {
          for (std::int32_t j = 1; j <= nm; ++j)
            if (cls(j, x) != cls(j, y)) return false;
          return true;
        };
        const std::int32_t at = lv.fregtypeloc(p);
        FArray<std::int32_t, 1> label = farray_of<std::int32_t, 1>(Bounds(0, n));
        std::int32_t l = 0;
        for (std::int32_t x = 1; x <= n; ++x) {
          lv.selectedp2(at + x, Lp) = lv.selectedp(x, p);
          lv.selectedp3(at + x, Lp) = static_cast<std::int16_t>(x);
        }
        // Classes A, B, A, C over four positions give selectedp3 = 1, 2, 1, 4 and three kept
        // genotypes, those of positions 1, 2 and 4, with weights w1 + w3, w2 and w4.
        for (std::int32_t x = 1; x <= n; ++x) {
          if (label(x) != 0) continue;
          label(x) = x;
          ++l;
          double w = lv.fregtype(at + x, Lp);
          for (std::int32_t y = x + 1; y <= n; ++y)
            if (label(y) == 0 && same(x, y)) {
              label(y) = x;
              lv.selectedp3(at + y, Lp) = static_cast<std::int16_t>(x);
              w += lv.fregtype(at + y, Lp);
            }
          // Positions before x are already read, so the representative may move down to l.
          lv.fregtype(at + l, Lp) = w;
          lv.selectedp(l, p) = lv.selectedp2(at + x, Lp);
        }
        if (l < n) {
          lv.selectedpnum(p) = static_cast<std::int16_t>(l);
          // Only parents whose list really shrank are entered, and the replay and the restoring
          // step walk this list alone.
          lv.trimindiv(++lv.trimindiv(0, s, Lp), s, Lp) = static_cast<std::int16_t>(i);
        }
      }
    }
    return;
  }
  // Later visits: the stored classes applied to the current weights.
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= lv.trimindiv(0, s, Lp); ++k) {
      const std::int32_t i = lv.trimindiv(k, s, Lp), p = lv.npstartloc2(s) + i;
      const std::int32_t n = lv.nselectedp2(i, s, Lp), at = lv.fregtypeloc(p);
      FArray<std::int32_t, 1> slot = farray_of<std::int32_t, 1>(Bounds(0, n));
      std::int32_t l = 0;
      for (std::int32_t x = 1; x <= n; ++x) {
        const std::int32_t rep = lv.selectedp3(at + x, Lp);
        // A representative always comes before its members, so its slot is set by the time a
        // member adds to it. With selectedp3 = 1, 2, 1, 4 the slots are 1, 2 and 3, and position 3
        // adds its weight to slot 1. Since l never passes x, no unread weight is overwritten.
        if (rep == x) {
          slot(x) = ++l;
          lv.fregtype(at + l, Lp) = lv.fregtype(at + x, Lp);
          lv.selectedp(l, p) = lv.selectedp2(at + x, Lp);
        } else {
          lv.fregtype(at + slot(rep), Lp) += lv.fregtype(at + x, Lp);
        }
      }
      lv.selectedpnum(p) = static_cast<std::int16_t>(l);
    }
}

// Multiplies the branch value by the sum of every changed pair still in the structure and sets
// flag to 1 when the product falls below the layer's cut-off. The first descent records which
// pairs these are, and later branches reuse that list.
void chknewfsprob(std::int32_t Lp, std::int32_t& flag) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  double b = lv.xvalue(Lp);
  if (!planfixed()) {
    lv.changedpairlayer(0, Lp) = 0;
    // Going through the fathers alone meets each remaining family once, so no pair sum is
    // multiplied in twice.
    for (std::int32_t k = 1; k <= lv.parentprt2(0, 1, Lp); ++k) {
      const std::int32_t i = lv.parentprt2(k, 1, Lp);
      for (std::int32_t j = 1; j <= lv.nummate(i, Lp); ++j) {
        const std::int32_t d = lv.changedpairq(lv.fsibidtgt(i, lv.mate(j, Lp, i)));
        if (d == 0) continue;
        b *= v.fsprob2sum(d);
        lv.changedpairlayer(++lv.changedpairlayer(0, Lp), Lp) = static_cast<std::int16_t>(d);
      }
    }
  } else {
    for (std::int32_t k = 1; k <= lv.changedpairlayer(0, Lp); ++k) b *= v.fsprob2sum(lv.changedpairlayer(k, Lp));
  }
  flag = 0;
  const std::int32_t L = Lp + 1;
  // The cut-off follows the largest product seen so far: with a best of 0.4 and prec1 = 0.001, a
  // later branch below 0.0004 is dropped.
  if (b > lv.layerrange2(L, 1)) {
    lv.layerrange2(L, 1) = b;
    lv.layerrange2(L, 2) = b * v.prec1;
  } else if (b < lv.layerrange2(L, 2)) {
    flag = 1;
  }
}

// Adds the value of layer n to gtypeprb, which is held relative to exp(loglfactor). Layers from
// numlayerscaler on have a log factor of their own, so the two scales must agree before the values
// are added.
void addgtypeprb(std::int32_t n) {
  auto& v = variables;
  const auto& lv = likelihoodvar;
  const bool none = v.gtypeprb < kTinyProb;
  if (n < lv.numlayerscaler) {
    v.gtypeprb += lv.xvalue(n);
  } else {
    // Integer division picks the factor: with numlayerscaler = 10, layer 25 uses gtypefactor(2).
    const double f = lv.gtypefactor(n / lv.numlayerscaler);
    if (v.gtypeprb <= kTinyProb) {
      v.loglfactor = f;
      v.gtypeprb = lv.xvalue(n);
    } else {
      // The larger scale is kept, so the exponential can only shrink a term. A total of 0.5 at
      // factor 0 and a branch of 0.2 at factor 2 give 0.135 * 0.5 + 0.2 = 0.268 at factor 2.
      const double d = v.loglfactor - f;
      if (std::abs(d) < 1e-10) {
        v.gtypeprb += lv.xvalue(n);
      } else if (d < 0.0) {
        v.gtypeprb = std::exp(d) * v.gtypeprb + lv.xvalue(n);
        v.loglfactor = f;
      } else {
        v.gtypeprb += std::exp(-d) * lv.xvalue(n);
      }
    }
  }
  // From the first branch of weight on, the cut-offs use the chosen precision.
  if (none && v.gtypeprb >= kTinyProb) {
    v.prec1 = v.prec2;
    v.prec3 = 0.1 * v.prec2;
  }
}

// A negative first entry marks a layer whose sums have not been started: they are zeroed and the
// bound is 0, which skips nothing. On later visits the bound is prec3 times the largest sum any
// genotype has gathered.
double genotypebound(std::int32_t L, std::int32_t n) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  if (lv.sumlayeridx(1, L) < 0.0) {
    for (std::int32_t g = 1; g <= n; ++g) lv.sumlayeridx(g, L) = 0.0;
    return 0.0;
  }
  double top = 0.0;
  for (std::int32_t g = 1; g <= n; ++g) top = std::max(top, lv.sumlayeridx(g, L));
  return v.prec3 * top;
}

// While the plan is unset numlayer is INT_MAX, so no layer counts as a leaf during the first
// descent.
bool leaflayer(std::int32_t L) {
  // A leaf's value is known once its layer step is done, so cutting it saves
  // next to nothing; and a cut relative to what earlier leaves accumulated
  // would make the sum depend on the order of the leaves, hence on which
  // parent the plan conditions, which follows how the parents are numbered
  // and how the offspring are grouped into families.
  return L >= likelihoodvar.numlayer;
}

// Decides whether a branch is worth descending into, measured against the best value this layer
// has seen. A new best raises the cut-off for the branches after it.
bool branchbound(std::int32_t L) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  if (lv.xvalue(L) > lv.xrange(L, 1)) {
    lv.xrange(L, 1) = lv.xvalue(L);
    lv.xrange(L, 2) = lv.xvalue(L) * v.prec1;
    return true;
  }
  return lv.xvalue(L) > lv.xrange(L, 2);
}

void closebranch(std::int32_t L, std::int32_t g, std::int32_t n, double J, double& h, double& K) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  // A branch that raised the log scale leaves the sums of the layer, its
  // bound and the starting total on the old scale: bring them onto the new one.
  if (v.loglfactor - J > 1e-10) {
    const double scale = std::exp(-(v.loglfactor - J));
    for (std::int32_t x = 1; x <= n; ++x) lv.sumlayeridx(x, L) *= scale;
    h *= scale;
    K *= scale;
  }
  lv.sumlayeridx(g, L) += v.gtypeprb - K;
}

// Handles layer L from the state left in layer Lp and calls itself for L + 1; the result gathers
// in gtypeprb and loglfactor. A descent that needs too many layers makes numlayer0 negative, and
// every level above then leaves its loop.
void locuslikelihood(std::int32_t L) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;
  std::int32_t sex = 0, local = 0;
  std::vector<double> savedsum;
  std::int32_t P = 0;
  bool changedsum = false;

  // Must run on every way out. It clears the marks of the changed pairs and puts back the genotype
  // lists and parent sums that merging altered, because the level above goes on to its next
  // genotype with the same arrays.
  auto leave = [&]() {
    for (std::int32_t k = 1; k <= lv.changedpairid(0, L); ++k) lv.changedpairq(lv.changedpairid(k, L)) = 0;
    // The outermost call leaves the lists merged when numlayer0 is positive; after a failed
    // descent, which made it negative, they are restored here too.
    if (L == 1 && v.numlayer0 > 0) return;
    if (v.trimgtypeq != 1) return;
    if (changedsum)
      for (std::int32_t x = 1; x <= static_cast<std::int32_t>(savedsum.size()); ++x)
        lv.parentsum(lv.selectedp2(lv.fregtypeloc(P) + x, Lp), P) = view(std::span<const double>(savedsum))(x);
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t k = 1; k <= lv.trimindiv(0, s, Lp); ++k) {
        const std::int32_t i = lv.trimindiv(k, s, Lp), p = lv.npstartloc2(s) + i;
        const std::int32_t n = lv.nselectedp2(i, s, Lp);
        for (std::int32_t x = 1; x <= n; ++x) lv.selectedp(x, p) = lv.selectedp2(lv.fregtypeloc(p) + x, Lp);
        lv.selectedpnum(p) = static_cast<std::int16_t>(n);
      }
  };

  // 1-2. Layer lists and pruning.
  if (!planfixed()) setlayerprnt(Lp);
  if (lv.changedpairid(0, L) != 0) {
    prune(L);
    // Pruning can use up all that was left. No parent is then conditioned in this layer, so the
    // finished value is the one of layer Lp.
    if (lv.allabsorbedlayer(1) == L) {
      if (!planfixed()) {
        lv.numlayer = L;
        for (std::int32_t k = 1; k <= 3; ++k) lv.listdim(k + 3) = lv.listdim(k);
      }
      addgtypeprb(Lp);
      leave();
      return;
    }
    std::int32_t flag = 0;
    chknewfsprob(Lp, flag);
    if (flag == 1) {
      leave();
      return;
    }
  }

  // 3. The conditioned parent.
  if (!planfixed()) {
    layerparents(Lp);
    findabsorbindiv(sex, local, L);
    lv.peelindiv(1, L) = local;
    lv.peelindiv(2, L) = sex;
  }
  local = lv.peelindiv(1, L);
  sex = lv.peelindiv(2, L);
  P = lv.npstartloc2(sex) + local;

  // 4. Genotype order.
  const bool ordered = lv.crrtmarkertype < 3 && lv.selectedpnum(P) == v.ploidy(sex) + 1;
  if (ordered && lv.parentsumidx(1, L) == 0) setparentsumidx(P, L, lv.selectedpnum(P));

  // 5. Merging of equivalent genotypes; merged classes weigh their members together.
  if (v.trimgtypeq == 1) {
    trimming(Lp);
    const std::int32_t n0 = lv.nselectedp2(local, sex, Lp);
    if (lv.selectedpnum(P) != n0) {
      changedsum = true;
      const std::int32_t at = lv.fregtypeloc(P);
      for (std::int32_t x = 1; x <= n0; ++x) savedsum.push_back(lv.parentsum(lv.selectedp2(at + x, Lp), P));
      for (std::int32_t x = 1; x <= n0; ++x) {
        const std::int32_t rep = lv.selectedp3(at + x, Lp);
        // The representative must carry the sum of its whole class, or the cut-off on zsum would
        // judge the merged branch by one member. Sums 0.2 and 0.3 of one class become 0.5, read
        // from the saved copy and filed under the representative's genotype.
        if (rep != x) lv.parentsum(lv.selectedp2(at + rep, Lp), P) += view(std::span<const double>(savedsum))(x);
      }
    }
  }

  // 6. The genotype loop.
  const std::int32_t n = lv.selectedpnum(P);
  double h = genotypebound(L, n);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t g = ordered ? lv.parentsumidx(i, L) : i;
    const bool whole = leaflayer(L);
    // A genotype whose sum is still zero is never skipped here, since it may simply not have been
    // tried yet.
    if (!whole && lv.sumlayeridx(g, L) > kTinyProb && h > lv.sumlayeridx(g, L)) continue;
    if (v.gtypeprb > kTinyProb && v.likelihoodprecision <= 1 && lv.crrtmarkertype == 1 && g == 3) continue;
    lv.zsum(L) = lv.zsum(Lp) * lv.parentsum(lv.selectedp(g, P), P);
    if (lv.zsum(L) > lv.zrange(L, 1)) {
      lv.zrange(L, 1) = lv.zsum(L);
      lv.zrange(L, 2) = lv.zsum(L) * v.prec1;
    } else if (!whole && lv.zsum(L) < lv.zrange(L, 2)) {
      // In an ordered list the sums only fall, so nothing after this genotype can pass. The
      // weights tested next follow no such order, which is why that test skips a single genotype.
      break;
    }
    lv.xvalue(L) = lv.xvalue(Lp) * lv.fregtype(lv.fregtypeloc(P) + g, Lp);
    if (!whole && lv.xvalue(L) < lv.xrange(L, 2)) continue;
    // Both must be read before the branch runs, since closebranch finds the branch's share by
    // difference.
    double K = v.gtypeprb;
    const double J = v.loglfactor;
    std::int32_t flag = 0;
    const bool wasfixed = planfixed();
    peellayer(L, Lp, g, local, lv.selectedp(g, P), sex, flag);
    bool leaf = false;
    if (!wasfixed) {
      bool anymate = false;
      // Looking at the fathers is enough, as a remaining family has one. When none has a mate
      // left, this layer is the last and fixes the depth of the plan.
      for (std::int32_t f = 1; f <= lv.parentprt(0, 1) && !anymate; ++f) anymate = lv.nummate(f, L) > 0;
      bool fail = false;
      if (!anymate) {
        lv.numlayer = L;
        for (std::int32_t k = 1; k <= 3; ++k) lv.listdim(k + 3) = lv.listdim(k);
        if (L > v.numparent(1)) fail = true;
        leaf = true;
      } else if (v.numparent(1) < L + 1) {
        fail = true;
      }
      if (fail) {
        // The plan may not be deeper than numparent(1): with 4, mates left after layer 4 would
        // need a fifth layer. The negative sign tells all callers, and resetting numlayer discards
        // the half-made plan.
        v.numlayer0 = -v.numlayer0;
        lv.numlayer = INT_MAX;
        break;
      }
    } else {
      // flag is consulted only when the plan is replayed; the first descent goes on to the test
      // for remaining mates whatever it says.
      if (flag == 1) continue;
      leaf = L >= lv.numlayer;
    }
    if (!leaf) {
      if (!branchbound(L)) continue;
      locuslikelihood(L + 1);
      if (v.numlayer0 < 0) break;
    } else {
      addgtypeprb(L);
      lv.xrange(L, 2) = v.gtypeprb * v.prec1;
    }
    closebranch(L, g, n, J, h, K);
  }
  leave();
}

}  // namespace vorpel
