// Layered peeling of a monoecious structure at one locus. An individual may
// act as father of some families and mother of others; it has one genotype,
// so its two roles are conditioned together, share one weight block and are
// summed out only when neither role has a mate left. Otherwise the recursion
// is that of the two-sex peeling: one individual conditioned per layer on
// each of its selected genotypes, its families folded into its mates, parents
// left with one mate absorbed in cascade, branches bounded and summed into
// gtypeprb under the log scale loglfactor. A parent's weights in a layer are
// found through frelayer: a step writes column L only for the parents whose
// weights it changes, the others keep referring to an earlier column.
#include <algorithm>
#include <climits>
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

// Rows touched by the current layer step, and its single-mate lists per sex.
std::vector<std::int32_t> touchedrows;
std::vector<std::int32_t> single[3];

bool planfixed() {
  return likelihoodvar.numlayer != INT_MAX;
}

std::int32_t rowof(std::int32_t s, std::int32_t k) {
  return likelihoodvar.npstartloc2(s) + k;
}

// The other role of parent k of sex s (local index in the other sex, 0 = none).
std::int32_t otherof(std::int32_t k, std::int32_t s) {
  return variables.parentidx(k, s);
}

// Family of local parent x of sex t with local parent y of the other sex.
std::int32_t familyof(std::int32_t x, std::int32_t y, std::int32_t t) {
  const auto& lv = likelihoodvar;
  return t == 1 ? lv.fsibidtgt(x, y) : lv.fsibidtgt(y, x);
}

// Table class of the genotype at position k of row r on side s of family c:
// the class of the selected genotype selectedp(k, r), so that positions in
// the selected list and genotypes of the parent's list are read alike.
std::int32_t classat(std::int32_t c, std::int32_t s, std::int32_t r, std::int32_t k) {
  const auto& lv = likelihoodvar;
  const std::int32_t g = lv.selectedp(k, r);
  return lv.crrtmarkertype <= 2 ? g : fstable::classof(c, s, g);
}

// Entry of family c's table with class a on side s and class b on the other
// side; a class beyond the family's table is one the family excludes.
double tableat(std::int32_t c, std::int32_t s, std::int32_t a, std::int32_t b) {
  const auto& lv = likelihoodvar;
  if (lv.crrtmarkertype > 2 && (a > lv.fsprobdim(c) || b > lv.fsprobdim(c))) return 0.0;
  return s == 1 ? layertable::entry(c, a, b) : layertable::entry(c, b, a);
}

bool touched(std::int32_t s, std::int32_t k) {
  return likelihoodvar.layerdone(rowof(s, k)) != 0;
}

// Mate count of parent k of sex s in its current state: layer L once the step
// has touched it, else the source layer Lp.
std::int32_t count(std::int32_t s, std::int32_t k) {
  const auto& lv = likelihoodvar;
  return lv.nummate(rowof(s, k), touched(s, k) ? lv.layernew0 : lv.layernew2);
}

// The fregtype column of parent k of sex s in layer L.
std::int32_t column(std::int32_t s, std::int32_t k, std::int32_t L) {
  return likelihoodvar.frelayer(k, s, L);
}

// Points parent k of sex s in layer L at its weights: the column its other
// role already uses in this step (one individual, one weight vector), else
// the column of the source layer. Nothing is copied.
void pointweights(std::int32_t s, std::int32_t k) {
  auto& lv = likelihoodvar;
  const std::int32_t L = lv.layernew0, o = otherof(k, s);
  lv.frelayer(k, s, L) = static_cast<std::int16_t>(o > 0 && touched(3 - s, o) ? lv.frelayer(o, 3 - s, L)
                                                                              : lv.frelayer(k, s, lv.layernew2));
}

