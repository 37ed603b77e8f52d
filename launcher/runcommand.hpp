// Starting one run of the inference program through the system shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorpel {

// word quoted for the POSIX shell: in single quotes, an embedded single quote
// written as '\'' (close, escaped quote, reopen), so the shell reads back
// exactly word whatever characters it holds.
std::string shellquote(std::string_view word);

// The program name as the command runs it: "./" in front when PATH (path,
// null when unset) begins with "/" and the name holds no "/", so that the
// program is taken from the working directory and not searched for on PATH;
// otherwise the name unchanged.
std::string runname(std::string_view execfile, const char* path);

// The shell command of one run: program, IFN:project and TID:threadic, the
// program and the IFN word quoted for the shell.
std::string runcommand(std::string_view program, std::string_view project, std::string_view threadic);

// True for an environment entry (NAME=value) that belongs to the MPI job of
// the launcher: Open MPI's and PMIx's variables and the process-manager
// variables of other MPI launchers.
bool ismpivariable(std::string_view entry);

// The environment for a run: env (a null-terminated list of NAME=value
// entries) without the MPI job's entries, so that an MPI build of the program
// starts as a one-process job of its own instead of joining the launcher's.
std::vector<std::string> childenvironment(char* const* env);

// Exit status of a finished run: the program's exit code, 128 + the signal
// number when a signal ended the shell, 127 when the shell could not start.
struct RunStatus {
  int code = 0;
  bool signalled = false;
  int signal = 0;
};

// Runs command with /bin/sh -c in the given environment and waits for it.
RunStatus runshell(const std::string& command, const std::vector<std::string>& env);

}  // namespace vorpel
