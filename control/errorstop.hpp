// Process start-up and the single fatal-error exit.
//
// Processes: initializethreads is called by every process at start-up; any
// process may stop the run (process 0 writes the error-message file).
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
// The file beside a project file that holds the error message of a run
// started with option TID (the batch launcher's runs): the project file's name
// followed by ".ErrorMessage".
std::string projecterrorfile(std::string_view project);
// Writes the queued lines (process 0: the screen when the display flag is on,
// "Vorpel2.ErrorMessage", and projecterrorfile when option TID was given) and
// stops the run. Never returns.
[[noreturn]] void stoponerror(int code, std::string_view routine);
// Stops on a data error of the project file. Never returns.
[[noreturn]] void stopondataerror(std::string_view text);
// Stops when a sort's work stack overflowed. Never returns.
[[noreturn]] void stackerror(std::string_view name);
// Stops when a file could not be opened, written or closed (a full disk, a
// folder that cannot be written): "Error in writing file " + name, code 1.
// Any process. Never returns.
[[noreturn]] void stoponwriteerror(std::string_view name, std::string_view routine);

// Stops a process without the error-message file: writes an empty line and
// the line text to standard output and throws FatalStop{1}, so that main ends
// the job as after any fatal stop. For the stops whose only report is a line
// on the screen of the process that met them. Any process.
[[noreturn]] void stopquietly(std::string_view text);

// Runs body and returns its result. A failed allocation inside it
// (std::bad_alloc, or std::length_error from a size that no container can
// hold) calls onfail instead, which must not return (a stop). Any process.
template <class Body, class OnFail>
decltype(auto) onoutofmemory(Body&& body, OnFail&& onfail) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  std::forward<OnFail>(onfail)();
  // onfail is a stop; this keeps the compiler content if it is not declared so.
  throw std::bad_alloc();
}

// Runs body; a failed allocation inside it ends in the out-of-memory stop of
// routine, stoponerror(0, routine), which writes "Program stopped due to
// insufficient memory!" and the routine's name. Any process.
template <class Body>
decltype(auto) stoponoutofmemory(std::string_view routine, Body&& body) {
  return onoutofmemory(std::forward<Body>(body), [routine] { stoponerror(0, routine); });
}

// The end of a fatal stop in main: processes other than 0 wait long enough for
// process 0 to complete the error file, then the job is aborted. Returns the
// process's exit status (never 0).
int finishfatalstop(const FatalStop& stop);
// main's last resort for an exception no stage handled (an internal error, not
// a fault of the data): the process that met it shows "Internal error: " and
// the exception's text on the screen and writes them to "Vorpel2.ErrorMessage"
// (and beside the project file for a batch run), then every process ends
// through the process layer. Returns the exit status (1).
int finishinternalerror(std::string_view what);

}  // namespace vorpel
