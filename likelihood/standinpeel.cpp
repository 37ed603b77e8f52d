// Brute-force stand-in for the layered peeling, kept as the reference the
// layer recursion is tested against: the sum, over every combination of the
// selected genotypes of the remaining parents, of their normalised weights
// times the remaining families' tables, on exactly the reduced inputs the
// recursion reads. The genotypes of one sex are enumerated; given them, the
// parents of the other sex are independent and are summed one by one.
#include <cmath>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/layertable.hpp"

namespace vorpel {

void standinpeel() {
  auto& v = variables;
  const auto& lv = likelihoodvar;
  const bool two = lv.crrtmarkertype <= 2;
  // Enumerate the sex with the fewer combinations.
  double comb[3] = {0.0, 1.0, 1.0};
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= lv.parentprt(0, s); ++i) comb[s] *= lv.selectedpnum(lv.npstartloc2(s) + i);
  const std::int32_t a = comb[1] <= comb[2] ? 1 : 2, b = 3 - a;
  const std::int32_t na = lv.parentprt(0, a), nb = lv.parentprt(0, b);
  auto row = [&](std::int32_t s, std::int32_t i) { return lv.npstartloc2(s) + i; };
  auto weight = [&](std::int32_t s, std::int32_t i, std::int32_t k) {
    return lv.fregtype(lv.fregtypeloc(row(s, i)) + k, 0);
  };
  // Table entry of the family of parent i (sex s, position k) and parent j (other sex, position q).
  auto table = [&](std::int32_t s, std::int32_t i, std::int32_t k, std::int32_t j, std::int32_t q) {
    const std::int32_t fi = s == 1 ? i : j, mj = s == 1 ? j : i;
    const std::int32_t fk = s == 1 ? k : q, mq = s == 1 ? q : k;
    const std::int32_t f = lv.fsibidtgt(fi, mj);
    const std::int32_t gf = lv.selectedp(fk, row(1, fi)), gm = lv.selectedp(mq, row(2, mj));
    const std::int32_t c1 = two ? gf : fstable::classof(f, 1, gf), c2 = two ? gm : fstable::classof(f, 2, gm);
    return layertable::entry(f, c1, c2);
  };
  // The position of every parent of side a in its genotype list.
  FArray<std::int32_t, 1> pos = farray_of<std::int32_t, 1>(Bounds(0, na));
  pos.fill(1);
  double top = -1e308, acc = 0.0;
  bool any = false;
  for (;;) {
    double x = 0.0;
    bool zero = false;
    for (std::int32_t i = 1; i <= na && !zero; ++i) {
      const double w = weight(a, i, pos(i));
      if (w <= 0.0)
        zero = true;
      else
        x += std::log(w);
    }
    for (std::int32_t j = 1; j <= nb && !zero; ++j) {
      double sum = 0.0;
      for (std::int32_t q = 1; q <= lv.selectedpnum(row(b, j)); ++q) {
        double y = weight(b, j, q);
        for (std::int32_t m = 1; m <= lv.mate0(0, j, b) && y > 0.0; ++m) {
          const std::int32_t i = lv.mate0(m, j, b);
          y *= table(b, j, q, i, pos(i));
        }
        sum += y;
      }
      if (sum <= 0.0)
        zero = true;
      else
        x += std::log(sum);
    }
    if (!zero) {
      if (!any || x > top) {
        acc = any ? acc * std::exp(top - x) + 1.0 : 1.0;
        top = x;
        any = true;
      } else {
        acc += std::exp(x - top);
      }
    }
    std::int32_t i = 1;
    while (i <= na && pos(i) == lv.selectedpnum(row(a, i))) pos(i++) = 1;
    if (i > na) break;
    ++pos(i);
  }
  // The driver composes ln gtypeprb - ln(1e290) + loglfactor.
  v.gtypeprb = any ? acc : 0.0;
  v.loglfactor = any ? top + lv.bigdblelog : 0.0;
}

}  // namespace vorpel
