// Data checks, allele recoding, starting allele frequencies and the genotype
// identifier tables.
//
// Processes: every process calls these routines, each on its own full copy of
// the data, and reaches the same results; dataprocess ends with the
// selfing-aware frequencies (selfingfreq.hpp), which are collective.
#pragma once

#include <cstdint>

namespace vorpel {

// Data checks, allele recoding and starting allele frequencies. All processes
// together.
void dataprocess();
// Swaps allele codes 1 and 2 of every offspring and candidate at locus l, and
// their raw names. Only for loci with exactly two codes.
void reversegtype(std::int32_t l);

}  // namespace vorpel
