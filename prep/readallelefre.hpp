// Allele frequencies of an earlier start: from the checkpoint (frequencies
// updated within the search) or from the between-phase frequency file
// (updated between annealing phases).
//
// Processes: every process calls these routines and reads the files itself;
// nothing is exchanged, and every process reaches the same frequencies.
#pragma once

namespace vorpel {

// Allele frequencies of an earlier start, read by the table set-up: from the
// checkpoint when updateallelefre is 1; from the between-phase file when it is
// 2, and then the multi-allelic loci are flattened toward equal frequencies
// unless a later phase than the first is resumed.
void readstartallelefre();
// Takes the frequencies from the checkpoint when it was written for this
// sample and every locus is plausible; otherwise changes nothing.
void readallelefre();
// Takes the frequencies and the phase to resume from the between-phase file.
// status 0: read completely with a positive phase; otherwise the open status
// (file missing) or 1. The frequencies are replaced as soon as every locus was
// accepted, even when the phase then fails.
void readmidresult4(int& status, int& phase);
// Every frequency p of a locus with n > 2 observed alleles becomes 0.5 p + 0.5 / n.
void flattenallelefre();

}  // namespace vorpel