// Brings parent k of sex s into layer L before the step changes it: its mate
// list, and a reference to its current weights.
void touch(std::int32_t s, std::int32_t k) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, k);
  if (lv.layerdone(r) != 0) return;
  const std::int32_t L = lv.layernew0, Lp = lv.layernew2;
  lv.nummate(r, L) = lv.nummate(r, Lp);
  for (std::int32_t j = 1; j <= lv.nummate(r, Lp); ++j) lv.mate(j, L, r) = lv.mate(j, Lp, r);
  pointweights(s, k);
  lv.layerdone(r) = 1;
  touchedrows.push_back(r);
}

// Carries parent k of sex s, which the step left alone, into layer L: its
// weights by reference; its mate list only on the first descent (once the
// plan is fixed, the list of layer L is the one made then).
void carry(std::int32_t s, std::int32_t k) {
  auto& lv = likelihoodvar;
  if (!planfixed()) {
    touch(s, k);
    return;
  }
  const std::int32_t r = rowof(s, k);
  if (lv.layerdone(r) != 0) return;
  pointweights(s, k);
  lv.layerdone(r) = 1;
  touchedrows.push_back(r);
}

// Parent k of sex s (touched) is about to get new weights in layer L: they go
// to column L, which its other role then shares. Returns the column that
// holds the weights so far (L itself once the step has written them).
std::int32_t ownweights(std::int32_t s, std::int32_t k) {
  auto& lv = likelihoodvar;
  const std::int32_t L = lv.layernew0, from = lv.frelayer(k, s, L), o = otherof(k, s);
  lv.frelayer(k, s, L) = static_cast<std::int16_t>(L);
  // A touched other role refers to the same column; an untouched one that
  // does is moved along (it takes k's column when it is touched later).
  if (o > 0 && lv.frelayer(o, 3 - s, L) == from) lv.frelayer(o, 3 - s, L) = static_cast<std::int16_t>(L);
  return from;
}

// Reduced table of family c for absorbing its parent x (sex t) into y: the
// distinct table classes of x's positions in increasing order, and for each
// distinct class of y (a row) the table entries with those classes, so that
// later absorptions at this locus read no class maps. Layout in fsidx from
// fsidxloc(1, c): x's classes up to fsidxloc(2, c), then t, y's position
// count, the number of rows, the row of each of y's positions and the class
// number (1.., in that order) of each of x's positions; the entries are
// fsprob2(row, j, c). Returns the first index of y's rows.
std::int32_t reducedtable(std::int32_t c, std::int32_t x, std::int32_t y, std::int32_t t) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t ys = 3 - t, rx = rowof(t, x), ry = rowof(ys, y);
  const std::int32_t nx = lv.selectedpnum(rx), ny = lv.selectedpnum(ry);
  if (lv.fsidxloc(1, c) >= 1) {
    const std::int32_t h = lv.fsidxloc(2, c);
    if (lv.fsidx(h + 1) == t && lv.fsidx(h + 2) == ny) return h + 4;
  }
  if (lv.fsidxnum + 2 * nx + 3 + ny > lv.fsidx.ubound(1)) {
    // Full (tables rebuilt for another direction): start the list afresh.
    lv.fsidxnum = 0;
    lv.fsidxloc.fill(0);
  }
  const std::int32_t first = lv.fsidxnum + 1;
  std::int32_t n = 0;
  for (std::int32_t k = 1; k <= nx; ++k) {
    const std::int32_t cl = classat(c, t, rx, k);
    std::int32_t at = first;
    while (at < first + n && lv.fsidx(at) < cl) ++at;
    if (at < first + n && lv.fsidx(at) == cl) continue;
    for (std::int32_t q = first + n; q > at; --q) lv.fsidx(q) = lv.fsidx(q - 1);
    lv.fsidx(at) = cl;
    ++n;
  }
  const std::int32_t h = first + n - 1;
  lv.fsidxloc(1, c) = first;
  lv.fsidxloc(2, c) = h;
  lv.fsidx(h + 1) = t;
  lv.fsidx(h + 2) = ny;
  std::int32_t rows = 0;
  for (std::int32_t i = 1; i <= ny; ++i) {
    const std::int32_t cy = classat(c, ys, ry, i);
    std::int32_t row = 0;
    for (std::int32_t q = 1; q < i && row == 0; ++q)
      if (classat(c, ys, ry, q) == cy) row = lv.fsidx(h + 3 + q);
    if (row == 0) {
      row = ++rows;
      for (std::int32_t j = 1; j <= n; ++j) v.fsprob2(row, j, c) = tableat(c, t, lv.fsidx(first + j - 1), cy);
    }
    lv.fsidx(h + 3 + i) = row;
  }
  lv.fsidx(h + 3) = rows;
  for (std::int32_t k = 1; k <= nx; ++k) {
    const std::int32_t cl = classat(c, t, rx, k);
    std::int32_t j = 1;
    while (lv.fsidx(first + j - 1) != cl) ++j;
    lv.fsidx(h + 3 + ny + k) = j;
  }
  lv.fsidxnum = h + 3 + ny + nx;
  return h + 4;
}

