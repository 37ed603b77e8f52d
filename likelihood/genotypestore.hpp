// Reads of one individual's genotype at one locus from the packed stores, as
// allele numbers.
#pragma once

#include <cstdint>

#include "control/farray.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

// The 2-bit code (0 missing, 1 and 2 homozygotes or phenotypes, 3
// heterozygote) of individual i in a two-allele locus column.
inline std::int32_t packedcode(const FView<std::int16_t>& column, std::int32_t i) {
  const auto word = static_cast<std::uint16_t>(column((i + 7) / 8));
  return static_cast<std::int32_t>((word >> (2 * ((i - 1) % 8))) & 3u);
}

// Alleles (a1, a2) of individual i in the locus column of a store, (0, 0)
// when missing; a dominant phenotype q reads as (q, q).
inline void storedalleles(const FView<std::int16_t>& column, std::int32_t i, std::int32_t nallele, std::int32_t& a1,
                          std::int32_t& a2) {
  if (nallele <= 2) {
    const std::int32_t g = packedcode(column, i);
    a1 = g == 3 ? 1 : g;
    a2 = g == 3 ? 2 : g;
    return;
  }
  const std::int16_t id = column(i);
  if (id <= 0) {
    a1 = a2 = 0;
    return;
  }
  a1 = variables.genotypeid(1, id);
  a2 = variables.genotypeid(2, id);
}

// Alleles (a1, a2) of candidate c of sex s at the locus, (0, 0) when
// missing. While simuvariables.cndgtype3 is allocated (the parentage
// simulation scores a simulated trio) every candidate of sex s reads the
// genotype id held there; otherwise the candidate store is read.
inline void candidatealleles(std::int32_t locus, std::int32_t s, std::int32_t c, std::int32_t nallele, std::int32_t& a1,
                             std::int32_t& a2) {
  const auto& stand = simuvariables.cndgtype3;
  if (stand.allocated()) {
    const std::int16_t id = stand(locus, s);
    a1 = id > 0 ? variables.genotypeid(1, id) : 0;
    a2 = id > 0 ? variables.genotypeid(2, id) : 0;
    return;
  }
  storedalleles(variables.cndgtype2(locus), (s - 1) * variables.numcandidate(1) + c, nallele, a1, a2);
}

}  // namespace vorpel
