// Parent-offspring pair terms of a proposed move: the change of the terms of
// offspring whose assigned candidate or (under the selfing model) whose
// selfed status the move changes.
#include <algorithm>
#include <cstdint>

#include "config/pairscore.hpp"
#include "config/pairscore_internal.hpp"
#include "control/errorstop.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Assigned-pair minus unrelated-pair term of offspring i and candidate c in
// column m; a selfed offspring (selfing model) takes the selfed values.
double poterm(std::int32_t i, std::int32_t c, std::int32_t m, bool selfed) {
  const auto& v = variables;
  if (selfed) return static_cast<double>(v.prbpopair(i, 2)(c)) - v.indivloglself(i) - v.candidatelogl(c, 1);
  return static_cast<double>(v.prbpopair(i, m)(c)) - v.indivlogl(i) - v.candidatelogl(c, m);
}

// Status byte of an offspring: 10 (selfed in the proposal) + (selfed now).
bool selfednow(std::int8_t status) {
  return status % 10 == 1;
}
bool selfedlater(std::int8_t status) {
  return status / 10 == 1;
}
bool statuschanged(std::int8_t status) {
  return status != 0 && status != 11;
}

}  // namespace

void calculatepopairlogl(FArray<double, 1>& acc) {
  const auto& v = variables;
  auto& a = annealvariables;
  const bool selfing = selfingmodel();

  if (a.movingtype == 2 || v.numsex == 2) {
    for (std::int32_t s = 1; s <= 2; ++s) {
      const std::int32_t m = std::min(s, v.numsex);
      for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k) {
        const std::int32_t i = a.indivparentage(k, s);
        const std::int32_t c0 = a.inferparentage(k, s, 1), c1 = a.inferparentage(k, s, 2);
        if (c0 == c1) continue;
        const bool selfed = selfing && v.crindivloc(i, 1) == v.crindivloc(i, 2);
        if (c0 >= 1) acc(1) += poterm(i, c0, m, selfed);
        if (c1 >= 1) acc(2) += poterm(i, c1, m, selfed);
      }
    }
    return;
  }

  // Sibship move of one-sex data: the moved offspring with their new family,
  // then the rows that keep their parents.
  const bool anychange = a.numindivparentage(1) > 0 || a.numindivparentage(2) > 0;
  FArray<std::int8_t, 1> status{"status"};
  stoponoutofmemory("CalculatePOPairLogL", [&] {
    status.allocate(Bounds(1, std::max({a.numindiv(1), a.numindiv(2), 1})));
  });
  auto& mark = a.selectedprntidxq1;
  for (std::int32_t w = 2; w >= 1; --w) {
    const auto& rows = *a.indivloc12(w);
    const std::int32_t nrow = a.numindiv(w);
    std::int32_t nchanged = 0;
    for (std::int32_t r = 1; r <= nrow; ++r) status(r) = selfing && rows(r, 1) == rows(r, 2) ? 11 : 0;
    if (w == 2 && selfing)
      for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) {
        const std::int32_t r = a.indivlocidx(k, 3);
        const std::int32_t i = rows(r, 4);
        status(r) = static_cast<std::int8_t>(10 * (rows(r, 1) == rows(r, 2) ? 1 : 0) +
                                             (v.crindivloc(i, 1) == v.crindivloc(i, 2) ? 1 : 0));
        if (statuschanged(status(r))) ++nchanged;
      }
    if (!anychange && nchanged == 0) continue;

    for (std::int32_t y = 1; y <= 2; ++y) {
      const std::int32_t nlisted = a.numindivparentage(y);
      for (std::int32_t k = 1; k <= nlisted; ++k) mark(a.indivparentage(k, y)) = k;
      std::int32_t found = 0, visited = 0;
      // Every listed offspring and every mover whose status changes must be
      // visited before the lookup may stop.
      for (std::int32_t r = 1; r <= nrow && (found < nlisted || visited < nchanged); ++r) {
        const std::int32_t i = rows(r, 4);
        const std::int8_t st = status(r);
        const bool changed = statuschanged(st);
        if (changed) ++visited;
        const std::int32_t k = mark(i);
        const std::int32_t h = v.inferparent2(i, y);
        if (k > 0) {
          ++found;
          const std::int32_t l = a.inferparentage(k, y, 2);
          if (h != l || changed) {
            if (h >= 1) acc(1) += poterm(i, h, 1, selfednow(st));
            if (l >= 1) acc(2) += poterm(i, l, 1, selfedlater(st));
          }
        } else if (changed && h >= 1) {
          acc(1) += poterm(i, h, 1, selfednow(st));
          acc(2) += poterm(i, h, 1, selfedlater(st));
        }
      }
      for (std::int32_t k = 1; k <= nlisted; ++k) mark(a.indivparentage(k, y)) = 0;
    }
  }
}

}  // namespace vorpel