// Parent k of sex s loses mate m in layer L, its list there being current
// (the one-sex mode of the mate lists: edited in place, the last entry taking
// the place of the removed one); returns its count before.
std::int32_t dropmate(std::int32_t s, std::int32_t k, std::int32_t m) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, k), L = lv.layernew0;
  const std::int32_t n = lv.nummate(r, L);
  for (std::int32_t j = 1; j <= n; ++j)
    if (lv.mate(j, L, r) == m) {
      lv.mate(j, L, r) = lv.mate(n, L, r);
      lv.nummate(r, L) = static_cast<std::int16_t>(n - 1);
      break;
    }
  return n;
}

// Removes x from list t if it is there (the last entry takes its place).
void unlist(std::int32_t t, std::int32_t x) {
  auto it = std::find(single[t].begin(), single[t].end(), x);
  if (it != single[t].end()) {
    *it = single[t].back();
    single[t].pop_back();
  }
}

}  // namespace

void clearlayerdone() {
  auto& lv = likelihoodvar;
  for (std::int32_t r : touchedrows) lv.layerdone(r) = 0;
  touchedrows.clear();
}

void planmono() {
  auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t F = lv.parentprt(0, 1), M = lv.parentprt(0, 2);
  v.parentidx.deallocate();
  v.parentidx.allocate(std::max({F, M, 1}), 2);
  v.parentidx.fill(0);
  for (std::int32_t i = 1; i <= F; ++i) {
    const std::int32_t mother = v.parentjdx(lv.parentprt(i, 1), 1);
    if (mother <= 0) continue;
    for (std::int32_t j = 1; j <= M; ++j)
      if (lv.parentprt(j, 2) == mother) {
        v.parentidx(i, 1) = j;
        v.parentidx(j, 2) = i;
      }
  }
}

void sharemonoblocks() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  for (std::int32_t j = 1; j <= lv.parentprt(0, 2); ++j) {
    const std::int32_t i = v.parentidx(j, 2);
    if (i > 0) lv.fregtypeloc(rowof(2, j)) = lv.fregtypeloc(rowof(1, i));
  }
}

void absorbmate(std::int32_t n, std::int32_t m, std::int32_t r, std::int32_t g, std::int32_t R, std::int32_t& other) {
  auto& lv = likelihoodvar;
  const std::int32_t e = 3 - r, rR = rowof(r, R), rm = rowof(e, m);
  const std::int32_t L = lv.layernew0;
  const std::int32_t c = familyof(R, m, r);
  const std::int32_t C = classat(c, r, rR, g);
  touch(e, m);
  const std::int32_t um = lv.fregtypeloc(rm), from = ownweights(e, m);
  for (std::int32_t i = 1; i <= lv.selectedpnum(rm); ++i)
    lv.fregtype(um + i, L) = lv.fregtype(um + i, from) * tableat(c, e, classat(c, e, rm, i), C);

  // The other role of m takes over the weights while it still has mates.
  other = 0;
  const std::int32_t o = otherof(m, e);
  if (o > 0 && o != R && count(r, o) > 0) {
    touch(r, o);
    other = o;
  }
  dropmate(e, m, R);
  if (n == 1 && other == 0) lv.xvalue(L) *= weightsum(rm, column(e, m, L));
}

