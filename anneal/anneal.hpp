// Annealing search, archive and checkpoints.
//
// Processes: all processes together, in lockstep.
#pragma once

namespace vorpel {

// One simulated-annealing chain, in lockstep on every process.
void anneal(int& flag, int phase);
// Keeps a copy of run k's archive. Process 0 only.
void savearchive(int k);
// Selects the best of several runs and restores its archive. All processes.
void selectrun(int flag);

}  // namespace vorpel
