// Absorption plan of a family structure: which parent with a single remaining
// mate is summed out into that mate through which full-sib family, in which
// order, and which families are left for the layered peeling.

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {

void findabsorbfamily() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t F = lv.numfsibship;
  FArray<std::int8_t, 1> saved = farray_of<std::int8_t, 1>(Bounds(0, F));
  for (std::int32_t f = 1; f <= F; ++f) saved(f) = lv.fsib(f);

  // Passes over fathers then mothers until one absorbs nothing.
  lv.nabsorb(1) = 0;
  std::int32_t k = 0;
  for (bool any = true; any;) {
    any = false;
    for (std::int32_t p = 1; p <= lv.nallparent; ++p) {
      if (lv.hsib(p) != 1) continue;
      const std::int32_t s = p <= v.nparent(1) ? 1 : 2;
      const std::int32_t j = p - lv.npstartloc1(s);
      if (v.numsex == 1 && v.parentjdx.allocated()) {
        const std::int32_t jo = v.parentjdx(j, s);
        if (jo > 0 && lv.hsib(lv.npstartloc1(3 - s) + jo) != 0) continue;
      }
      for (std::int32_t i = 1; i <= lv.mate1(0, p); ++i) {
        const std::int32_t m = lv.mate1(i, p);
        const std::int32_t fam = s == 1 ? lv.fsibid(j, m) : lv.fsibid(m, j);
        if (fam > F || lv.fsib(fam) != 1) continue;
        lv.fsib(fam) = 0;
        ++k;
        lv.iabsorb(1, k) = p;
        lv.iabsorb(2, k) = lv.npstartloc1(3 - s) + m;
        lv.nabsorb(k) = fam;
        lv.hsib(p) = 0;
        --lv.hsib(lv.npstartloc1(3 - s) + m);
        lv.fsprobidx(fam) = -1;
        any = true;
        break;
      }
    }
  }
  lv.mabsorb(1) = k;
  for (std::int32_t f = 1; f <= F; ++f)
    if (lv.fsib(f) == 1) lv.nabsorb(++k) = f;
  lv.mabsorb(2) = k;

  // The passes only plan: the peeling performs them at every locus.
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) lv.hsib(p) = lv.hsib2(p);
  for (std::int32_t f = 1; f <= F; ++f) lv.fsib(f) = saved(f);

  // Selfed families are taken out of both the absorption and the layered peeling.
  lv.mabsorb(3) = 0;
  if (v.numsex == 1 && lv.selfprnt.allocated()) {
    for (std::int32_t i = 1; i <= lv.selfprnt(0); ++i) {
      const std::int32_t g = lv.selfprnt(i), h = v.parentjdx(g, 1);
      const std::int32_t f = lv.fsibid(g, h);
      if (f > F) continue;
      lv.fsib(f) = 0;
      --lv.hsib(g);
      --lv.hsib(v.nparent(1) + h);
      ++lv.mabsorb(3);
    }
  }

  if (v.numsex == 1) {
    if (!lv.copyfre.allocated() || lv.copyfre.size(1) < lv.mabsorb(1)) {
      lv.copyfre.deallocate();
      lv.copyfre.allocate(lv.mabsorb(1));
    }
    lv.copyfre.fill(-1);
  }
}

}  // namespace vorpel
