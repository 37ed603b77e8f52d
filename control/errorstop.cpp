#include "control/errorstop.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace {

// Writes the lines of an error message to the file path, as far as it can.
void writemessage(const std::string& path, const std::vector<std::string>& lines) {
  fio::RecordWriter file(path);
  if (!file.isopen()) return;
  for (const auto& line : lines) file.line(line);
  file.close();
}

}  // namespace

void initializethreads(int* argc, char*** argv) {
  auto& v = variables;
  v.threadid = 0;
  v.numthreads = 1;
  v.errmsg.fill("");
  v.fname.clear();
  if (!par::init(argc, argv)) {
    v.errmsg(1) = "Error starting MPI program. Terminating.";
    stoponerror(1, "InitializeThreads");
  }
  v.threadid = par::rank();
  v.numthreads = par::size();
}

std::string projecterrorfile(std::string_view project) {
  return trim(project) + ".ErrorMessage";
}

void stoponerror(int code, std::string_view routine) {
  auto& v = variables;
  if (v.threadid == 0) {
    std::vector<std::string> lines;
    if (code != 0) {
      for (int i = 1; i <= 5; ++i)
        if (!isblank(v.errmsg(i))) lines.push_back(trim(v.errmsg(i).substr(0, 999)));
    } else {
      lines.emplace_back("Program stopped due to insufficient memory!");
    }
    lines.push_back(
        trim(("Program stopped in subroutine " + trim(routine) + ", dataset = " + v.fname + ".").substr(0, 999)));
    if (v.displayq == 1) {
      screenline("");
      for (const auto& line : lines) screenline(line);
    }
    writemessage("Vorpel2.ErrorMessage", lines);
    // A run started with option TID (on process 0 the only way screenq becomes
    // 0) is one of the batch launcher's runs: they share the folder, and with it
    // "Vorpel2.ErrorMessage", so the message also goes beside the project file,
    // where the launcher looks for it.
    if (v.screenq == 0) writemessage(projecterrorfile(v.inputfilename), lines);
    sleeping(2);
  }
  throw FatalStop{code};
}

void stopquietly(std::string_view text) {
  screenline("");
  screenline(text);
  throw FatalStop{1};
}

void stopondataerror(std::string_view text) {
  auto& v = variables;
  v.errmsg(1) = (trimboth(text) + "\n").substr(0, 999);
  v.errmsg(2) = "Errors in DATA. Insufficient data or incorrect format.";
  v.errmsg(3) = "Please check DATA and format and then re-run the program";
  stoponerror(1, "StopOnDataError");
}

void stackerror(std::string_view name) {
  variables.errmsg(1) = ("Program stops due to NSTACK too small in subroutine " + std::string(name)).substr(0, 999);
  stoponerror(1, "StackError");
}

void stoponwriteerror(std::string_view name, std::string_view routine) {
  auto& v = variables;
  v.errmsg(1) = ("Error in writing file " + std::string(name)).substr(0, 999);
  // A file of this process alone (a per-process part): process 0 may never
  // meet the fault, so this process says on the screen what stopped it.
  if (v.threadid != 0 && v.displayq == 1) {
    screenline("");
    screenline(trim(v.errmsg(1)));
  }
  stoponerror(1, routine);
}

int finishinternalerror(std::string_view what) {
  const auto& v = variables;
  const std::vector<std::string> lines{trim(("Internal error: " + std::string(what)).substr(0, 999)),
                                       trim(("Program stopped, dataset = " + v.fname + ".").substr(0, 999))};
  screenline("");
  for (const auto& line : lines) screenline(line);
  writemessage("Vorpel2.ErrorMessage", lines);
  if (v.screenq == 0 && !trim(v.inputfilename).empty()) writemessage(projecterrorfile(v.inputfilename), lines);
  return finishfatalstop(FatalStop{1});
}

int finishfatalstop(const FatalStop& stop) {
  const int status = stop.code == 0 ? 1 : stop.code;
  if (par::size() > 1) {
    // Process 0 has written the error file and paused; the others give it
    // longer than that pause before the job is torn down.
    if (variables.threadid != 0) std::this_thread::sleep_for(std::chrono::seconds(3));
    par::abort(status);
  }
  return status;
}

}  // namespace vorpel
