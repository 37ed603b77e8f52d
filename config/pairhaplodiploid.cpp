// Pairwise score of a move when the sample has haploid offspring: pairs are
// classified by ploidy and parents (full sibs, paternal and maternal half
// sibs, unrelated), and the candidate-parent terms the move changes are added,
// directly or through the known parents of the touched families.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "config/pairscore.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Ploidy-aware classes: 1 full sibs, 2 paternal half sibs, 3 maternal half
// sibs, 4 unrelated.
constexpr std::int32_t kUnrel = 4;

// The touched offspring with their current and proposed parents.
struct Touched {
  FArray<std::int32_t, 1> off{"off"};
  FArray<std::int32_t, 2> par{"par"};  // (position, current father, mother, proposed father, mother)
  FArray<std::int8_t, 1> mover{"mover"};
};

std::int32_t dhclass(std::int32_t pj, std::int32_t fj, std::int32_t mj, std::int32_t pk, std::int32_t fk,
                     std::int32_t mk) {
  const bool samem = mj == mk;
  if (pj + pk == 4) {
    if (fj == fk) return samem ? 1 : 2;
    return samem ? 3 : kUnrel;
  }
  if (!samem) return kUnrel;
  return pj + pk == 2 ? 1 : 3;
}

double dhterm(std::int32_t type, std::int32_t j, std::int32_t k) {
  const auto& v = variables;
  switch (type) {
    case 1:
      return v.prbfspair(k, j);
    case 2:
      return v.prbhspair(k, j);
    default:
      return v.prbmhsibpair(k, j);
  }
}

void offspringpairs(FArray<double, 1>& acc, const Touched& t, std::int32_t n) {
  const auto& v = variables;
  auto& a = annealvariables;

  // Order: diploid movers, haploid movers, diploid and haploid non-movers
  // (a stable counting sort by class).
  auto order = farray_of<std::int32_t, 1>(n);
  std::int32_t placed = 0;
  for (int cls = 1; cls <= 4; ++cls)
    for (std::int32_t p = 1; p <= n; ++p) {
      const bool moving = t.mover(p) != 0;
      const bool haploid = v.offploid(t.off(p)) == 1;
      if ((cls <= 2) == moving && (cls % 2 == 0) == haploid) order(++placed) = p;
    }
  std::int32_t nmove = 0;
  for (std::int32_t p = 1; p <= n; ++p) nmove += t.mover(p) != 0 ? 1 : 0;

  // Partners: the movers, then the non-movers with a current parent that some
  // mover has now or in the proposal (fathers and mothers share the marks).
  auto& mark = a.selectedprntidxq2;
  for (std::int32_t q = 1; q <= nmove; ++q)
    for (int c = 1; c <= 4; ++c) mark(t.par(order(q), c)) = 1;
  auto partner = farray_of<std::int32_t, 1>(n);
  std::int32_t np = 0;
  for (std::int32_t q = 1; q <= nmove; ++q) partner(++np) = order(q);
  for (std::int32_t q = nmove + 1; q <= n; ++q) {
    const std::int32_t p = order(q);
    if (mark(t.par(p, 1)) != 0 || mark(t.par(p, 2)) != 0) partner(++np) = p;
  }
  for (std::int32_t q = 1; q <= nmove; ++q)
    for (int c = 1; c <= 4; ++c) mark(t.par(order(q), c)) = 0;

  auto code = farray_of<std::int8_t, 1>(np);
  auto counter = farray_of<std::int32_t, 1>(np);
  auto pos = [&](std::int32_t q) { return partner(q); };
  std::int32_t moverc = 0;
  for (std::int32_t jj = 1; jj <= nmove; ++jj) {
    const std::int32_t pj = pos(jj);
    const std::int32_t j = t.off(pj), ploid = v.offploid(j);
    bool reuse = jj > 1 && v.offploid(t.off(pos(jj - 1))) == ploid;
    for (int c = 1; c <= 4 && reuse; ++c) reuse = t.par(pos(jj - 1), c) == t.par(pj, c);
    if (reuse) {
      // The previous mover's codes hold for j; only their pair leaves j's count.
      const std::int32_t cd = code(jj);
      if (cd != 0) moverc += (cd % 10 == kUnrel ? 1 : 0) - (cd / 10 == kUnrel ? 1 : 0);
    } else {
      moverc = 0;
      for (std::int32_t kk = jj + 1; kk <= np; ++kk) {
        const std::int32_t pk = pos(kk);
        const std::int32_t kp = v.offploid(t.off(pk));
        const std::int32_t f = dhclass(ploid, t.par(pj, 1), t.par(pj, 2), kp, t.par(pk, 1), t.par(pk, 2));
        const std::int32_t g = dhclass(ploid, t.par(pj, 3), t.par(pj, 4), kp, t.par(pk, 3), t.par(pk, 4));
        code(kk) = static_cast<std::int8_t>(f != g ? 10 * f + g : 0);
        if (f != g) moverc += (f == kUnrel ? 1 : 0) - (g == kUnrel ? 1 : 0);
      }
    }
    counter(jj) += moverc;

    // Runs of equal transition codes.
    std::int32_t kk = jj + 1;
    while (kk <= np) {
      const std::int32_t cd = code(kk);
      if (cd == 0) {
        ++kk;
        continue;
      }
      const std::int32_t f = cd / 10, g = cd % 10;
      const std::int32_t lo = std::min(f, g), hi = std::max(f, g);
      const int side = g == lo ? 2 : 1;
      double sum = 0.0;
      for (; kk <= np && code(kk) == cd; ++kk) {
        const std::int32_t k = t.off(pos(kk));
        if (hi == kUnrel) {
          sum += dhterm(lo, j, k);
          counter(kk) += side == 2 ? 1 : -1;
        } else {
          sum += dhterm(lo, j, k) - dhterm(hi, j, k);
        }
      }
      acc(side) += sum;
    }
  }
  for (std::int32_t kk = 1; kk <= np; ++kk)
    if (counter(kk) != 0) acc(1) += counter(kk) * v.indivlogl(t.off(pos(kk)));
}

