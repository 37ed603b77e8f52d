// The batch launcher: runs the inference program once per project file of a
// list, the files spread over the launcher's MPI processes.
#pragma once

#include <string>

namespace vorpel {

// Checks the command line (program, list file) and the list, and fills the
// launcher's execfile, numfile and inputfile; returns the message that stops
// the launcher, empty when everything is in order. Every process calls it
// and comes to the same outcome.
std::string readlaunchlist(int argc, char** argv);

// The launcher from start to end: MPI start, checks, this process's share of
// the runs, MPI end. Returns the exit status of the process: 0 when every run
// of this process succeeded, 1 after a command-line or list error or when a
// run of this process failed. Called by every process.
int batchrun(int argc, char** argv);

}  // namespace vorpel
