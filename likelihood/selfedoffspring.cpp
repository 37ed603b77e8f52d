// Absorption of selfed offspring: under the selfing model the offspring of a
// parent mated with itself depend on that parent's genotype only, so at every
// locus their probability is multiplied into the parent's genotype weights
// and the selfed family leaves the structure before any other absorption.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {

namespace {

// Value of the result that lets the driver go on with the remaining families.
constexpr double kGoOn = 1e30;
// Log term of an offspring genotype the parent genotype cannot produce
// (the single-precision mark, as a double).
constexpr double kImpossibleTerm = static_cast<double>(kImpossibleMark);

// Entry of the selfing table for parent genotype (x, y) and offspring
// genotype (a, b), all allele numbers (0 = an allele the list pools).
std::int32_t selfentry(std::int32_t x, std::int32_t y, std::int32_t a, std::int32_t b) {
  if (a == b) {
    const std::int32_t copies = (x == a ? 1 : 0) + (y == a ? 1 : 0);
    return 3 - copies;
  }
  const bool hasa = x == a || y == a, hasb = x == b || y == b;
  if (hasa && hasb) return 4;
  if ((x == a && y == a) || (x == b && y == b)) return 5;
  if (hasa || hasb) return 6;
  return 7;
}

// Multiplies the weights w(1..3) of a parent at a dominant locus by the
// probability of its selfed family's phenotype counts.
void dominantproduct(const FView<double>& T, double c1, double c2, std::int32_t b1, std::int32_t b0, double* w) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const double s1 = v.scale2(b1), s0 = v.scale2(b0);
  if ((b1 >= 50 && b0 > 0) || (b1 > 0 && b0 >= 50)) {
    // Large families in log space.
    double M = -1e308;
    bool computed[4] = {false, false, false, false};
    for (std::int32_t k = 1; k <= 3; ++k) {
      if (w[k] <= 0.0) continue;
      if (T(k) <= 0.0 || T(7 - k) <= 0.0) {
        w[k] = 0.0;
        continue;
      }
      w[k] = std::log(w[k]) + s1 * std::log(T(k)) + s0 * std::log(T(7 - k));
      computed[k] = true;
      M = std::max(M, w[k]);
    }
    bool any = false;
    for (std::int32_t k = 1; k <= 3; ++k)
      if (computed[k]) {
        w[k] = std::exp(w[k] - M);
        any = true;
      }
    if (any) lv.loglikehoodconst += c1 * s1 + c2 * s0 + M;
    return;
  }
  for (std::int32_t ph = 1; ph <= 2; ++ph) {
    const std::int32_t b = ph == 1 ? b1 : b0, other = ph == 1 ? b0 : b1;
    if (b <= 0) continue;
    const double c = ph == 1 ? c1 : c2;
    double u[4];
    for (std::int32_t k = 1; k <= 3; ++k) u[k] = ph == 1 ? T(k) : T(7 - k);
    if (b == 1) {
      lv.loglikehoodconst += c;
    } else {
      const double sb = v.scale2(b);
      for (std::int32_t k = 1; k <= 3; ++k) u[k] = std::pow(u[k], sb);
      lv.loglikehoodconst += c * sb;
      if (other > 1 && u[2] > 1e-290) {
        const double d = u[2];
        for (std::int32_t k = 1; k <= 3; ++k) u[k] /= d;
        lv.loglikehoodconst += std::log(d);
      }
    }
    for (std::int32_t k = 1; k <= 3; ++k) w[k] *= u[k];
  }
}

