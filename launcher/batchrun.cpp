// The batch launcher: runs the inference program once per project file of a
// list, the files spread over the launcher's MPI processes.
#include "launcher/batchrun.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/parallel.hpp"
#include "control/text.hpp"
#include "launcher/launchervar.hpp"
#include "launcher/namelist.hpp"
#include "launcher/runcommand.hpp"

namespace vorpel {
namespace {

// Argument i with its leading blanks removed; empty when it was not given.
std::string argument(int argc, char** argv, int i) {
  if (i >= argc || argv[i] == nullptr) return {};
  std::string a = argv[i];
  return a.substr(std::min(a.find_first_not_of(' '), a.size()));
}

// Whether a file of this name exists (a folder does not count).
bool fileexists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

// Writes the lines of a failed run's error-message file, when it left one.
void printerrormessage(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) screenline(line);
}

// Process 0 writes the stop message; every process then ends MPI alike.
int stoplauncher(const std::string& message) {
  if (launchervar.threadid == 0) {
    screenline(message);
    screenline("Program stopping!");
  }
  par::finalize();
  return 1;
}

}  // namespace

std::string readlaunchlist(int argc, char** argv) {
  auto& lv = launchervar;
  const std::string exe = argument(argc, argv, 1);
  if (isblank(exe)) return "No executable file name in command line!";
  const std::string list = argument(argc, argv, 2);
  if (isblank(list)) return "No input file name in command line!";
  lv.execfile = trim(exe);
  if (!fileexists(lv.execfile)) return "The executable, " + lv.execfile + ", does not exist!";
  const std::string listname = trim(list);
  if (!fileexists(listname)) return "The input file, " + listname + ", does not exist!";

  // A list file that cannot be read counts as one without names; a line that
  // cannot be read stops the launcher, as the names after it would be lost.
  NameList read;
  if (!readnamelist(listname, read)) read = NameList{};
  if (read.badline > 0) {
    return "Line " + trimboth(fio::fmt_i(read.badline, 12)) + " of the input file, " + listname + ", cannot be read!";
  }
  const std::vector<std::string>& names = read.names;
  lv.numfile = static_cast<std::int32_t>(names.size());
  if (lv.numfile == 0) return "No vorpel input file names in file " + listname + "!";
  lv.inputfile.deallocate();
  lv.inputfile.allocate(lv.numfile);
  int i = 0;
  for (const std::string& name : names) {
    lv.inputfile(++i) = trimboth(name);
    if (!fileexists(lv.inputfile(i))) return "Vorpel input file, " + lv.inputfile(i) + ", does not exist!";
  }
  return {};
}

int batchrun(int argc, char** argv) {
  auto& lv = launchervar;
  lv.threadid = 0;
  lv.numthreads = 1;
  if (!par::init(&argc, &argv)) {
    screenline(" Error in initialising MPI threads!");
    return 1;
  }
  lv.threadid = par::rank();
  lv.numthreads = par::size();
  lv.threadic = trimboth(fio::fmt_i(lv.threadid, 8));

  if (lv.threadid == 0) screenline("Reading vorpel input file names...");
  const std::string message = readlaunchlist(argc, argv);
  if (!message.empty()) return stoplauncher(message);

  lv.execfile = runname(lv.execfile, std::getenv("PATH"));
  if (lv.threadid == 0) {
    screenline(fio::fmt_i(lv.numfile, 6) + " files to run by " + fio::fmt_i(lv.numthreads, 5) + " threads.");
  }

  // File i runs on process i mod numthreads, each process its files in list order.
  const std::vector<std::string> env = childenvironment(environ);
  bool failed = false;
  for (int i = 1; i <= lv.numfile; ++i) {
    if (i % lv.numthreads != lv.threadid) continue;
    if (lv.threadid == 0) screenline("Thread 0 running data = " + lv.inputfile(i));
    // The run leaves its error message beside its project file; one left by an
    // earlier run must not be taken for this run's.
    const std::string errorfile = projecterrorfile(lv.inputfile(i));
    std::error_code ec;
    std::filesystem::remove(errorfile, ec);
    const RunStatus st = runshell(runcommand(lv.execfile, lv.inputfile(i), lv.threadic), env);
    if (st.code != 0) {
      failed = true;
      screenline("Vorpel run of input file, " + lv.inputfile(i) + ", ended with " +
                 (st.signalled ? "signal " + trimboth(fio::fmt_i(st.signal, 12))
                               : "exit status " + trimboth(fio::fmt_i(st.code, 12))) +
                 "!");
      printerrormessage(errorfile);
    }
  }

  par::barrier();
  // MPI is ended with one process too: an MPI job whose process exits without
  // the shut-down is reported as an abnormal termination.
  par::finalize();
  return failed ? 1 : 0;
}

}  // namespace vorpel
