// Stages of the search that the temperature loop calls and that are built
// elsewhere or later: the move stage (proposal, scoring, acceptance), the
// progress monitor and progress file, the checkpoint files, the check mode,
// the allele-frequency update, the initial inbreeding estimate and the two
// special moves. The loop's order of calls is complete; each body here is the
// stand-in until its routine exists, and then forwards to it.
//
// Processes: as the routine each stands for (the move stage, the update and
// the special moves are called by every process in lockstep; the file
// writers by process 0).
#pragma once

#include <cstdint>
#include <vector>

#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "control/farray.hpp"

namespace vorpel::pendingsearch {

// Scoring, acceptance and application of a valid proposal (forwards to
// scoremove of the proposal stage).
MoveOutcome scoremove(ChainState& st, Attempt& at);

// Reads the checkpoint into the run state and the configuration records;
// true when it is valid (see progress.hpp).
bool readmidresult(ChainState& st);
// Writes the checkpoint files of the run state (process 0); clears
// st.archivechanged when the archive file was written.
void savemidresult(ChainState& st);
// Creates the progress file with its header line (process 0).
void writemidresultheader();
// Appends the final progress record of the chain (process 0).
void writemidresult(const ChainState& st);
// Builds the monitor format and the tick intervals.
void outputformat(ChainState& st);
// Progress ticks, monitor block, deletion test and progress records of one
// iteration (process 0); refreshes st.cpustamp at its report points.
void reportprogress(ChainState& st);

// Check mode: compares the bookkeeping with a recount; stops at a mismatch
// (forwards to the configuration routines' checkresult).
void checkresult(ChainState& st, std::int32_t decision);
// The allele-frequency update (forwards to update of the configuration
// routines): sets tryno to 0 when it rejects the new frequencies.
void update(double& a, double& b, double& c, std::int32_t& tryno, std::int32_t tries, std::int32_t mode,
            std::int32_t x);
// Initial inbreeding estimate of the selfing and inbreeding models
// (initialinbcoe of the result routines).
void initialinbcoe(double& inbreeding);
// The special moves; accepted = 1 when they changed the configuration
// (forward to the configuration routines; the prior follows an accepted one).
void reversal(ChainState& st, std::int32_t& accepted);
void swapdadid(ChainState& st, std::int32_t& accepted);

// The validity check of a proposed move (mating limits, monogamy, known and
// excluded relations); valid = 0 refuses it (forwards to the configuration
// routines' checkconfiguration).
void checkconfiguration(std::int32_t& valid, std::int32_t drivesex, std::int32_t hostkind, std::int32_t wholesibsex);

// The offspring partner lists of the pairwise stage: whether they exist, and
// offspring i's list (null when it has none). Stand-in: the lists of
// partnerlisttable when a test sets it (entry i, when present, is offspring
// i's list), else none.
inline const std::vector<std::vector<std::int32_t>>* partnerlisttable = nullptr;
bool partnerlists();
const std::vector<std::int32_t>* partnerlist(std::int32_t i);

}  // namespace vorpel::pendingsearch