void layerabsorbm_mono(std::int32_t x, std::int32_t y, std::int32_t t) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& xx = absorbvar.xx;
  auto& zz = absorbvar.zz;
  const std::int32_t L = lv.layernew0, ys = 3 - t;
  const std::int32_t rx = rowof(t, x), ry = rowof(ys, y);
  const std::int32_t c = familyof(x, y, t);
  const std::int32_t ux = lv.fregtypeloc(rx), uy = lv.fregtypeloc(ry);
  const std::int32_t nx = lv.selectedpnum(rx), ny = lv.selectedpnum(ry);
  touch(ys, y);
  const std::int32_t at = reducedtable(c, x, y, t);
  const std::int32_t first = lv.fsidxloc(1, c), ncls = lv.fsidxloc(2, c) - first + 1, rows = lv.fsidx(at - 1);
  const std::int32_t top = std::max(ncls, rows);
  if (xx.ubound(1) < top) xx.reallocate(top);
  if (zz.ubound(1) < top) zz.reallocate(top);
  // x's weights per class (classes in increasing order), then one message per row of y.
  for (std::int32_t j = 1; j <= ncls; ++j) xx(j) = 0.0;
  const std::int32_t cx = column(t, x, L);
  for (std::int32_t k = 1; k <= nx; ++k) xx(lv.fsidx(at + ny + k - 1)) += lv.fregtype(ux + k, cx);
  for (std::int32_t i = 1; i <= rows; ++i) {
    double m = 0.0;
    for (std::int32_t j = 1; j <= ncls; ++j)
      if (xx(j) != 0.0) m += xx(j) * v.fsprob2(i, j, c);
    zz(i) = m;
  }
  const std::int32_t from = ownweights(ys, y);
  for (std::int32_t i = 1; i <= ny; ++i) lv.fregtype(uy + i, L) = lv.fregtype(uy + i, from) * zz(lv.fsidx(at + i - 1));
}

