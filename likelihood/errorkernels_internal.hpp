// Helpers shared by the error kernels: class sums of a parent's weights and
// the possible-genotype record of large tables.
#pragma once

#include <cstdint>
#include <vector>

namespace vorpel::errorkernel {

// Joint index of the father (side 1) or mother (side 2) of family f.
std::int32_t familyparent(std::int32_t f, std::int32_t side);
// w(c) := the sum of parent p's weights over its genotypes of class c (c = 1..nclass).
void classsum(std::int32_t f, std::int32_t p, std::int32_t side, std::int32_t nclass, std::vector<double>& w);
// Writes the possible-genotype record of family f from the increasing list of
// the genotypes its table uses: the count, then the list (at most 9) or the
// first and the last with the bit set.
void recordpossible(std::int32_t f, const std::vector<std::int32_t>& used);
// Clears the record (no restriction on the genotypes the peeling visits).
void clearpossible(std::int32_t f);

}  // namespace vorpel::errorkernel
