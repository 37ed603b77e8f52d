// One step of the layered peeling: with the layer's parent fixed at one
// genotype, its families are folded into its mates, mates left without mates
// are summed out into the path product, mates left with one mate are absorbed
// into it (in cascade), the other parents are carried over, the layer's
// parent-weight bound is tested and the weights are normalised at intervals.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/layertable.hpp"

namespace vorpel {

namespace {

// Touched parents of the step, per sex (local indices).
std::vector<std::int32_t> touched[3];

std::int32_t rowof(std::int32_t s, std::int32_t local) {
  return likelihoodvar.npstartloc2(s) + local;
}

// Family of local parent x of sex t and local parent y of the other sex.
std::int32_t familyof(std::int32_t x, std::int32_t y, std::int32_t t) {
  const auto& lv = likelihoodvar;
  // fsibidtgt is indexed with the sex 1 parent first, so the arguments are swapped when x is of
  // sex 2.
  return t == 1 ? lv.fsibidtgt(x, y) : lv.fsibidtgt(y, x);
}

// Table class of the genotype at position k of row r on side s of family c.
std::int32_t classat(std::int32_t c, std::int32_t s, std::int32_t r, std::int32_t k) {
  const auto& lv = likelihoodvar;
  const std::int32_t g = lv.selectedp(k, r);
  // For marker types up to 2 the selected genotype is itself the class; other types go through the
  // family's own class map, so classes of different families are not comparable.
  return lv.crrtmarkertype <= 2 ? g : fstable::classof(c, s, g);
}

// Sets the row's layerdone flag and lists the parent once, so resetlayerdone can clear just the
// flags this step set. A set flag means layer L holds the parent's current state.
void touch(std::int32_t s, std::int32_t local) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, local);
  if (lv.layerdone(r) != 0) return;
  lv.layerdone(r) = 1;
  touched[s].push_back(local);
}

}  // namespace

double weightsum(std::int32_t r, std::int32_t L) {
  const auto& lv = likelihoodvar;
  double s = 0.0;
  for (std::int32_t k = 1; k <= lv.selectedpnum(r); ++k) s += lv.fregtype(lv.fregtypeloc(r) + k, L);
  return s;
}

// Divides the row's weights by their sum S and records log(S) in gf or run, so gf + log(run) is
// the full log scale and the caller must add log(run) at the end. Sums above 0.5 are left
// unscaled; a sum of at most kTinyProb returns false with nothing changed.
bool scaleweights(std::int32_t r, std::int32_t L, double& gf, double& run) {
  auto& lv = likelihoodvar;
  const double S = weightsum(r, L);
  if (S > 0.5) return true;
  if (S <= kTinyProb) return false;
  for (std::int32_t x = lv.fregtypeloc(r) + 1; x <= lv.fregtypeloc(r) + lv.selectedpnum(r); ++x) lv.fregtype(x, L) /= S;
  // Very small sums go straight into the log scale; the others are multiplied
  // together first and logged only when the product nears underflow.
  if (S <= 1e-100) {
    gf += std::log(S);
  } else {
    run *= S;
    // Before each multiplication run is at least 1e-200 and S exceeds 1e-100, so the product stays
    // above about 1e-300 and cannot underflow. Three sums of 1e-90 give 1e-90, 1e-180, then
    // 1e-270, which is logged and run restarts at 1.
    if (run < 1e-200) {
      gf += std::log(run);
      run = 1.0;
    }
  }
  return true;
}

void resetlayerdone() {
  auto& lv = likelihoodvar;
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t x : touched[s]) lv.layerdone(rowof(s, x)) = 0;
    touched[s].clear();
  }
}

// Removes mate s from parent q's list in layer layernew0 and returns in n the count before
// removal, read from layernew2. With n of 1 only the count becomes 0; the list entries are left
// stale.
void reducemate(std::int32_t h, std::int32_t q, std::int32_t sex, std::int32_t s, std::int32_t& n) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(sex, q), L0 = lv.layernew0, L2 = lv.layernew2;
  n = lv.nummate(r, L2);
  lv.nummate(r, L0) = static_cast<std::int16_t>(n - 1);
  if (n == 1) return;
  // When h equals layernew2 the parent is still in its source state, so the list is copied without
  // s. Otherwise layer L0 already holds an edited list, which is changed in place.
  if (h == L2) {
    std::int32_t k = 0;
    for (std::int32_t j = 1; j <= n; ++j)
      if (lv.mate(j, h, r) != s) lv.mate(++k, L0, r) = lv.mate(j, h, r);
  } else {
    // The last entry fills the gap: {4,7,9} without 4 becomes {9,7}. If s is itself last, the
    // lowered count already drops it.
    for (std::int32_t j = 1; j < n; ++j)
      if (lv.mate(j, L0, r) == s) {
        lv.mate(j, L0, r) = lv.mate(n, L0, r);
        break;
      }
  }
}

