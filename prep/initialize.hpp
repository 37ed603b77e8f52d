// Run-wide initialisation: constants, thresholds, seeds, log tables, the
// candidate prior terms, file names and the constant full-sib tables.
//
// Processes: every process calls these routines, each on its own copy of the
// records; nothing is exchanged.
#pragma once

#include <cstdint>

namespace vorpel {

// Run-wide initialisation after the project file has been read and before the
// data checks.
void initialize();
// Thresholds of the layered peeling from a likelihood precision.
void setprecision(std::int32_t lp);
// The constant full-sib tables fsprobdomnoerr of the error-free shortcut codes 1, 2 and 3.
void setfsprobdomnoerr();
// logprior, meannumcandidate and sibshipdone of sex s.
void setcandidateprior(std::int32_t s);

}  // namespace vorpel
