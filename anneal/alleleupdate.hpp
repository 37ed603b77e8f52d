// Allele-frequency update during the search: the frequencies are
// re-estimated from the best configuration (expected allele counts of its
// parents, locus by locus, each process its share of the loci), blended into
// the working ones and shared between the processes; the likelihood caches are
// refreshed, the current, best and archived configurations rescored, and the
// update is rolled back when the best configuration becomes markedly less
// likely. Between annealing phases the new frequencies go to the frequency
// file instead and only the caches are refreshed.
//
// Processes: update and exchangeallelefre are collective (every process calls
// them at the same point); the other routines are local.
#pragma once

#include <cstdint>
#include <vector>

#include "control/farray.hpp"

namespace vorpel {

// candterm (out): the candidate term of the current configuration under the
// new frequencies; prior, bestprior: the log priors of the current and the best
// configuration; attempt (in/out): this attempt's number from 1, set to 0 when
// the update is rolled back while attempts remain; attempts: the attempts the
// caller allows; phase: the current annealing phase (phase + 1 is written to
// the frequency file); pairs: non-zero to recompute the pair matrices.
// Collective: every process calls it together.
void update(double& candterm, double prior, double bestprior, std::int32_t& attempt, std::int32_t attempts,
            std::int32_t phase, std::int32_t pairs);

// obsallelefre(l)(a) := 0.8 estimate(a) + 0.15 saved(a) + 0.05 obsallelefre0(a, l)
// for the obsnumallele(l) alleles of locus l: the estimate pulled towards the
// frequencies before the update and the initial ones. Local.
void blendallelefre(std::int32_t l, FView<const double> estimate, FView<const double> saved);

// Gives every process the frequencies of every locus with two or more
// alleles: own(l) != 0 marks the loci this process estimated (each such locus
// is estimated by exactly one process); the others contribute zeros, so the
// ordered sum is exact. Loci with fewer alleles keep their frequencies.
// Collective.
void exchangeallelefre(FView<const std::uint8_t> own);

// Writes the frequency file midfilename(3): per locus one record of its
// obsnumallele(l) frequencies in fields ES26.17 (maxobsnumallele of them to a
// record), then the next phase (phase + 1) in I9. Process 0 calls it.
void writeallelefrefile(std::int32_t phase);

// The loci this process re-estimates: its l2thread range of the two-allele
// loci, then its block of ceiling(locus3(0) / numthreads) multi-allele loci.
// Local.
std::vector<std::int32_t> updateloci();

}  // namespace vorpel
