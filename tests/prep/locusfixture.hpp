// Small locus fixtures for the table tests: sets the marker records directly.
#pragma once

#include <cstdint>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

struct LocusSpec {
  std::int32_t n = 2;       // observed alleles
  std::int8_t dominant = 0;
  double dr = 0.0;          // dropout rate
  double e = 0.0;           // other-error rate
};

// Resets the module records and declares the loci: allele counts, marker kind,
// error rates and the per-locus arrays the run-wide set-up would allocate.
inline void setloci(const std::vector<LocusSpec>& loci) {
  auto& v = variables;
  v = Variables{};
  const auto L = static_cast<std::int32_t>(loci.size());
  v.numloci = L;
  v.obsnumallele.allocate(L);
  v.dominantmarker.allocate(L);
  v.droprate.allocate(L);
  v.othererrorrate.allocate(L);
  v.locuserror.allocate(L);
  v.transrate.allocate(L);
  v.transratehaploid.allocate(2, L);
  v.maxobsnumallele = 0;
  for (std::int32_t l = 1; l <= L; ++l) {
    const LocusSpec& s = loci[static_cast<std::size_t>(l - 1)];
    v.obsnumallele(l) = s.n;
    v.dominantmarker(l) = s.dominant;
    v.droprate(l) = s.dr;
    v.othererrorrate(l) = s.e;
    if (s.n > v.maxobsnumallele) v.maxobsnumallele = s.n;
  }
  v.maxnumgenotype = v.maxobsnumallele * (v.maxobsnumallele + 1) / 2;
}

// Gives every locus its own block of 7 error-model entries (as if each locus
// were an error class of its own).
inline void ownblocks() {
  auto& v = variables;
  v.transratetgt.allocate(7 * v.numloci);
  for (std::int32_t l = 1; l <= v.numloci; ++l) v.transrate(l) = FView<double>{&v.transratetgt(7 * (l - 1) + 1), 1, 7};
}

}  // namespace vorpel::testing
