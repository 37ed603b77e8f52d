// Helpers of the genotype-probability tests on the loci of locusfixture.hpp:
// the loci with their error tables and frequencies, the observed genotypes of
// a locus and P(observed | true) from the closed form.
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

// Declares the loci with their error tables (haploid ones too for
// haplodiploid data), error flags and frequencies.
inline void setupdata(const std::vector<LocusSetup>& loci, int haplodiploid = 0) {
  setloci(loci);
  ownblocks();
  auto& v = variables;
  v.haplodiploid = haplodiploid;
  phenotypegivengenotype(1, v.numloci);
  std::vector<std::vector<double>> fre;
  for (const auto& t : loci) fre.push_back(t.fre);
  setfrequencies(fre);
  for (int l = 1; l <= v.numloci; ++l)
    v.locuserror(l) = (v.droprate(l) >= 1e-10 || v.othererrorrate(l) >= 1e-10) ? 1 : 0;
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
