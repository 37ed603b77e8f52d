// Helpers shared by the pairwise-score routines.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel::pairscore {

// The pair matrix of a matrix class (1, 3, 5, 7, 8, 10).
const FArray<float, 2>& classmatrix(std::int32_t type);
// Sum in double precision of m(inner(k), outer), k = 1..size.
double rowsum(const FArray<float, 2>& m, std::int32_t outer, std::int32_t size, FView<const std::int32_t> inner);
// Sum of single(list(k)), k = 1..size.
double singlesum(const FArray<double, 1>& single, std::int32_t size, FView<const std::int32_t> list);
// Monoecious data with selfing (numsex = allowinbreeding).

}  // namespace vorpel::pairscore
