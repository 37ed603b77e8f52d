#include "prep/errormodel.hpp"

#include <cmath>

#include "control/selfing.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

double errscale(std::int32_t n, double e) {
  const double b = std::sqrt(2.25 / static_cast<double>(n));
  return e * (1.0 - b) + b * (1.0 - std::exp(-e));
}

std::int32_t configgtop(std::int32_t t1, std::int32_t t2, std::int32_t o1, std::int32_t o2) {
  if (o2 <= 0) return t1 + t2 - 1;
  if (t1 == t2) {
    if (o1 == o2) return o2 == t1 ? 5 : 4;
    return (o1 == t1 || o2 == t1) ? 6 : 7;
  }
  if (o1 == o2) return (o1 == t1 || o1 == t2) ? 2 : 4;
  if (o1 == t1) return o2 == t2 ? 1 : 3;
  if (o2 == t1) return o1 == t2 ? 1 : 3;
  if (o2 == t2 || o1 == t2) return 3;
  return 7;
}

double prbg_p(std::int32_t o1, std::int32_t o2, std::int32_t t1, std::int32_t t2, std::int32_t n, double dr, double E,
              std::int32_t code) {
  const double dn = static_cast<double>(n);
  const double h = E / dn;       // one allele read as one given other allele
  const double m = 1.0 - E + h;  // one allele read correctly

  // Haploid true and observed genotypes: one allele, no dropout.
  if (t2 <= 0 && o2 <= 0) return o1 == t1 ? h + (1.0 - E) : h;

  const std::int32_t c = code == 0 ? configgtop(t1, t2, o1, o2) : code;

  if (o2 <= 0) {
    // Dominant marker: x = P(phenotype 1 | true genotype of code c).
    double x = 0.0;
    switch (c) {
      case 1:
        x = (1.0 - h) * ((1.0 - h) + E / (1.0 + dr));
        break;
      case 2:
        x = (1.0 - h) * h + (E * h + 1.0 - E) / (1.0 + dr);
        break;
      default:
        x = (0.25 * E + (1.0 - h) / (1.0 + dr)) * E;
        break;
    }
    return o1 != 2 ? x : 1.0 - x;
  }

  // Codominant: a heterozygote escapes dropout with probability (1 - dr)/(1 + dr)
  // and shows each of its homozygotes with probability dr/(1 + dr).
  switch (c) {
    case 1:
      return (1.0 - dr) * (h * h + m * m) / (1.0 + dr);
    case 2:
      return ((dr + 1.0 - dn * dr) * h + (1.0 - dr) * h * h * (1.0 - dn) + dr) / (dr + 1.0);
    case 3:
      return (1.0 - E + 2.0 * h) * h * (1.0 - dr) / (1.0 + dr);
    case 4:
      return (2.0 * dr * (1.0 - h) / (1.0 + dr) + h) * h;
    case 5:
      return m * (m + 2.0 * dr * (1.0 - 1.0 / dn) * E / (1.0 + dr));
    case 6:
      return m * h * (2.0 - 2.0 * dr) / (1.0 + dr);
    default:
      return h * h * (2.0 - 2.0 * dr) / (1.0 + dr);
  }
}

}  // namespace vorpel

namespace vorpel {

void phenotypegivengenotype(std::int32_t first, std::int32_t last) {
  auto& v = variables;
  for (std::int32_t l = first; l <= last; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    if (n < 2) continue;
    const double dr = v.droprate(l);
    double E = errscale(n, v.othererrorrate(l));
    FView<double>& t = v.transrate(l);
    if (v.dominantmarker(l) != 0) {
      t(1) = prbg_p(1, 0, 1, 1, n, dr, E, 0);
      t(2) = prbg_p(1, 0, 1, 2, n, dr, E, 0);
      t(3) = prbg_p(1, 0, 2, 2, n, dr, E, 0);
    } else {
      // Under selfing a two-allele locus with dropout keeps a trace of other
      // errors, so that no observed genotype of a selfed family is impossible.
      if (n == 2 && selfingmodel() && E < 1e-6 && dr / (dr + 1.0) > 1e-6) E = 1e-6;
      // One representative (observed, true) pair per error code.
      t(5) = prbg_p(1, 1, 1, 1, n, dr, E, 0);
      t(4) = prbg_p(2, 2, 1, 1, n, dr, E, 0);
      t(6) = prbg_p(1, 2, 1, 1, n, dr, E, 0);
      t(7) = prbg_p(2, 3, 1, 1, n, dr, E, 0);
      t(1) = prbg_p(1, 2, 1, 2, n, dr, E, 0);
      t(2) = prbg_p(1, 1, 1, 2, n, dr, E, 0);
      t(3) = prbg_p(1, 3, 1, 2, n, dr, E, 0);
    }
    if (v.haplodiploid == 1) {
      v.transratehaploid(1, l) = 1.0 - E + E / static_cast<double>(n);
      v.transratehaploid(2, l) = E / static_cast<double>(n);
    }
  }
}

double prbgtop(std::int32_t t1, std::int32_t t2, std::int32_t o1, std::int32_t o2, std::int32_t l) {
  const FView<double>& t = variables.transrate(l);
  if (variables.dominantmarker(l) != 0) {
    const double x = t(t1 + t2 - 1);
    return o1 == 1 ? x : 1.0 - x;
  }
  return t(configgtop(t1, t2, o1, o2));
}

double prbgtophaploid(std::int32_t a, std::int32_t b, std::int32_t l) {
  return a == b ? variables.transratehaploid(1, l) : variables.transratehaploid(2, l);
}

}  // namespace vorpel
