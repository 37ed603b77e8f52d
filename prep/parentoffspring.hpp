// Observation tables of the error-prone loci with more than two alleles, and
// the selfing tables (steps of the table set-up).
//
// Processes: every process calls these routines for the loci it is given,
// each on its own copy of the tables; nothing is exchanged.
#pragma once

#include <cstdint>

namespace vorpel {

// Observation tables of the error-prone loci with more than two alleles in first..last.
void initialprbgtop(std::int32_t first, std::int32_t last);
// Selfing tables per error class for loci first..last (monoecious data only).
void calculateprbgtopself(std::int32_t first, std::int32_t last);
// P(observed (o1, o2) | offspring of parent (a, b) selfed) at locus l; also stored in p.
double prntselfedoffprob(double& p, std::int32_t a, std::int32_t b, std::int32_t o1, std::int32_t o2, std::int32_t l);

}  // namespace vorpel
