// Scaling of full-sib family sizes: the run-wide constant, the effective
// counts scale2 and the coefficients of the loci with more than two alleles.
#include "prep/scaling.hpp"

#include <cmath>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "prep/fullsibtables.hpp"

namespace vorpel {

namespace {

// Sum of the squared allele frequencies of locus l (its homozygosity).
double homozygosity(std::int32_t l) {
  const auto& v = variables;
  double h = 0.0;
  for (std::int32_t a = 1; a <= v.obsnumallele(l); ++a) h += v.obsallelefre(l)(a) * v.obsallelefre(l)(a);
  return h;
}

// ln k from the run-wide table, or computed when k lies beyond it.
double lnk(std::int32_t k) {
  const auto& t = variables.logk;
  return (t.allocated() && k <= t.ubound(1)) ? t(k) : std::log(static_cast<double>(k));
}

}  // namespace

void scale2const() {
  auto& v = variables;
  double s = 0.0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const double w = 1.0 - v.droprate(l) - 2.0 * v.othererrorrate(l);
    s += (1.0 / homozygosity(l) - 1.0) * (w > 0.0 ? w : 0.0);
  }
  v.scale2const = std::exp(-2.0 / std::sqrt(1.0 + std::fabs(s)));
}

void setscale2(std::int32_t k) {
  auto& v = variables;
  if (v.scale2.allocated() && v.scale2.ubound(1) >= k) return;
  v.scale2.reallocate(Bounds(0, k));
  // Cached powers of the one-genotype tables were taken with the old counts.
  clearslicecache();

  if (v.fsscaleq == 1) {
    // The weight of other errors is fixed at the first call for the whole run.
    if (v.scale2weight < 0.0) {
      double weight = 1.0;
      if (v.locus2.allocated() && v.locus2(0) > 0) {
        double sum = 0.0;
        for (std::int32_t l = 1; l <= v.numloci; ++l)
          if (v.obsnumallele(l) == 2) sum += v.othererrorrate(l);
        const double m = sum / static_cast<double>(v.locus2(0));
        if (m <= 0.2) {
          weight = 4.0 * m + (4.0 * m) * (4.0 * m);
          if (weight >= 1.0) weight = 1.0;
        }
      }
      v.scale2weight = weight;
    }
    const double c = 1.0 - v.scale2weight;
    const double power = (1.01 - 0.0625 * v.scale2const) * c + v.scale2weight;
    if (power < 0.9999999999999999) {
      // i^power plus a log term that keeps scale2(1) = 1 and scale2(2) = 2 exactly.
      const double two = std::pow(2.0, power);
      v.scale2(0) = 0.0;
      for (std::int32_t i = 1; i <= k; ++i)
        v.scale2(i) = std::pow(static_cast<double>(i), power) + (2.0 - two) * (lnk(i) / lnk(2));
      return;
    }
  }
  for (std::int32_t i = 0; i <= k; ++i) v.scale2(i) = static_cast<double>(i);
}

void locusscale() {
  auto& v = variables;
  const std::int32_t N = v.locus3(0);
  v.scaleloc.reallocate(N);
  clearslicecache();
  const std::int32_t g = v.codominantloci(0);
  FArray<double, 1> count, sum;  // per error class, 0 for error-free loci
  count.allocate(Bounds(0, g));
  sum.allocate(Bounds(0, g));

  double B = 0.0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const double x = 1.0 / homozygosity(l) + 1.0;
    B += x;
    if (v.obsnumallele(l) > 2) v.scaleloc(v.locus3loc(l)) = x;
  }

  for (std::int32_t i = 1; i <= N; ++i) {
    const std::int32_t l = v.locus3(i);
    const double x = v.scaleloc(i);
    const double e = v.othererrorrate(l), d = v.droprate(l);
    const auto n = static_cast<double>(v.obsnumallele(l));
    double c = 0.0;
    if (e > 0.1 * n) {
      c = 1.001;
    } else {
      c = 0.25 * d + e;
      double w = 0.0;
      if (std::isnan(c) || c > 1.0) {
        c = 1.0;
      } else {
        w = 1.0 - c;
      }
      c += w * (0.05 / std::pow(x, 1.5) + (0.95 - 0.2 * (2 - v.numsex)) - 0.1 * std::exp(-5.0 / (x * x)) +
                0.15 / std::sqrt(B));
      if (c > 1.0) c = 1.01 - 0.05 * std::exp(-2.0 / std::pow(B, 0.125));
    }
    v.scaleloc(i) = c;
    const std::int32_t cls = v.codominantloci(l);
    count(cls) += 1.0;
    sum(cls) += c;
  }
  // Every locus of an error class takes the class mean.
  for (std::int32_t i = 1; i <= N; ++i) {
    const std::int32_t cls = v.codominantloci(v.locus3(i));
    if (count(cls) > 0.5) v.scaleloc(i) = sum(cls) / count(cls);
  }
}

}  // namespace vorpel
