// Module `clonevar`: the records of the clone inference of the result stage.
#pragma once

#include <cstdint>
#include <limits>

#include "control/farray.hpp"

namespace vorpel {

struct CloneVar {
  // Clone probability of each unordered offspring pair i < j at position
  // (j - i) + (i - 1)(2n - i)/2, n = smplsize; -1 = not computed yet.
  FArray<float, 1> clnpairprb{"clnpairprb"};
  // The most pair values the table may hold; a larger sample stops as out of
  // memory (a failed allocation does the same). Tests lower it.
  std::int64_t clnpairlimit = std::numeric_limits<std::int64_t>::max();
  // Pair cache of the multi-allelic loci: offset of each locus3 position's
  // block and three blocks of P values (clone, full sib, half sib); the values
  // are allocated only when 3P is at most podyadlimit.
  FArray<std::int32_t, 1> podyadloc{"podyadloc"};
  FArray<double, 1> podyadlogl3{"podyadlogl3"};
  std::int64_t podyadlimit = 6000000;
  // ln P(single genotype) of the two-allele loci (code 1..3, locus2 position),
  // under the error rates of the clone inference.
  FArray<double, 2> dyadlogl0{"dyadlogl0"};
  // Pair log likelihoods at two-allele loci (partner code, relationship,
  // locus2 position) of the current offspring; above 0.5 = not computed.
  FArray<double, 3> dyadlogl2{"dyadlogl2"};
  // Expected similarity of two unrelated individuals per locus.
  FArray<double, 1> lynchwgt{"lynchwgt"};
  // Allele pairs (0 missing) of one individual and of a list of individuals.
  FArray<std::int8_t, 2> firstg{"firstg"};
  FArray<std::int8_t, 3> secondg{"secondg"};
};

inline CloneVar clonevar;

}  // namespace vorpel