// Multiplies the weights w(1..n) of parent g at a codominant locus by the
// probability of its selfed family f's genotypes; false when no genotype of
// the parent can produce them.
bool codominantproduct(const FView<double>& T, double c1, double c2, std::int32_t g, std::int32_t f, double* w,
                       std::int32_t n) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t Q = v.numfsgenotype(1, f) + v.numfsgenotype(2, f);
  if (Q == 0) return true;
  const std::int32_t m = lv.allelehsnum(g), aloc = lv.allelehsloc(g);
  if (m < 1 || lv.allelehs(aloc + 1) < 0) return true;
  // The parent's genotypes (x, y) over its allele list, in list order.
  std::vector<std::int32_t> gx, gy;
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = i; j <= m; ++j) {
      gx.push_back(lv.allelehs(aloc + i));
      gy.push_back(lv.allelehs(aloc + j));
    }
  n = std::min<std::int32_t>(n, static_cast<std::int32_t>(gx.size()));
  const auto genox = view(std::span<const std::int32_t>(gx)), genoy = view(std::span<const std::int32_t>(gy));
  // Offspring genotypes of the family in allele numbers.
  const std::int32_t first = lv.clusterfamilyloc(f) + 1, floc = lv.locallelefs(f);
  auto allele = [&](std::int32_t x) { return static_cast<std::int32_t>(lv.allelefs(floc + x)); };
  if (Q == 1) {
    const std::int32_t a = allele(lv.fsgtype(1, first)), b = allele(lv.fsgtype(2, first));
    const double Y = lv.numfsgtypescaled(first);
    for (std::int32_t k = 1; k <= n; ++k) {
      const double t = T(selfentry(genox(k), genoy(k), a, b));
      w[k] *= Y <= 1.0 ? t : std::pow(t, Y);
    }
    lv.loglikehoodconst += Y * (a == b ? c1 : c2);
    return true;
  }
  // Several genotypes: log accumulators in hundredths of log units.
  FArray<double, 1> acc = farray_of<double, 1>(Bounds(0, n));
  FArray<std::uint8_t, 1> possible = farray_of<std::uint8_t, 1>(Bounds(0, n));
  possible.fill(1);
  std::int32_t N = 0;
  for (std::int32_t d = first; d < first + Q; ++d) {
    const std::int32_t a = allele(lv.fsgtype(1, d)), b = allele(lv.fsgtype(2, d));
    const double Y = lv.numfsgtypescaled(d);
    N += lv.numfsgtype(d);
    lv.loglikehoodconst += Y * (a == b ? c1 : c2);
    for (std::int32_t k = 1; k <= n; ++k) {
      const double t = T(selfentry(genox(k), genoy(k), a, b));
      if (t <= kTinyProb) {
        acc(k) += kImpossibleTerm;
        possible(k) = 0;
      } else {
        acc(k) += 100.0 * Y * std::log(t);
      }
    }
  }
  // The best genotype among those the family allows and the prior does not exclude.
  double M = kImpossibleLogL;
  bool any = false;
  for (std::int32_t k = 1; k <= n; ++k)
    if (possible(k) != 0 && w[k] > 0.0) {
      M = any ? std::max(M, acc(k)) : acc(k);
      any = true;
    }
  if (!any || (N <= 99 && M < -2300000.0)) return false;
  lv.loglikehoodconst += 0.01 * M;
  for (std::int32_t k = 1; k <= n; ++k) {
    if (possible(k) == 0 || w[k] <= 0.0) {
      w[k] = 0.0;
      continue;
    }
    const double d = acc(k) - M;
    if (d > -2300.0)
      w[k] *= static_cast<double>(std::exp(static_cast<float>(0.01 * d)));
    else
      w[k] = 1e-16;
  }
  return true;
}

}  // namespace

void absorbselfedoffspring(std::int32_t locus, double& result) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  result = kGoOn;
  if (!lv.selfprnt.allocated() || lv.selfprnt(0) < 1) return;
  const bool dom = v.dominantmarker(locus) != 0;
  const std::int32_t e = dom ? v.codominantloci(0) + v.dominantloci(locus) : v.codominantloci(locus);
  const FView<double>& T = v.prbgtopself(e);
  const double c1 = v.prbgtopselfconst(e)(1), c2 = v.prbgtopselfconst(e)(2);
  const std::int32_t np1 = v.nparent(1);
  double F = 1.0;
  for (std::int32_t x = 1; x <= lv.selfprnt(0); ++x) {
    const std::int32_t g = lv.selfprnt(x), h = v.parentjdx(g, 1);
    const std::int32_t f = lv.fsibid(g, h);
    if (f > lv.numfsibship) continue;
    const std::int32_t n = lv.hsprobdim(g);
    const std::int32_t at = lv.hsprobloc(g);
    FArray<double, 1> wv = farray_of<double, 1>(Bounds(0, n));
    for (std::int32_t k = 1; k <= n; ++k) wv(k) = lv.crrtgenotypefre(at + k);
    double* w = wv.data();  // w[1..n]
    if (dom) {
      dominantproduct(T, c1, c2, v.numfsgenotype(1, f), v.numfsgenotype(2, f), w);
    } else if (!codominantproduct(T, c1, c2, g, f, w, n)) {
      result = kImpossibleLogL;
      return;
    }

    // A single selfing individual: the sum of its weights is the locus likelihood.
    if (np1 + v.nparent(2) == 2) {
      double s = 0.0;
      for (std::int32_t k = 1; k <= n; ++k) s += w[k];
      s /= F;
      result = s > kTinyProb ? std::log(s) + lv.loglikehoodconst : kImpossibleLogL;
      return;
    }

    // Normalisation to a largest weight near 1, the factor kept in F.
    double m = 0.0;
    for (std::int32_t k = 1; k <= n; ++k) m = std::max(m, w[k]);
    if (n == 0 || m < 1e-290) {
      result = kImpossibleLogL;
      return;
    }
    if (m < 0.9 || m > 1.0) {
      for (std::int32_t k = 1; k <= n; ++k) w[k] /= m;
      const double r = 1.0 / m;
      if (F > 1e-120 && F < 1e120 && r > 1e-120 && r < 1e120) {
        F /= m;
        if (F > 1e200 || F < 1e-100) {
          lv.loglikehoodconst -= std::log(F);
          F = 1.0;
        }
      } else {
        lv.loglikehoodconst -= std::log(r) + std::log(F);
        F = 1.0;
      }
    }

    // The selfed family leaves the structure; the mother role shares the weights.
    for (std::int32_t k = 1; k <= n; ++k) lv.crrtgenotypefre(at + k) = w[k];
    --lv.hsib(g);
    --lv.hsib(np1 + h);
    lv.fsib(f) = 0;
    if (lv.hsib(np1 + h) > 0) {
      const std::int32_t mat = lv.hsprobloc(np1 + h);
      for (std::int32_t k = 1; k <= n; ++k) lv.crrtgenotypefre(mat + k) = w[k];
    }
  }
  lv.loglikehoodconst -= std::log(F);
}

}  // namespace vorpel
