// Files written in per-process parts: the name of a process's part, and the
// joining of the parts into one file.
//
// Processes: as said at each routine.
#pragma once

#include <string>
#include <string_view>

namespace vorpel {

// Joins the per-process parts of output kinds first..last (0 ".OffGenotype",
// 1 ".DadGenotype", 2 ".MumGenotype", 3 ".AlleleFreq", 4 ".PairwiseFullSibDyad",
// 5 ".PairwiseHalfSibDyad", 6 ".PairwiseCloneDyad", 7 ".PairwisePaternity",
// 8 ".PairwiseMaternity"): after a barrier, process (last - first + 1) mod P
// appends (kinds 0-2) or writes (kinds 3-8) every existing part in rank order
// and deletes it. A main file of kinds 3-8 is made only when some part exists.
// All processes.
void mergefile(int first, int last);
// The file a process writes its part of a merged file to: name followed by
// the process number when there are several processes, else name itself.
// Any process.
std::string partfilename(std::string_view name);

}  // namespace vorpel
