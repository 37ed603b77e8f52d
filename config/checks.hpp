// Counts and checks of a whole configuration: the check mode of the search
// and the sibship counts shown in its progress records.
#pragma once

#include <array>
#include <cstdint>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

// The check mode: recounts from the current configuration what the search
// keeps as running totals (assignments and their counts, parent numbering,
// monogamy, selfing, haploid families, sibship sizes, known sibships, family
// counts, prior and, with checkmode 2, the log likelihood) and compares each
// with the kept value. The first mismatch writes its message on standard
// output and "STOP #code" on the error stream, and stops the process
// (FatalStop, a non-zero exit). iterate: the iteration count; crnumassign(1..4),
// maxsib(1..2), famcount, lp (lp[0] the current prior), parentlogl: the
// search's kept values; accepted = 1 after an accepted proposal (the later
// checks run only then). Collective with checkmode 2 in the full-likelihood
// methods (the rescoring, between barriers); every process makes the same checks.
void checkresult(std::int64_t iterate, const FArray<std::int32_t, 1>& crnumassign,
                 const FArray<std::int16_t, 1>& maxsib, const std::array<std::int32_t, 2>& famcount,
                 const std::array<double, 2>& lp, double parentlogl, std::int32_t accepted);

// Full-sib families (nfs), half-sib pairs (pairs[0]) and full-sib pairs
// (pairs[1]) of configuration c (father, mother, cluster). counts(1..3): its
// numbers of fathers, mothers and clusters;
// which = 1 for the current configuration (its cluster tables are read),
// 2 for any other. Full sibs are offspring of one father and one mother of
// the same ploidy; a haploid offspring has no paternal half sibs. Local.
void findnumfsibship(const ConfigView& c, std::int32_t& nfs, std::array<std::int32_t, 2>& pairs,
                     const FArray<std::int32_t, 1>& counts, std::int32_t which);

}  // namespace vorpel
