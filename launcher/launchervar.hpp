// The batch launcher's own state, one copy per launcher process. It is
// separate from the inference program's records: the launcher shares no
// memory with the runs it starts.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

struct LauncherVar {
  std::string execfile;              // the program to run, from argument 1
  FArray<std::string, 1> inputfile;  // the project files of the list, 1..numfile
  std::int32_t numfile = 0;          // number of names in the list file
  std::int32_t threadid = 0;         // this process's rank, 0 before MPI starts
  std::int32_t numthreads = 1;       // number of processes, 1 before MPI starts
  std::string threadic;              // threadid as decimal text without blanks
};
inline LauncherVar launchervar;

}  // namespace vorpel
