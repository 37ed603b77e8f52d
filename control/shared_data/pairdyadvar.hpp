// Module `pairdyadvar`: the per-row dyad tables of the pairwise sibship stage.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct PairDyadVar {
  // Number of relationships tabulated: 1 (full sibs) when both sexes are
  // monogamous, else 2 + haplodiploid (full sibs, half sibs, maternal half sibs).
  std::int32_t numrelation = 0;
  // dyadlogl(k, r)(t): locus3 position k, relationship r, partner genotype t
  // in row order (t = 0 partner missing).
  FArray<FArray<double, 1>, 2> dyadlogl{"dyadlogl"};
  // dyadlogl2(k, c, r): locus2 position k, partner code c = 1..3; dyadlogl0(k, r)
  // partner missing.
  FArray<double, 3> dyadlogl2{"dyadlogl2"};
  FArray<double, 2> dyadlogl0{"dyadlogl0"};
  // Allele pair of the offspring each locus's tables were built for (-99: none).
  FArray<std::int8_t, 2> dyadgtype{"dyadgtype"};
  // Ploidy of that offspring: its single-genotype entries depend on it.
  FArray<std::int8_t, 1> dyadploidy{"dyadploidy"};
  // Row-order genotype index of every offspring at the multi-allelic loci.
  FArray<std::int16_t, 2> indivgtype3{"indivgtype3"};
  // The current partner's codes at the two-allele loci and whether they are read.
  FArray<std::int8_t, 1> simoffgtype{"simoffgtype"};
  std::int32_t setsimoffgtype = 0;
};

inline PairDyadVar pairdyadvar;

}  // namespace vorpel
