// Module `simuvariables`: the pairwise stage's simulation records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct SimuVariables {
  // Per offspring j and sex g (a..b, the sexes with excluded sibships): 1
  // when j has an excluded-sibship set for that sex; built by the first
  // sibknownexc call and kept.
  FArray<std::int8_t, 2> sibexc{"sibexc"};

  // Simulated parentage thresholds (sex 1..2 by confidence level 1..10, level
  // 1 = 95% down to level 10 = 50%): diploid offspring with no known parent,
  // diploid offspring with a known parent of the other sex, haploid offspring.
  FArray<double, 2> threshold = farray_of<double, 2>(2, 10);
  FArray<double, 2> threshold2 = farray_of<double, 2>(2, 10);
  FArray<double, 2> thresholdh = farray_of<double, 2>(2, 10);
  // Per-locus pair caches of the parentage simulation: (1..9 + 2 haplodiploid,
  // locus2 position, 1..1) and the partner-missing terms (same, locus2 position).
  FArray<double, 3> dyadlogl2{"dyadlogl2"};
  FArray<double, 2> dyadlogl0{"dyadlogl0"};
  // Clone log likelihood of a pair at a two-allele locus, (0..3 partner code,
  // locus2 position), for the current row offspring; 1 = not computed yet.
  FArray<double, 2> clonedyadll{"clonedyadll"};
};

inline SimuVariables simuvariables;

}  // namespace vorpel