// Candidate-parent terms of sex s.
void candidateterms(FArray<double, 1>& acc, const Touched& t, std::int32_t n, std::int32_t s) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t minploid = 2 - s;
  // Entries (offspring, current, proposed candidate): those of the assigned
  // offspring, then at most one for each touched offspring.
  FArray<std::array<std::int32_t, 3>, 1> entry{"candidate entries"};
  entry.allocate(a.numindivparentage(s) + n);
  std::int32_t ne = 0;
  for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k) {
    const std::int32_t i = a.indivparentage(k, s);
    if (v.offploid(i) > minploid) entry(++ne) = {i, a.inferparentage(k, s, 1), a.inferparentage(k, s, 2)};
  }

  if (a.movingtype < 2 && v.numknownprnt(s) > 0) {
    // Offspring entering or leaving the family of a known parent take it as
    // their candidate on that side.
    auto at = farray_of<std::int32_t, 1>(v.smplsize);
    for (std::int32_t e = 1; e <= ne; ++e) at(entry(e)[0]) = e;
    auto& seen = a.selectedprntidxq1;
    std::vector<std::int32_t> knowns;
    for (std::int32_t p = 1; p <= n; ++p) {
      const std::int32_t known = v.indivparent(t.off(p), s);
      if (known <= 0 || seen(known) != 0) continue;
      seen(known) = 1;
      knowns.push_back(known);
      const std::int32_t curfam = t.par(p, s), propfam = t.par(p, 2 + s);
      for (std::int32_t q = 1; q <= n; ++q) {
        const std::int32_t i = t.off(q);
        if (v.indivparent(i, s) > 0 || v.offploid(i) <= minploid) continue;
        const bool incur = t.par(q, s) == curfam, inprop = t.par(q, 2 + s) == propfam;
        if (incur == inprop) continue;
        std::int32_t& e = at(i);
        if (e == 0) {
          entry(++ne) = {i, incur ? known : 0, inprop ? known : 0};
          e = ne;
        } else {
          entry(e)[incur ? 1 : 2] = known;
        }
      }
    }
    for (const std::int32_t known : knowns) seen(known) = 0;
  }

  for (std::int32_t e = 1; e <= ne; ++e) {
    const auto& [i, c0, c1] = entry(e);
    if (c0 >= 1) acc(1) += static_cast<double>(v.prbpopair(i, s)(c0)) - v.candidatelogl(c0, s) - v.indivlogl(i);
    if (c1 >= 1) acc(2) += static_cast<double>(v.prbpopair(i, s)(c1)) - v.candidatelogl(c1, s) - v.indivlogl(i);
  }
}

}  // namespace

void calculatedhpairlogl(FArray<double, 1>& acc, std::int32_t n) {
  const auto& v = variables;
  const auto& a = annealvariables;
  Touched t;
  stoponoutofmemory("CalculateDHPairLogL", [&] {
    t.off.allocate(Bounds(1, std::max(n, 1)));
    t.par.allocate(Bounds(1, std::max(n, 1)), Bounds(1, 4));
    t.mover.allocate(Bounds(1, std::max(n, 1)));
  });
  t.mover.fill(0);
  std::int32_t p = 0;
  for (std::int32_t w = 1; w <= 2; ++w) {
    const auto& rows = *a.indivloc12(w);
    for (std::int32_t r = 1; r <= a.numindiv(w); ++r) {
      ++p;
      const std::int32_t x = rows(r, 4);
      t.off(p) = x;
      t.par(p, 1) = v.crindivloc(x, 1);
      t.par(p, 2) = v.crindivloc(x, 2);
      t.par(p, 3) = rows(r, 1);
      t.par(p, 4) = rows(r, 2);
    }
  }
  for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) t.mover(a.numindiv(1) + a.indivlocidx(k, 3)) = 1;

  if (a.movingtype < 2) offspringpairs(acc, t, n);
  if (v.allcandidate > 0)
    for (std::int32_t s = 1; s <= 2; ++s) candidateterms(acc, t, n, s);
}

}  // namespace vorpel
