// Loci for the genotype-probability tests: error tables from the error model,
// error flags and working allele frequencies, set directly in the records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "control/shared_data/dyadprbvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"
#include "oracle/pairenumeration.hpp"
#include "prep/errormodel.hpp"

namespace vorpel::testing {

using G2 = std::array<std::int32_t, 2>;
using oracle::Gt;

struct TestLocus {
  LocusSetup setup;
  std::vector<double> fre;
};

// Declares the loci with their error tables (haploid ones too for
// haplodiploid data), error flags and frequencies.
inline void setupdata(const std::vector<TestLocus>& loci, int haplodiploid = 0) {
  std::vector<LocusSetup> setups;
  for (const auto& t : loci) setups.push_back(t.setup);
  setloci(setups);
  ownblocks();
  auto& v = variables;
  v.haplodiploid = haplodiploid;
  phenotypegivengenotype(1, v.numloci);
  std::int64_t total = 0;
  for (const auto& t : loci) total += std::max<std::int64_t>(2, static_cast<std::int64_t>(t.fre.size()));
  v.obsallelefretgt.allocate(total);
  v.obsallelefre.allocate(v.numloci);
  std::int64_t at = 1;
  for (int l = 1; l <= v.numloci; ++l) {
    const auto& f = loci[static_cast<std::size_t>(l - 1)].fre;
    const auto len = std::max<std::int64_t>(2, static_cast<std::int64_t>(f.size()));
    v.obsallelefre(l) = view(v.obsallelefretgt, at, len);
    for (std::size_t i = 0; i < f.size(); ++i) v.obsallelefre(l)(static_cast<std::int64_t>(i + 1)) = f[i];
    at += len;
    v.locuserror(l) = (v.droprate(l) >= 1e-10 || v.othererrorrate(l) >= 1e-10) ? 1 : 0;
  }
  dyadprbvariables = DyadPrbVariables{};
}

// Observed genotypes at locus l: every unordered pair of alleles, or the two
// phenotypes (held twice) at a dominant locus.
inline std::vector<G2> observed(int l) {
  std::vector<G2> out;
  if (variables.dominantmarker(l) != 0) return {{1, 1}, {2, 2}};
  for (const Gt& g : oracle::allgenotypes(variables.obsnumallele(l))) out.push_back({g.first, g.second});
  return out;
}

// P(observed | true) straight from the closed-form model.
inline double obsgivtrue(const G2& o, const Gt& t, int l) {
  const auto& v = variables;
  const int n = v.obsnumallele(l);
  const double E = errscale(n, v.othererrorrate(l));
  if (v.dominantmarker(l) != 0) return prbg_p(o[0], 0, t.first, t.second, n, v.droprate(l), E, 0);
  return prbg_p(o[0], o[1], t.first, t.second, n, v.droprate(l), E, 0);
}

inline std::vector<double> frequencies(int l) {
  std::vector<double> p;
  for (int i = 1; i <= variables.obsnumallele(l); ++i) p.push_back(variables.obsallelefre(l)(i));
  return p;
}

}  // namespace vorpel::testing