// Multiplies each weight of y by the sum over x's genotypes of x's weight times the family table
// entry. x is read from layer L0, so it must already be touched; y is read from layernew2, which
// the caller points at y's current layer.
void layerabsorbm(std::int32_t x, std::int32_t y, std::int32_t t) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& xx = absorbvar.xx;
  auto& zz = absorbvar.zz;
  const std::int32_t L0 = lv.layernew0, L2 = lv.layernew2, ys = 3 - t;
  const std::int32_t rx = rowof(t, x), ry = rowof(ys, y);
  const std::int32_t c = familyof(x, y, t);
  const std::int32_t ux = lv.fregtypeloc(rx), uy = lv.fregtypeloc(ry);
  const std::int32_t nx = lv.selectedpnum(rx), ny = lv.selectedpnum(ry);
  const std::int32_t d = lv.changedpairq.allocated() && c <= lv.changedpairq.ubound(1) ? lv.changedpairq(c) : 0;
  // With a nonzero d the factors come from fsprob2, indexed by positions in the two selected lists
  // instead of by table class.
  if (d != 0) {
    for (std::int32_t i = 1; i <= ny; ++i) {
      double m = 0.0;
      for (std::int32_t k = 1; k <= nx; ++k)
        m += lv.fregtype(ux + k, L0) * (ys == 2 ? v.fsprob2(k, i, d) : v.fsprob2(i, k, d));
      lv.fregtype(uy + i, L0) = lv.fregtype(uy + i, L2) * m;
    }
    return;
  }
  if (nx == 1) {
    const double u = lv.fregtype(ux + 1, L0);
    const std::int32_t cx = classat(c, t, rx, 1);
    const layertable::Reader table(c);
    for (std::int32_t i = 1; i <= ny; ++i) {
      const std::int32_t cy = classat(c, ys, ry, i);
      lv.fregtype(uy + i, L0) = lv.fregtype(uy + i, L2) * u * (t == 1 ? table(cx, cy) : table(cy, cx));
    }
    return;
  }
  // x's weights per table class, then the message per class of y.
  const bool two = lv.crrtmarkertype <= 2;
  const std::int32_t ncls = two ? 3 : (v.ploidy(t) == 1 ? lv.numallelefs(c) : lv.fsprobdim(c));
  for (std::int32_t j = 1; j <= ncls; ++j) xx(j) = 0.0;
  // Positions of equal class share their table entries, so their weights can be added first:
  // weights 0.2 and 0.3, both in class 2, give xx(2) = 0.5 and one table read per class of y.
  for (std::int32_t k = 1; k <= nx; ++k) xx(classat(c, t, rx, k)) += lv.fregtype(ux + k, L0);
  const std::int32_t first = two && xx(1) <= kTinyProb ? 2 : 1;
  const layertable::Reader table(c);
  const double* xw = xx.data() + (first - xx.lbound(1));
  auto message = [&](std::int32_t cy) {
    double m = 0.0;
    for (std::int32_t j = first; j <= ncls; ++j) {
      const double u = xw[j - first];
      if (u != 0.0) m += u * (t == 1 ? table(j, cy) : table(cy, j));
    }
    return m;
  };
  // Here the message is computed once for each class listed in equiline and looked up through zz.
  // The list must cover each class that y's genotypes use, or a stale zz entry would be read.
  if (!two && lv.equilineq(c, ys) == 0) {
    for (std::int32_t k = 1; k <= lv.equiline(0, c, ys); ++k)
      zz(lv.equiline(k, c, ys)) = message(lv.equiline(k, c, ys));
    for (std::int32_t i = 1; i <= ny; ++i)
      lv.fregtype(uy + i, L0) = lv.fregtype(uy + i, L2) * zz(classat(c, ys, ry, i));
  } else {
    for (std::int32_t i = 1; i <= ny; ++i)
      lv.fregtype(uy + i, L0) = lv.fregtype(uy + i, L2) * message(classat(c, ys, ry, i));
  }
}