void peellayermono(std::int32_t L, std::int32_t Lp, std::int32_t P, std::int32_t g, std::int32_t s,
                   std::int32_t& flag) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  lv.layernew0 = L;
  lv.layernew2 = Lp;
  flag = 1;
  single[1].clear();
  single[2].clear();
  auto cut = [&]() {
    clearlayerdone();
    flag = 1;
  };

  // 1-2. The families of both roles of the conditioned individual folded into the mates.
  std::int32_t roles[2][2] = {{P, s}, {0, 0}};
  const std::int32_t Po = otherof(P, s);
  if (Po > 0 && lv.nummate(rowof(3 - s, Po), Lp) > 0) {
    roles[1][0] = Po;
    roles[1][1] = 3 - s;
  }
  for (const auto& role : roles) {
    const std::int32_t R = role[0], r = role[1];
    if (R == 0) continue;
    const std::int32_t rR = rowof(r, R), e = 3 - r;
    const std::int32_t nR = lv.nummate(rR, Lp);
    for (std::int32_t j = 1; j <= nR; ++j) {
      const std::int32_t m = lv.mate(j, Lp, rR);
      const std::int32_t n = count(e, m);
      std::int32_t other = 0;
      absorbmate(n, m, r, g, R, other);
      if (other == 0) {
        if (n == 2) {
          single[e].push_back(m);
        } else if (n == 1 && !leaflayer(L) && lv.xvalue(L) < lv.xrange(L, 2)) {
          cut();
          return;
        }
      } else if (count(r, other) == 1 && lv.nummate(rowof(e, m), L) == 0) {
        single[r].push_back(other);
      }
    }
    touch(r, R);
    lv.nummate(rR, L) = 0;
  }

  // 3. Cascade of parents left with a single mate, fathers' list first.
  for (std::int32_t t = 1; !single[1].empty() || !single[2].empty(); t = 3 - t) {
    const std::int32_t ys = 3 - t;
    for (std::size_t q = 0; q < single[t].size(); ++q) {
      const std::int32_t x = single[t][q];
      if (count(t, x) != 1) continue;
      touch(t, x);
      const std::int32_t y = lv.mate(1, L, rowof(t, x));
      layerabsorbm_mono(x, y, t);
      lv.nummate(rowof(t, x), L) = 0;
      const std::int32_t o = otherof(y, ys);
      if (o > 0 && count(t, o) > 0) {
        touch(t, o);
        if (count(t, o) == 1 && count(ys, y) == 1) single[t].push_back(o);
        dropmate(ys, y, x);
      } else {
        const std::int32_t n = dropmate(ys, y, x);
        if (n == 1) {
          lv.xvalue(L) *= weightsum(rowof(ys, y), column(ys, y, L));
          if (!leaflayer(L) && lv.xvalue(L) < lv.xrange(L, 2)) {
            cut();
            return;
          }
          unlist(ys, y);
        } else if (n == 2) {
          single[ys].push_back(y);
        }
      }
    }
    single[t].clear();
  }

  if (L != lv.numlayer) {
    // 5. Untouched parents carried over; the layer's parent-weight bound.
    double w = 1.0;
    const double early = lv.layerrange(L, 1) * v.prec1;
    for (std::int32_t t = 1; t <= 2; ++t)
      for (std::int32_t q = 1; q <= lv.parentprt2(0, t, Lp); ++q) {
        const std::int32_t k = lv.parentprt2(q, t, Lp), r = rowof(t, k);
        if (lv.layerdone(r) != 0) {
          if (lv.nummate(r, L) > 0) {
            w *= weightsum(r, column(t, k, L));
            if (w < early) {
              cut();
              return;
            }
          }
        } else {
          carry(t, k);
        }
      }
    clearlayerdone();
    if (w > lv.layerrange(L, 1)) {
      lv.layerrange(L, 1) = w;
      lv.layerrange(L, 2) = w * v.prec1;
    } else if (w < lv.layerrange(L, 2)) {
      return;
    }
  } else {
    clearlayerdone();
  }

  // 6. Normalisation every numlayerscaler layers, once per weight block.
  if (L % lv.numlayerscaler == 0) {
    const std::int32_t k = L / lv.numlayerscaler;
    double& gf = lv.gtypefactor(k);
    gf = lv.gtypefactor(k - 1);
    double run = 1.0;
    for (std::int32_t t = 1; t <= 2; ++t)
      for (std::int32_t q = 1; q <= lv.parentprt2(0, t, Lp); ++q) {
        const std::int32_t kk = lv.parentprt2(q, t, Lp), r = rowof(t, kk);
        if (lv.nummate(r, L) <= 0) continue;
        const std::int32_t o = otherof(kk, t);
        if (t == 2 && o > 0 && lv.nummate(rowof(1, o), L) > 0) continue;
        if (column(t, kk, L) != L) {
          // Weights of an earlier layer are scaled in a copy of their own.
          const double S = weightsum(r, column(t, kk, L));
          if (S > 0.5) continue;
          if (S <= kTinyProb) return;
          const std::int32_t from = ownweights(t, kk);
          for (std::int32_t x = lv.fregtypeloc(r) + 1; x <= lv.fregtypeloc(r) + lv.selectedpnum(r); ++x)
            lv.fregtype(x, L) = lv.fregtype(x, from);
        }
        if (!scaleweights(r, L, gf, run)) return;
      }
    gf += std::log(run);
  }
  flag = 0;
}

