// Counts and checks of a whole configuration: the sibship counts shown in the
// search's progress records.
#pragma once

#include <array>
#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// Full-sib families (nfs), half-sib pairs (pairs[0]) and full-sib pairs
// (pairs[1]) of the configuration behind indivlocprt (father, mother,
// cluster). counts(1..3): its numbers of fathers, mothers and clusters;
// which = 1 for the current configuration (its cluster tables are read),
// 2 for any other. Full sibs are offspring of one father and one mother of
// the same ploidy; a haploid offspring has no paternal half sibs. Local.
void findnumfsibship(std::int32_t& nfs, std::array<std::int32_t, 2>& pairs, const FArray<std::int32_t, 1>& counts,
                     std::int32_t which);

}  // namespace vorpel
