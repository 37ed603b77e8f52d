// Locus classes: error status, lists by allele count, per-process ranges,
// error classes, the bit masks of the error-free kernels and the genotype
// lookup of the family tables (steps of the table set-up).
//
// Processes: every process calls these routines, each on its own copy of the
// records; nothing is exchanged.
#pragma once

#include <cstdint>

namespace vorpel {

// Error status of every locus, the error-free lists and the marker-kind counts.
void seterrorstatus();
// Locus lists by allele count, their positions and the per-process ranges. A
// failed allocation of the lists stops the process with a line on its screen.
void setlocuslists();
// Error classes of loci first..last (classes numbered from 1 within the call).
void seterrorclasses(std::int32_t first, std::int32_t last);
// Points every locus's transrate view at its class block of a new backing store.
void seterrorviews();
// Bit masks of the error-free kernels.
void setdominantmasks();
void setcodominantmasks();
// Genotype-index lookup of family tables with up to 9 alleles.
void setfsgtypeid();

}  // namespace vorpel
