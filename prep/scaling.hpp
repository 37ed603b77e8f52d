// Scaling of full-sib family sizes: the run-wide constant, the effective
// counts scale2 and the coefficients of the loci with more than two alleles.
//
// Processes: any; every process keeps its own tables, and all processes reach
// the same values from the same frequencies.
#pragma once

#include <cstdint>

namespace vorpel {

// Sets the run-wide constant scale2const from the allele frequencies and error rates.
void scale2const();
// Makes scale2(0..k) valid (the effective count of a full-sib family of k offspring).
void setscale2(std::int32_t k);
// Per-class coefficients scaleloc of the loci with more than two alleles.
void locusscale();

}  // namespace vorpel
