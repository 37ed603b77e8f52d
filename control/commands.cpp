/*
 * Turns the program's arguments into the run options held in the shared variables record. Defaults
 * are stored first and accepted KEY:value arguments then overwrite them, so an absent or rejected
 * key keeps its default. Integer options pass through one dispatcher, while file names and RCS are
 * stored directly. After the scan the screen flags are reconciled and the line form for progress
 * output is chosen. The process rank must already be set, because the default display flag depends
 * on it.
 */
#include "control/commands.hpp"

#include <array>
#include <string_view>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace {

// Matching is case-sensitive, so "ifn:" is not a key. A key added here also needs a branch in
// storeinteger or getcommands, or its value is read and dropped.
constexpr std::array<const char*, 17> kKeys{"IFN", "TID", "RCS", "OFN", "CHK", "RND", "RST", "CKM", "GUI",
                                            "ARC", "ERR", "AFE", "VER", "SYS", "SIM", "FSP", "DYD"};

constexpr std::array<const char*, 18> kUsage{
    "VORPEL Command Line Arguments:",
    "  IFN:[input file name]",
    "  OFN:[output file name]",
    "  RND:[RaNDom number seed]",
    "  RCS:[1/0 for Run-Cut-Short = Y/N]",
    "  RST:[1/0 for ReSTart = Y/N]",
    "  CKM:[0/1/2 for check mode no_check/check1/check2]",
    "  GUI:[0/1 VORPEL started from GUI = N/Y]",
    "  ARC:[1/0 Archive good config = Y/N]",
    "  ERR:[1/0 Estimate marker error rate = Y/N]",
    "  AFE:[1/0 Infer genotypes and allele frequency = Y/N]",
    "  VER:[1/0 Show VORPEL version = Y/N]",
    "  SYS:[0/1 Vorpel called from system = N/Y]",
    "  FSP:[1/0 Compute FS family prb = Y/N]",
    "  DYD:[1/0 Compute Dyad prb = Y/N]",
    "",
    "Example command line:  Vorpel2p.exe IFN:myInputFile RCS:0 OFN:myOutputFile",
    "",
};

void setdefaults() {
  auto& v = variables;
  v.inputfilename = "vorpel2.dat";
  v.outputfilename.clear();
  v.displayq = v.threadid == 0 ? 1 : 0;
  v.screenq = 1;
  v.runcutshortq = 0;
  v.chkconfig = 0;
  v.newseed = 0;
  v.restart = 1;
  v.checkmode = 0;
  v.igui = 0;
  v.iarchive = 1;
  v.errestimate = 1;
  v.allelefreest = 1;
  v.showversion = 1;
  v.systemrun = 0;
  v.simuq = 0;
  v.compfsprob = 1;
  v.compdyadprob = 1;
}

// Stores the integer value of key k (every key but IFN, OFN and RCS).
void storeinteger(std::string_view key, std::int32_t value) {
  auto& v = variables;
  // TID replaces the rank-based choice of who displays: TID:0 shows messages and any other number
  // silences them. Both clear screenq, which later forces showq to 0.
  if (key == "TID") {
    v.displayq = value == 0 ? 1 : 0;
    v.screenq = 0;
  } else if (key == "CHK") {
    v.chkconfig = value;
  } else if (key == "RND") {
    v.newseed = value;
  } else if (key == "RST") {
    v.restart = value;
  } else if (key == "CKM") {
    v.checkmode = value;
  } else if (key == "GUI") {
    v.igui = value;
  } else if (key == "ARC") {
    v.iarchive = value;
  } else if (key == "ERR") {
    v.errestimate = value;
  } else if (key == "AFE") {
    v.allelefreest = value;
  } else if (key == "VER") {
    v.showversion = value;
  } else if (key == "SYS") {
    v.systemrun = value;
  } else if (key == "SIM") {
    v.simuq = value > 0 ? 1 : 0;
  } else if (key == "FSP") {
    // Exactly 1 switches this on, so FSP:2 stores 0, whereas SIM accepts any positive number.
    v.compfsprob = value == 1 ? 1 : 0;
  } else if (key == "DYD") {
    v.compdyadprob = value == 1 ? 1 : 0;
  }
}

// The display flag is read at each call, so a TID argument affects only the warnings after it.
void warn(const std::string& line) {
  if (variables.displayq == 1) screenline(line);
}

}  // namespace

void getcommands() {
  auto& v = variables;
  setdefaults();
  std::array<int, kKeys.size()> used{};
  int warnings = 0;

  for (std::size_t k = 0; k < commandargs.size() && k < 999; ++k) {
    // Arguments are kept whole, so long file names are never cut.
    std::string arg = commandargs[k];
    // A blank argument ends the scan; whatever follows it is not read.
    if (isblank(arg)) break;
    arg = trim(adjustl(arg));

    std::size_t keyno = kKeys.size();  // the key's place in kKeys; kKeys.size() for none
    if (arg.size() >= 4 && arg[3] == ':') {
      for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (arg.compare(0, 3, kKeys[i]) == 0) keyno = i;
    }
    if (keyno < kKeys.size()) {
      const std::string key = kKeys[keyno];
      // Counted before the value is read, so the first occurrence claims the key even if its value
      // proves unreadable. With RND:5 RND:7 the seed stays 5.
      if (++used[keyno] > 1) {
        ++warnings;
        warn("Repeated parameter values from keyboard! Original input: " + arg + ". The command is ignored!");
        continue;
      }
      const std::string value = trim(adjustl(arg.substr(4)));
      if (key == "IFN") {
        v.inputfilename = value;
      } else if (key == "OFN") {
        v.outputfilename = value;
      } else if (key == "RCS") {
        // Compared as text, so RCS:01 gives 0 and no RCS value counts as unreadable.
        v.runcutshortq = value == "1" ? 1 : 0;
      } else {
        std::int32_t n = 0;
        if (fio::read_i(value, 12, n)) {
          storeinteger(key, n);
        } else {
          ++warnings;
          warn("Error in reading parameters from keyboard! Original input: " + key + ":" + value +
               ". The command is ignored!");
        }
      }
    } else if (upper(arg) == "-HELP") {
      displayversion();
      for (const char* line : kUsage) screenline(line);
      screenline("Details of the software in user manual, VorpelUserGuide.pdf");
      throw NormalEnd{};
    } else {
      ++warnings;
      // A lone "?" prints nothing but has already been counted, so it still causes the pause
      // below.
      if (arg != "?") warn("Run option " + arg + " unrecognized: ignored!");
    }
  }

  if (warnings != 0) sleeping(1);
  // After TID:0 messages still appear, since displayq is 1, yet showq becomes 0 because screenq
  // was cleared.
  if (v.screenq == 1 && v.displayq == 1) {
    v.showq = v.igui != 1 ? 1 : 0;
  } else {
    v.screenq = 0;
    v.showq = 0;
  }
  v.lineform = v.igui == 1 ? "(A)  " : "(A,$)";
}

void displayversion() {
  const std::string rule(89, '-');
  screenline("");
  screenline(rule);
  screenline(std::string("VORPEL, Version ") + kVersion + ", Build " + kBuildDate);
  screenline("Pedigree reconstruction from multilocus genotypes: full-sib and half-sib families,");
  screenline("parentage among candidates and the genotypes of unsampled parents, with probabilities.");
  screenline(rule);
  screenline("");
  if (variables.igui != 1) sleeping(1);
}

}  // namespace vorpel
