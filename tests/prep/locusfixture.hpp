// Loci as the data preparation leaves them, for the table tests: the marker
// records, error classes, error-model tables and allele frequencies set directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"

namespace vorpel::testing {

struct LocusSetup {
  std::int32_t n = 2;  // observed alleles
  std::int8_t dominant = 0;
  double dr = 0.0;            // dropout rate
  double e = 0.0;             // other-error rate
  std::vector<double> fre{};  // allele frequencies (setupdata)
};

// Resets the module records and declares the loci: allele counts, marker kind,
// error rates and the per-locus arrays the run-wide set-up would allocate.
inline void setloci(const std::vector<LocusSetup>& loci) {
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
    const LocusSetup& s = loci[static_cast<std::size_t>(l - 1)];
    v.obsnumallele(l) = s.n;
    v.dominantmarker(l) = s.dominant;
    v.droprate(l) = s.dr;
    v.othererrorrate(l) = s.e;
    if (s.n > v.maxobsnumallele) v.maxobsnumallele = s.n;
  }
  v.maxnumgenotype = numgenotypes(v.maxobsnumallele);
}

// Gives every locus its own block of 7 error-model entries (as if each locus
// were an error class of its own).
inline void ownblocks() {
  auto& v = variables;
  v.transratetgt.reallocate(7 * v.numloci);
  for (std::int32_t l = 1; l <= v.numloci; ++l) v.transrate(l) = view(v.transratetgt, 7 * (l - 1) + 1, 7);
}

}  // namespace vorpel::testing

namespace vorpel::testing {

// Each codominant locus with at least two alleles and each dominant locus gets
// an error class of its own (numbered in locus order per kind) and its own
// error-model block; locus2 and locus3 list the loci by allele count, and the
// error-model tables are filled.
inline void ownclasses() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  v.codominantloci.allocate(Bounds(0, L));
  v.dominantloci.allocate(Bounds(0, L));
  v.codominantloci.fill(0);
  v.dominantloci.fill(0);
  std::vector<std::int32_t> two, three;
  for (std::int32_t l = 1; l <= L; ++l) {
    if (v.dominantmarker(l) != 0) {
      v.dominantloci(l) = ++v.dominantloci(0);
    } else if (v.obsnumallele(l) >= 2) {
      v.codominantloci(l) = ++v.codominantloci(0);
    }
    if (v.obsnumallele(l) == 2) two.push_back(l);
    if (v.obsnumallele(l) > 2) three.push_back(l);
    v.locuserror(l) = (v.droprate(l) >= 1e-10 || v.othererrorrate(l) >= 1e-10) ? 1 : 0;
  }
  v.locus2.allocate(Bounds(0, static_cast<std::int64_t>(two.size())));
  v.locus3.allocate(Bounds(0, static_cast<std::int64_t>(three.size())));
  v.locus2loc.allocate(L);
  v.locus3loc.allocate(L);
  v.locus2loc.fill(0);
  v.locus3loc.fill(0);
  v.locus2(0) = static_cast<std::int32_t>(two.size());
  v.locus3(0) = static_cast<std::int32_t>(three.size());
  for (std::size_t i = 0; i < two.size(); ++i) {
    v.locus2(static_cast<std::int64_t>(i) + 1) = two[i];
    v.locus2loc(two[i]) = static_cast<std::int32_t>(i) + 1;
  }
  for (std::size_t i = 0; i < three.size(); ++i) {
    v.locus3(static_cast<std::int64_t>(i) + 1) = three[i];
    v.locus3loc(three[i]) = static_cast<std::int32_t>(i) + 1;
  }
  ownblocks();
  phenotypegivengenotype(1, L);
}

// Allele frequencies of every locus (max(2, n) entries each), as the data
// preparation leaves them.
inline void setfrequencies(const std::vector<std::vector<double>>& fre) {
  auto& v = variables;
  std::int64_t total = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) total += std::max(2, v.obsnumallele(l));
  v.obsallelefretgt.allocate(total);
  v.obsallelefre.allocate(v.numloci);
  std::int64_t off = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t m = std::max(2, v.obsnumallele(l));
    v.obsallelefre(l) = view(v.obsallelefretgt, off + 1, m);
    const auto& f = fre[static_cast<std::size_t>(l - 1)];
    for (std::size_t a = 0; a < f.size(); ++a) v.obsallelefre(l)(static_cast<std::int64_t>(a) + 1) = f[a];
    off += m;
  }
}

}  // namespace vorpel::testing
