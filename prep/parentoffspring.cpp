// Observation tables of error-prone multi-allelic loci and the selfing tables.
#include "prep/parentoffspring.hpp"

#include <algorithm>
#include <cmath>

#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {

void initialprbgtop(std::int32_t first, std::int32_t last) {
  auto& v = variables;
  if (!v.markererror3.allocated()) {
    v.markererror3.allocate(v.numloci);
    v.markererror3.fill(0);
  }
  for (std::int32_t l = first; l <= last; ++l) v.markererror3(l) = 0;

  // Number the error-prone loci of the range in locus3 order.
  std::int32_t m = 0;
  for (std::int32_t i = 1; i <= v.locus3(0); ++i) {
    const std::int32_t l = v.locus3(i);
    if (l >= first && l <= last && v.locuserror(l) == 1) v.markererror3(l) = ++m;
  }
  if (m == 0) return;

  v.prbgtophom.reallocate(Bounds(0, 2), m);
  v.prbgtophet.reallocate(Bounds(0, 3), m);
  for (std::int32_t i = 1; i <= v.locus3(0); ++i) {
    const std::int32_t l = v.locus3(i);
    if (l < first || l > last || v.markererror3(l) == 0) continue;
    const std::int32_t k = v.markererror3(l);
    const std::int32_t n = v.obsnumallele(l);
    const double d = v.droprate(l);
    const double E = errscale(n, v.othererrorrate(l));
    // Allele codes 0 and 3 stand for alleles other than the observed 1 and 2.
    v.prbgtophom(0, k) = prbg_p(1, 1, 0, 3, n, d, E, 0);
    v.prbgtophom(1, k) = prbg_p(1, 1, 1, 3, n, d, E, 0);
    v.prbgtophom(2, k) = prbg_p(1, 1, 1, 1, n, d, E, 0);
    v.prbgtophet(0, k) = prbg_p(1, 2, 0, 3, n, d, E, 0);
    v.prbgtophet(1, k) = prbg_p(1, 2, 1, 3, n, d, E, 0);
    v.prbgtophet(2, k) = prbg_p(1, 2, 1, 2, n, d, E, 0);
    v.prbgtophet(3, k) = prbg_p(1, 2, 1, 1, n, d, E, 0);
  }
}

double prntselfedoffprob(double& p, std::int32_t a, std::int32_t b, std::int32_t o1, std::int32_t o2, std::int32_t l) {
  if (a == b) {
    p = prbgtop(a, a, o1, o2, l);
  } else {
    // The selfed offspring is a/a, a/b, b/b with probabilities 1/4, 1/2, 1/4.
    p = 0.25 * (prbgtop(a, a, o1, o2, l) + 2.0 * prbgtop(a, b, o1, o2, l) + prbgtop(b, b, o1, o2, l));
  }
  return p;
}

namespace {

// Error class of locus l in the numbering of the selfing tables: codominant
// classes first, then the dominant ones; 0 when it has none.
std::int32_t selfclass(std::int32_t l) {
  const auto& v = variables;
  if (v.dominantmarker(l) != 0) return v.dominantloci(l) > 0 ? v.codominantloci(0) + v.dominantloci(l) : 0;
  return v.codominantloci(l);
}

}  // namespace

void calculateprbgtopself(std::int32_t first, std::int32_t last) {
  auto& v = variables;
  if (v.numsex != 1) return;
  if (!v.prbgtopself.allocated()) {
    const std::int32_t C = v.codominantloci(0) + v.dominantloci(0);
    v.prbgtopselftgt.allocate(7 * (C + 1));
    v.prbgtopselfconsttgt.allocate(2 * (C + 1));
    v.prbgtopself.allocate(C);
    v.prbgtopselfconst.allocate(C);
    for (std::int32_t k = 1; k <= C; ++k) {
      v.prbgtopself(k) = view(v.prbgtopselftgt, 7 * (k - 1) + 1, 7);
      v.prbgtopselfconst(k) = view(v.prbgtopselfconsttgt, 2 * (k - 1) + 1, 2);
    }
  } else {
    // A later call (one locus rebuilt with new error rates) writes the spare
    // block and points the locus's class at it; the shared block stays.
    const std::int32_t k = selfclass(first);
    if (k >= 1 && k <= v.prbgtopself.ubound(1)) {
      const std::int64_t C = v.prbgtopself.ubound(1);
      v.prbgtopself(k) = view(v.prbgtopselftgt, 7 * C + 1, 7);
      v.prbgtopselfconst(k) = view(v.prbgtopselfconsttgt, 2 * C + 1, 2);
    }
  }

  for (std::int32_t l = first; l <= last; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const std::int32_t k = selfclass(l);
    if (k < 1) continue;
    FView<double>& t = v.prbgtopself(k);
    std::int32_t nentries = 0;
    if (v.dominantmarker(l) != 0) {
      // Parent genotypes 1/1, 1/2, 2/2 seen with phenotype 1, then 2/2, 1/2, 1/1 with phenotype 2.
      prntselfedoffprob(t(1), 1, 1, 1, 1, l);
      prntselfedoffprob(t(2), 1, 2, 1, 1, l);
      prntselfedoffprob(t(3), 2, 2, 1, 1, l);
      prntselfedoffprob(t(4), 2, 2, 2, 2, l);
      prntselfedoffprob(t(5), 1, 2, 2, 2, l);
      prntselfedoffprob(t(6), 1, 1, 2, 2, l);
      nentries = 6;
    } else {
      // Parent genotypes 1/1, 1/x, x/x seen as 1/1; then 1/2, 1/1, 1/x, x/x seen
      // as 1/2 (x = an allele other than 1 and 2, code 0).
      prntselfedoffprob(t(1), 1, 1, 1, 1, l);
      prntselfedoffprob(t(2), 1, 0, 1, 1, l);
      prntselfedoffprob(t(3), 0, 0, 1, 1, l);
      prntselfedoffprob(t(4), 1, 2, 1, 2, l);
      prntselfedoffprob(t(5), 1, 1, 1, 2, l);
      nentries = 5;
      if (v.obsnumallele(l) > 2) {
        prntselfedoffprob(t(6), 1, 0, 1, 2, l);
        prntselfedoffprob(t(7), 0, 0, 1, 2, l);
        nentries = 7;
      }
    }
    // Normalise each group so that its largest entry is 1, keeping the log factor.
    const double g1 = std::max({t(1), t(2), t(3)});
    double g2 = t(4);
    for (std::int32_t j = 5; j <= nentries; ++j) g2 = std::max(g2, t(j));
    for (std::int32_t j = 1; j <= 3; ++j) t(j) /= g1;
    for (std::int32_t j = 4; j <= nentries; ++j) t(j) /= g2;
    v.prbgtopselfconst(k)(1) = std::log(g1);
    v.prbgtopselfconst(k)(2) = std::log(g2);
  }
}

}  // namespace vorpel
