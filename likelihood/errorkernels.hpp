// Full-sib family kernels at codominant loci with a genotyping-error model
// (fsprobcompute2, fsprobcompute21, fsprobcompute3, declared with the driver's
// other kernels), and the absorption product of the peeling that reads their tables.
//
// A family's table T(father class, mother class) lives in the family-table
// store: entry (i, j) is fsprob(i, fsprobloc(f) + j). A one-genotype family may
// instead point fsprobptr(f) at a cached slice of the class tables.
#pragma once

#include <cstdint>

#include "control/farray.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {

// The table of family f: fsprobptr(f) when set, else its block of fsprob.
FView2<double> familytable(std::int32_t f);

// One peeling step at a codominant locus with modelled errors: multiplies the
// weights 1..rm of mate mp by the probability of family f summed over the
// weights of the absorbed parent ap.
void peelerrorproduct(std::int32_t f, std::int32_t ap, std::int32_t mp, std::int32_t rm, std::int32_t nallele);

}  // namespace vorpel
