// Selfing-aware and family-corrected allele frequencies, and their cache file
// fname.InbAlleleFr: the second half of dataprocess.
//
// Processes: inballelefre is collective (all processes together); the others
// as said at each routine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// Replaces the starting allele frequencies by the selfing-aware or the
// family-corrected ones, from the cache when it belongs to the current data.
// Called at the end of dataprocess. All processes.
void inballelefre();

// The joint estimate of every individual's inbreeding value and the allele
// frequencies under selfing; f receives the final inbreeding values (1..N,
// offspring then candidates). Returns the number of iterations. Every process
// computes it whole, so its values do not depend on the number of processes.
// Local.
std::int32_t selfingiteration(FArray<double, 1>& f);
// Discounts the alleles of one dominating family at loci with more than two
// alleles. Every process alone.
void singlefamilycorrection();
// Reads the cache into obsallelefre; true when every record was there with
// exactly the current lengths and nothing followed. Every process alone.
bool readinballelefre();
// Writes the cache (process 0 with its screen output on).
void writeinballelefre();

}  // namespace vorpel
