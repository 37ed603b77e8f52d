// Genotype and allele-frequency inference from a family structure.
//
// Processes: local to the calling process (each process infers only the loci
// its caller gives it).
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// Posterior genotypes of every parent of the loaded structure at locus l
// (n alleles, n >= 2), by the log likelihood of the structure with that
// parent's genotype imposed, times its population frequency. count != 0:
// counts(1..n) is set to 0 and receives the parents' expected allele counts.
// store != 0: the most probable genotypes of the parents and offspring go to
// the result tables of writevar. cache = 1: one-offspring clusters at
// two-allele loci share writevar.prntglogl. The configuration the structure
// was built from: families gives each offspring's father and mother family
// numbers (columns 1 and 2 of its row), inferred its assigned candidate
// parents (columns 1 and 2, 0 for none).
void genotypeinference(std::int32_t l, std::int32_t count, std::int32_t store, FArray<double, 1>& counts,
                       std::int32_t n, std::int32_t cache, const FView2<std::int32_t>& families,
                       const FView2<std::int32_t>& inferred);

// New frequencies of locus l from the expected counts c(1..n) summed over
// the clusters, completed with the candidates assigned to no offspring of the
// best configuration; on return c holds the frequencies.
void recomputeallelefre(std::int32_t l, FArray<double, 1>& c);

}  // namespace vorpel