void peellayer(std::int32_t L, std::int32_t Lp, std::int32_t g, std::int32_t P, std::int32_t /*genotype*/,
               std::int32_t sex, std::int32_t& flag) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t e = 3 - sex, rP = rowof(sex, P);
  lv.layernew0 = L;
  lv.layernew2 = Lp;
  // The flag stays 1 on each early return, so callers see the branch as dropped unless the step
  // reaches its last line.
  flag = 1;
  std::vector<std::int32_t> single[3];
  auto cut = [&]() {
    resetlayerdone();
    flag = 1;
  };

  // 1. The families of P folded into its mates.
  const std::int32_t nP = lv.nummate(rP, Lp);
  for (std::int32_t j = 1; j <= nP; ++j) {
    const std::int32_t m = lv.mate(j, Lp, rP), rm = rowof(e, m);
    const std::int32_t c = familyof(P, m, sex);
    const std::int32_t d = lv.changedpairq.allocated() && c <= lv.changedpairq.ubound(1) ? lv.changedpairq(c) : 0;
    const std::int32_t um = lv.fregtypeloc(rm);
    const std::int32_t cP = d == 0 ? classat(c, sex, rP, g) : 0;
    if (d != 0) {
      for (std::int32_t k = 1; k <= lv.selectedpnum(rm); ++k) {
        const double t = e == 1 ? v.fsprob2(k, g, d) : v.fsprob2(g, k, d);
        lv.fregtype(um + k, L) = lv.fregtype(um + k, Lp) * t;
      }
    } else {
      const layertable::Reader table(c);
      for (std::int32_t k = 1; k <= lv.selectedpnum(rm); ++k) {
        const std::int32_t cm = classat(c, e, rm, k);
        const double t = e == 1 ? table(cm, cP) : table(cP, cm);
        lv.fregtype(um + k, L) = lv.fregtype(um + k, Lp) * t;
      }
    }
    std::int32_t n = 0;
    reducemate(Lp, m, e, P, n);
    // n is the count before P was removed: 1 means the mate has no families left and is summed
    // out, 2 means one mate remains and it joins the cascade.
    if (n == 1) {
      lv.xvalue(L) *= weightsum(rm, L);
      if (!leaflayer(L) && lv.xvalue(L) < lv.xrange(L, 2)) {
        touch(e, m);
        cut();
        return;
      }
    } else if (n == 2) {
      single[e].push_back(m);
    }
    touch(e, m);
  }
  // 2. P itself.
  lv.nummate(rP, L) = 0;
  touch(sex, P);

  // 3. Cascade of single-mate parents, alternating sexes.
  std::int32_t t = e;
  // Absorbing from sex t queues parents of the other sex only, and the swap empties single[t], so
  // an empty list after switching sex means the cascade is finished.
  while (!single[t].empty()) {
    std::vector<std::int32_t> list;
    list.swap(single[t]);
    const std::int32_t o = 3 - t;
    for (std::int32_t x : list) {
      const std::int32_t rx = rowof(t, x);
      const std::int32_t y = lv.mate(1, L, rx), ry = rowof(o, y);
      // An already touched y has its current weights and mates in L, an untouched one still in Lp.
      // This choice also makes reducemate below edit in place or copy.
      lv.layernew2 = lv.layerdone(ry) != 0 ? L : Lp;
      layerabsorbm(x, y, t);
      lv.nummate(rx, L) = 0;
      touch(t, x);
      std::int32_t n = 0;
      reducemate(Lp, y, o, x, n);
      touch(o, y);
      if (n == 2) {
        single[o].push_back(y);
      } else if (n == 1) {
        lv.xvalue(L) *= weightsum(ry, L);
        if (!leaflayer(L) && lv.xvalue(L) < lv.xrange(L, 2)) {
          cut();
          return;
        }
        // y may have been queued earlier in this pass. With mates x1 and x2 both in the list,
        // absorbing x1 queues y and absorbing x2 leaves it with none; left queued, it would be
        // absorbed into a mate it no longer has.
        auto it = std::find(single[o].begin(), single[o].end(), y);
        if (it != single[o].end()) {
          *it = single[o].back();
          single[o].pop_back();
        }
      }
    }
    t = o;
  }
  // The cascade may have left layernew2 at L.
  lv.layernew2 = Lp;

  if (L != lv.numlayer) {
    // 5. Mate lists of untouched parents that never change under the plan.
    if (lv.numlayer != 2147483647 && lv.mateflag(1, L) == -1) {
      // Compares the list already standing in layer L with that of Lp; where they match, mateflag
      // 1 lets the carry-over skip copying the list. Touched parents have lost a mate, so they get
      // 0.
      for (std::int32_t k = 1; k <= lv.loclayerparent(2, Lp); ++k) {
        const std::int32_t r = lv.layerparent(k, Lp);
        bool same = lv.nummate(r, L) == lv.nummate(r, Lp);
        for (std::int32_t j = 1; same && j <= lv.nummate(r, L); ++j) same = lv.mate(j, L, r) == lv.mate(j, Lp, r);
        lv.mateflag(r, L) = same ? 1 : 0;
      }
      // Row 1 may not be among the parents of Lp; replacing the -1 marker keeps the comparison
      // from running again for this layer.
      if (lv.mateflag(1, L) == -1) lv.mateflag(1, L) = 0;
    }
    // 6. Carry-over and the parent-weight bound.
    double w = 1.0;
    const double c = lv.layerrange(L, 1) * v.prec3;
    for (std::int32_t k = 1; k <= lv.loclayerparent(2, Lp); ++k) {
      const std::int32_t r = lv.layerparent(k, Lp);
      if (lv.layerdone(r) != 0) {
        lv.layerdone(r) = 0;
        // Parents without mates are already absorbed, summed into xvalue or fixed, so only touched
        // parents that still have mates enter w.
        if (lv.nummate(r, L) > 0) {
          w *= weightsum(r, L);
          if (w < c) {
            cut();
            return;
          }
        }
      } else {
        if (lv.mateflag(r, L) != 1) {
          lv.nummate(r, L) = lv.nummate(r, Lp);
          for (std::int32_t j = 1; j <= lv.nummate(r, Lp); ++j) lv.mate(j, L, r) = lv.mate(j, Lp, r);
        }
        // Weights are copied even when the mate list is not, since they depend on the genotypes
        // fixed higher up the path.
        for (std::int32_t x = lv.fregtypeloc(r) + 1; x <= lv.fregtypeloc(r) + lv.selectedpnum(r); ++x)
          lv.fregtype(x, L) = lv.fregtype(x, Lp);
      }
    }
    // The loop cleared flags but not the touched lists, which must be empty before the next step;
    // this has to precede the return below.
    resetlayerdone();
    // layerrange(L, 1) keeps the largest w met in this layer and layerrange(L, 2) that value times
    // prec1, below which the branch is dropped.
    if (w > lv.layerrange(L, 1)) {
      lv.layerrange(L, 1) = w;
      lv.layerrange(L, 2) = w * v.prec1;
    } else if (w < lv.layerrange(L, 2)) {
      return;
    }
  } else {
    resetlayerdone();
  }

  // 7. Normalisation every numlayerscaler layers.
  if (L % lv.numlayerscaler == 0) {
    const std::int32_t k = L / lv.numlayerscaler;
    double& gf = lv.gtypefactor(k);
    // Log scales accumulate down the path: with numlayerscaler 5, layer 10 starts from the factor
    // stored at layer 5.
    gf = lv.gtypefactor(k - 1);
    double run = 1.0;
    for (std::int32_t j = 1; j <= lv.loclayerparent(2, Lp); ++j) {
      const std::int32_t r = lv.layerparent(j, Lp);
      // A parent whose mate count equals that of numlayerscaler layers earlier has lost no mate
      // since, so its weights were not changed by a fold and need no new scaling.
      if (lv.nummate(r, L) <= 0 || lv.nummate(r, L) == lv.nummate(r, L - lv.numlayerscaler)) continue;
      if (!scaleweights(r, L, gf, run)) return;
    }
    gf += std::log(run);
  }
  flag = 0;
}

}  // namespace vorpel
