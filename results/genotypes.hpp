// The inferred genotype files.
//
// Processes: local to the calling process (each process writes only the loci
// its caller gives it).
#pragma once

#include <cstdint>

namespace vorpel {

// The inferred genotype files: kind 0 ".OffGenotype", 1 ".DadGenotype",
// 2 ".MumGenotype". l = 0 opens the file (process 0 writes its header); l > 0
// writes the lines of locus l from the result tables.
void writeinferredgtype(std::int32_t kind, std::int32_t l);
// Closes the three files.
void closeinferredgtype();

}  // namespace vorpel
