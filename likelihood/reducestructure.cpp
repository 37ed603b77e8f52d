// The reduced structure before the layered peeling: which sex is searched
// first for the parent to condition on, the selected genotypes that no mate's
// selection allows, and the distinct table classes of each family side.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/layertable.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

// Smallest offspring number of the family of father i and mother j (structure numbering).
std::int32_t smallestoffspring(std::int32_t i, std::int32_t j) {
  const auto& v = variables;
  // This value survives when the family has no offspring, so callers test nchild first.
  std::int32_t least = 2147483647;
  for (std::int32_t k = 1; k <= v.nchild(i, j); ++k) least = std::min<std::int32_t>(least, v.familystructure(i, j)(k));
  return least;
}

}  // namespace

// Fills absorbsex with the sex searched first, the other sex, and the step from one to the other:
// 1, 2, 1 for fathers first or 2, 1, -1 for mothers first. The tests run from largest mate count
// to offspring numbers to parent numbers, and the first that separates the sexes decides.
void findabsorbsex() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  auto& order = variables.absorbsex;
  auto set = [&](bool fathersfirst) {
    if (fathersfirst) {
      order(1) = 1, order(2) = 2, order(3) = 1;
    } else {
      order(1) = 2, order(2) = 1, order(3) = -1;
    }
  };
  // Slot 0 only pads the array so that s indexes it directly. A sex without parents stays at
  // -32768 and loses to a sex whose parents have mates.
  std::int32_t most[3] = {0, -32768, -32768};
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= lv.parentprt(0, s); ++k) most[s] = std::max<std::int32_t>(most[s], lv.mate0(0, k, s));
  if (most[1] != most[2]) {
    set(most[1] > most[2]);
    return;
  }
  // The maxima are equal here, so with no fathers neither sex offers a pair to compare and mothers
  // go first.
  if (lv.parentprt(0, 1) == 0) {
    set(false);
    return;
  }
  // Equal largest mate counts: the pair of unequal mate counts holding the smallest offspring number.
  std::int32_t least = 2147483647, fi = 0, mj = 0;
  for (std::int32_t k = 1; k <= lv.parentprt(0, 1); ++k)
    for (std::int32_t j = 1; j <= lv.mate0(0, k, 1); ++j) {
      const std::int32_t h = lv.mate0(j, k, 1);
      const std::int32_t i = lv.parentprt(k, 1), m = lv.parentprt(h, 2);
      if (lv.mate0(0, h, 2) == lv.mate0(0, k, 1) || v.nchild(i, m) <= 0) continue;
      const std::int32_t x = smallestoffspring(i, m);
      // On equal offspring numbers the later pair wins, unlike the strict test in the last pass.
      // fi and mj are positions in parentprt, as mate0 needs, not structure numbers.
      if (x <= least) least = x, fi = k, mj = h;
    }
  if (fi > 0) {
    set(lv.mate0(0, fi, 1) > lv.mate0(0, mj, 2));
    return;
  }
  // No pair with unequal mate counts exists, so the pairs are walked again and the parents' own
  // structure numbers decide.
  least = 2147483647;
  std::int32_t bi = 0, bm = 0;
  for (std::int32_t k = 1; k <= lv.parentprt(0, 1); ++k)
    for (std::int32_t j = 1; j <= lv.mate0(0, k, 1); ++j) {
      const std::int32_t i = lv.parentprt(k, 1), m = lv.parentprt(lv.mate0(j, k, 1), 2);
      // A pair with equal numbers could not decide the final comparison. If no pair is left, bi
      // stays 0 and mothers go first.
      if (v.nchild(i, m) <= 0 || i == m) continue;
      const std::int32_t x = smallestoffspring(i, m);
      if (x < least) least = x, bi = i, bm = m;
    }
  set(bi > 0 && bi > bm);
}

// Drops a selected genotype of a sex s parent when some mate has no selected genotype giving a
// table entry of at least kTinyProb with it. Only the lists of sex s are written, so the order of
// parents does not affect the outcome. On return ok is 0 for failure and positive otherwise, not
// necessarily 1.
void trimgenotypes(std::int32_t s, std::int32_t& ok) {
  auto& lv = likelihoodvar;
  ok = 1;
  FArray<std::uint8_t, 1> keep;
  for (std::int32_t k = 1; k <= lv.parentprt(0, s); ++k) {
    const std::int32_t p = lv.npstartloc2(s) + k;
    const std::int32_t n = lv.selectedpnum(p);
    // A lone genotype is kept untested, so success does not prove that it fits the mates.
    if (n == 1) continue;
    engine::sizefill(keep, std::max(n, 0), std::uint8_t{1});
    std::uint8_t* const kp = keep.data();  // kp[1..n]
    for (std::int32_t j = 1; j <= lv.nummate(p, 0); ++j) {
      const std::int32_t m = lv.mate(j, 0, p);
      const std::int32_t f = s == 1 ? lv.fsibidtgt(k, m) : lv.fsibidtgt(m, k);
      const std::int32_t q = lv.npstartloc2(3 - s) + m;
      for (std::int32_t x = 1; x <= n; ++x) {
        if (kp[x] == 0) continue;
        const std::int32_t c = fstable::classof(f, s, lv.selectedp(x, p));
        // Class 0 skips the test against this mate only; another mate can still remove the
        // genotype.
        if (c == 0) continue;
        bool any = false;
        for (std::int32_t y = 1; y <= lv.selectedpnum(q) && !any; ++y) {
          const std::int32_t d = fstable::classof(f, 3 - s, lv.selectedp(y, q));
          // Table rows are father classes and columns mother classes, so the arguments swap with
          // the sex being trimmed.
          const double t = s == 1 ? layertable::entry(f, c, d) : layertable::entry(f, d, c);
          any = t >= kTinyProb;
        }
        if (!any) kp[x] = 0;
      }
    }
    // Compaction in place is sound because kept never passes x, so no unread genotype is
    // overwritten.
    std::int32_t kept = 0;
    for (std::int32_t x = 1; x <= n; ++x)
      if (kp[x] != 0) lv.selectedp(++kept, p) = lv.selectedp(x, p);
    lv.selectedpnum(p) = static_cast<std::int16_t>(kept);
    ok = kept;
    // Parents after this one stay untrimmed, and this parent is left with an empty selection.
    if (kept == 0) return;
  }
}

