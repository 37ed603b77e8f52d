// Result inference and reports.
//
// Processes: as said at each routine.
#pragma once

namespace vorpel {

// Computes and writes every result file. All processes.
void output();
// Joins the per-process parts of output kinds first..last. All processes.
void mergefile(int first, int last);
// Effective population size from the archived configurations. Process 0 only.
void sibne();

}  // namespace vorpel