void locuslikelihoodmono(std::int32_t L) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;

  // The conditioned individual: the role with the most mates, counting the
  // mates of both roles of a two-role individual (plus one).
  if (!planfixed()) {
    setlayerprnt(Lp);
    std::int32_t best = 0, bs = 0, bk = 0;
    const std::int32_t a = v.absorbsex(1), b = v.absorbsex(2), step = v.absorbsex(3);
    for (std::int32_t s = a; step > 0 ? s <= b : s >= b; s += step)
      for (std::int32_t q = 1; q <= lv.parentprt2(0, s, Lp); ++q) {
        const std::int32_t k = lv.parentprt2(q, s, Lp);
        std::int32_t score = lv.nummate(rowof(s, k), Lp);
        const std::int32_t o = otherof(k, s);
        if (o > 0) score += lv.nummate(rowof(3 - s, o), Lp) + 1;
        if (lv.nummate(rowof(s, k), Lp) > 0 && score > best) {
          best = score;
          bs = s;
          bk = k;
        }
      }
    lv.peelindiv(1, L) = bk;
    lv.peelindiv(2, L) = bs;
  }
  const std::int32_t local = lv.peelindiv(1, L), sex = lv.peelindiv(2, L);
  if (local < 1) return;
  const std::int32_t P = rowof(sex, local);

  // Genotype order and the layer's threshold.
  const std::int32_t n = lv.selectedpnum(P);
  const bool ordered = lv.crrtmarkertype < 3 && n == 3;
  if (ordered && lv.parentsumidx(1, L) == 0) setparentsumidx(P, L, n);
  double h = genotypebound(L, n);

  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t g = ordered ? lv.parentsumidx(i, L) : i;
    const bool whole = leaflayer(L);
    if (!whole && lv.sumlayeridx(g, L) > kTinyProb && h > lv.sumlayeridx(g, L)) continue;
    lv.zsum(L) = lv.zsum(Lp) * lv.parentsum(lv.selectedp(g, P), P);
    if (lv.zsum(L) > lv.zrange(L, 1)) {
      lv.zrange(L, 1) = lv.zsum(L);
      lv.zrange(L, 2) = lv.zsum(L) * v.prec1;
    } else if (!whole && lv.zsum(L) < lv.zrange(L, 2) && v.gtypeprb > kTinyProb) {
      break;
    }
    lv.xvalue(L) = lv.xvalue(Lp) * lv.fregtype(lv.fregtypeloc(P) + g, column(sex, local, Lp));
    if ((!whole && lv.xvalue(L) <= lv.xrange(L, 2)) || lv.xvalue(L) < kTinyProb) continue;
    double K = v.gtypeprb;
    const double J = v.loglfactor;
    std::int32_t flag = 0;
    const bool wasfixed = planfixed();
    peellayermono(L, Lp, local, g, sex, flag);
    bool leaf = false;
    if (!wasfixed) {
      // The first descent fixes the plan at the layer where no family is left;
      // a plan needing more layers than the smaller role count fails.
      bool anymate = false;
      for (std::int32_t f = 1; f <= lv.parentprt(0, 1) && !anymate; ++f) anymate = lv.nummate(f, L) > 0;
      if (!anymate) {
        lv.numlayer = L;
        leaf = true;
      } else if (v.numparent(1) < L + 1) {
        v.numlayer0 = -v.numlayer0;
        return;
      }
    } else {
      if (flag == 1) continue;
      leaf = L >= lv.numlayer;
    }
    if (!leaf) {
      if (!branchbound(L)) continue;
      locuslikelihoodmono(L + 1);
      if (v.numlayer0 < 0) return;
    } else {
      addgtypeprb(L);
      lv.xrange(L, 2) = v.gtypeprb * v.prec1;
    }
    closebranch(L, g, n, J, h, K);
  }
}

}  // namespace vorpel
