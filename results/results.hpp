// Result inference and reports.
//
// Processes: as said at each routine.
#pragma once

namespace vorpel {

// Computes and writes every result file. All processes.
void output();
// Effective population size from the archived configurations. Process 0 only.
void sibne();

}  // namespace vorpel