// For each mated pair, lists the distinct table classes its selected genotypes fall in, separately
// for father and mother. Under merge, classes with matching table lines are first mapped to one
// representative in idxtgt, which changes that shared index in place.
void equigenotype(std::int32_t locus) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const bool merge = v.haplodiploid == 1 && v.locuserror(locus) == 1;
  std::vector<std::int32_t> seen;
  FArray<std::int32_t, 1> rep;  // grows only; 1..n used
  for (std::int32_t i = 1; i <= lv.parentprt(0, 1); ++i)
    for (std::int32_t j = 1; j <= lv.mate0(0, i, 1); ++j) {
      const std::int32_t h = lv.mate0(j, i, 1);
      const std::int32_t t = lv.fsibidtgt(i, h);
      // The father's position is used without an offset, which matches trimgenotypes only while
      // npstartloc2(1) is 0.
      const std::int32_t pf = i, pm = lv.npstartloc2(2) + h;
      const std::int32_t D = lv.selectedpnum(pf), E = lv.selectedpnum(pm);
      if (D < 2 && E < 2) {
        // Only the count is set on this path; equiline(1, t, side) is not written, so it must not
        // be read for such a pair.
        lv.equiline(0, t, 1) = lv.equiline(0, t, 2) = 1;
        lv.equilineq(t, 1) = lv.equilineq(t, 2) = 1;
        continue;
      }
      if (merge) {
        // Identical rows (haploid father's classes) and columns share one representative.
        const std::int32_t R = lv.numallelefs(t), C = lv.fsprobdim(t);
        auto samerows = [&](std::int32_t a, std::int32_t b) {
          for (std::int32_t c = 1; c <= C; ++c)
            if (std::abs(layertable::entry(t, a, c) - layertable::entry(t, b, c)) > 1e-14) return false;
          return true;
        };
        auto samecols = [&](std::int32_t a, std::int32_t b) {
          for (std::int32_t r = 1; r <= R; ++r)
            if (std::abs(layertable::entry(t, r, a) - layertable::entry(t, r, b)) > 1e-14) return false;
          return true;
        };
        for (std::int32_t side = 1; side <= 2; ++side) {
          const std::int32_t n = side == 1 ? R : C;
          engine::sizefill(rep, n, std::int32_t{0});
          for (std::int32_t a = 1; a <= n; ++a) {
            rep(a) = a;
            for (std::int32_t b = 1; b < a; ++b)
              if (rep(b) == b && (side == 1 ? samerows(a, b) : samecols(a, b))) {
                rep(a) = b;
                break;
              }
          }
          const std::int32_t p = side == 1 ? pf : pm;
          for (std::int32_t x = 1; x <= lv.selectedpnum(p); ++x) {
            // Each family has two neighbouring slots in idxloc, father then mother: family 1 uses
            // 0 and 1, family 2 uses 2 and 3. The reference makes the assignment below write to
            // idxtgt; repeating it is harmless because a representative maps to itself.
            std::int32_t& c = lv.idxtgt(lv.idxloc(2 * t + side - 3) + lv.selectedp(x, p));
            // Values outside 1..n, 0 included, have no representative and stay as they are.
            if (c >= 1 && c <= n) c = rep(c);
          }
        }
      }
      for (std::int32_t side = 1; side <= 2; ++side) {
        const std::int32_t p = side == 1 ? pf : pm;
        const std::int32_t np = lv.selectedpnum(p);
        seen.clear();
        for (std::int32_t x = 1; x <= np; ++x) {
          const std::int32_t c = fstable::classof(t, side, lv.selectedp(x, p));
          if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
        const auto n = static_cast<std::int32_t>(seen.size());
        lv.equiline(0, t, side) = n;
        std::int32_t x = 0;
        for (const std::int32_t c : seen) lv.equiline(++x, t, side) = c;
        // The flag is 0 only when grouping saves at least two genotypes: with np = 5, four classes
        // give 1 and three give 0.
        lv.equilineq(t, side) = n + 1 >= np ? 1 : 0;
      }
    }
}

}  // namespace vorpel
