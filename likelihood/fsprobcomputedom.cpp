// Full-sib family table at a dominant locus: parent classes 11, 12, 22 (band
// alleles 1; haploid fathers 1, 2), from the numbers of offspring with and
// without the band. Error-free loci use closed forms; loci with errors the
// count tables of the dominant error class, or their powers for large families.
#include <algorithm>
#include <cmath>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {

namespace {

// Parent classes of the six entries of the dominant count tables: diploid
// pairs (11,11), (11,12), (11,22), (12,12), (12,22), (22,22); haplodiploid
// (father f, mother m) at entry m + 3 (f - 1).
constexpr std::int32_t kDipPair[6][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 3}};
constexpr std::int32_t kHapPair[6][2] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};

// Writes six pair values into family f's table (both orders for diploid data).
void storesix(std::int32_t f, const double val[6]) {
  auto& lv = likelihoodvar;
  const std::int32_t col0 = variables.fsprobloc(f);
  const bool hd = variables.haplodiploid == 1;
  for (int i = 0; i < 6; ++i) {
    const auto& p = hd ? kHapPair[i] : kDipPair[i];
    lv.fsprob(p[0], col0 + p[1]) = val[i];
    if (!hd) lv.fsprob(p[1], col0 + p[0]) = val[i];
  }
}

}  // namespace

void fsprobcomputedom(std::int32_t errors, std::int32_t domclass, std::int32_t f, std::int32_t nb, std::int32_t nn,
                      double& constant) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const bool hd = v.haplodiploid == 1;
  const std::int32_t col0 = v.fsprobloc(f);
  constant = 0.0;
  auto put = [&](std::int32_t c1, std::int32_t c2, double x) { lv.fsprob(c1, col0 + c2) = x; };

  if (errors == 0) {
    const double eb = v.scale2(nb), en = v.scale2(nn);
    if (nb > 0 && nn > 0) {
      for (std::int32_t c2 = 1; c2 <= 3; ++c2)
        for (std::int32_t c1 = 1; c1 <= 3 - static_cast<std::int32_t>(hd); ++c1) put(c1, c2, 0.0);
      if (hd) {
        // Only a null-allele father with a heterozygous mother fits.
        put(2, 2, 1.0);
        constant = -(eb + en) * v.logk(2);
      } else if (eb > 1.71 * en) {
        // 12 x 12 is the reference pair.
        const double g = std::exp((eb + en) * v.logk(2) - eb * v.logk(3));
        put(2, 2, 1.0), put(2, 3, g), put(3, 2, g);
        constant = eb * v.logk(3) - (eb + en) * v.logk(4);
      } else {
        put(2, 3, 1.0), put(3, 2, 1.0), put(2, 2, std::exp(eb * v.logk(3) - (eb + en) * v.logk(2)));
        constant = -(eb + en) * v.logk(2);
      }
    } else if (nb == 0) {
      const double p = lv.power2(nn);
      put(1, 1, 0.0), put(1, 2, 0.0), put(1, 3, 0.0);
      if (hd) {
        put(2, 1, 0.0), put(2, 2, p), put(2, 3, 1.0);
      } else {
        put(2, 1, 0.0), put(2, 2, p * p), put(2, 3, p);
        put(3, 1, 0.0), put(3, 2, p), put(3, 3, 1.0);
      }
    } else {
      const double p = lv.power2(nb), q = lv.power3(nb);
      put(1, 1, 1.0), put(1, 2, 1.0), put(1, 3, 1.0);
      if (hd) {
        put(2, 1, 1.0), put(2, 2, p), put(2, 3, 0.0);
      } else {
        put(2, 1, 1.0), put(2, 2, q), put(2, 3, p);
        put(3, 1, 1.0), put(3, 2, p), put(3, 3, 0.0);
      }
    }
    lv.loglikehoodconst += constant;
    return;
  }

  if (nb <= 20 && nn <= 20) {
    double val[6];
    for (int i = 0; i < 6; ++i) val[i] = v.domprobgivengtype(i + 1, nb, nn, domclass);
    storesix(f, val);
    constant = v.domprobgivengtypeconst(nb, nn, domclass);
    lv.loglikehoodconst += constant;
    return;
  }

  // Large families: one-offspring values raised to the scaled counts.
  double val[6] = {1, 1, 1, 1, 1, 1};
  const std::int32_t present[2] = {nb, nn};
  bool first = true;
  for (int ph = 0; ph < 2; ++ph) {
    if (present[ph] < 1) continue;
    const double sc = v.scale2(present[ph]);
    const std::int32_t b1 = ph == 0 ? 1 : 0, b0 = 1 - b1;
    for (int i = 0; i < 6; ++i) {
      const double x = std::pow(v.domprobgivengtype(i + 1, b1, b0, domclass), sc);
      val[i] = first ? x : val[i] * x;
    }
    constant += sc * v.domprobgivengtypeconst(b1, b0, domclass);
    first = false;
  }
  if (nb > 0 && nn > 0) {
    const double m = *std::max_element(val, val + 6);
    if (m > kTinyProb) {
      constant += std::log(m);
      for (double& x : val) x /= m;
    } else {
      // Rebuilt in logarithms so that a very large family keeps its table.
      double lg[6], top = kImpossibleLogL;
      for (int i = 0; i < 6; ++i) {
        lg[i] = v.scale2(nb) * v.domprobgivengtypelog(i + 1, 1, domclass) +
                v.scale2(nn) * v.domprobgivengtypelog(i + 1, 2, domclass);
        top = std::max(top, lg[i]);
      }
      for (int i = 0; i < 6; ++i) val[i] = std::exp(lg[i] - top);
      constant += top;
    }
  }
  storesix(f, val);
  lv.loglikehoodconst += constant;
}

}  // namespace vorpel
