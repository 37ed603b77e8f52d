// Process start-up and the single fatal-error exit.
#pragma once

#include <string_view>

namespace vorpel {

// Thrown by stoponerror once the message has been written; main catches it,
// lets process 0 finish, aborts the other processes and exits non-zero.
struct FatalStop {
  int code = 1;
};

// Thrown where the program ends normally before its last stage ("-help", a
// phase read back past the last one); main finalises MPI and exits with 0.
struct NormalEnd {};

// Starts the process group: rank, size, an empty message queue. All processes.
void initializethreads(int* argc = nullptr, char*** argv = nullptr);
// Writes the queued lines (process 0) and stops the run. Never returns.
[[noreturn]] void stoponerror(int code, std::string_view routine);
// Stops on a data error of the project file. Never returns.
[[noreturn]] void stopondataerror(std::string_view text);
// Stops when a sort's work stack overflowed. Never returns.
[[noreturn]] void stackerror(std::string_view name);

// The end of a fatal stop in main: processes other than 0 wait long enough for
// process 0 to complete the error file, then the job is aborted. Returns the
// process's exit status (never 0).
int finishfatalstop(const FatalStop& stop);

}  // namespace vorpel
