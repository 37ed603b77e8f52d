/*
 * Feeds argument lists to getcommands and checks the settings, screen messages and exceptions that
 * result. The helper run resets the global variables record, stores the arguments in commandargs
 * and hands back what was printed, so a test can look at the returned text, at the fields of
 * variables, or at both. A help request leaves getcommands through a NormalEnd exception, so run
 * then returns no text and the help test captures the screen itself.
 */
#include "control/commands.hpp"

#include <gtest/gtest.h>

#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

std::string run(std::vector<std::string> args) {
  // The reset comes first because options only overwrite the fields they name; without it a
  // setting from an earlier call would pass for a result of this one.
  variables = Variables{};
  commandargs = std::move(args);
  return testing::capturestdout(getcommands);
}

TEST(Commands, Defaults) {
  run({});
  const auto& v = variables;
  EXPECT_EQ(v.inputfilename, "vorpel2.dat");
  EXPECT_EQ(v.displayq, 1);
  EXPECT_EQ(v.showq, 1);
  EXPECT_EQ(v.lineform, "(A,$)");
  EXPECT_EQ(v.restart, 1);
  EXPECT_EQ(v.iarchive, 1);
  EXPECT_EQ(v.compfsprob, 1);
  EXPECT_EQ(v.newseed, 0);
}

// Table of argument lists, the field to look at and its value after the scan. A flag such as RCS
// is set by the exact text 1, so 01 and yes both give 0, while SIM takes 5 as 1. When RND is given
// twice the first value, 5, stays.
TEST(Commands, OptionRules) {
  struct Case {
    std::vector<std::string> args;
    // A function rather than a value, because the field has to be read after run has filled the
    // global record.
    std::function<int()> field;
    int expected;
  } cases[] = {
      {{"RCS:1"}, [] { return variables.runcutshortq; }, 1},
      {{"RCS:01"}, [] { return variables.runcutshortq; }, 0},
      {{"RCS:yes"}, [] { return variables.runcutshortq; }, 0},
      {{"SIM:5"}, [] { return variables.simuq; }, 1},
      {{"SIM:0"}, [] { return variables.simuq; }, 0},
      {{"FSP:2"}, [] { return variables.compfsprob; }, 0},
      {{"DYD:0"}, [] { return variables.compdyadprob; }, 0},
      {{"RND:5", "RND:7"}, [] { return variables.newseed; }, 5},
      {{"RND:abc"}, [] { return variables.newseed; }, 0},
      {{"rnd:5"}, [] { return variables.newseed; }, 0},
      {{"CKM:2", "", "RND:9"}, [] { return variables.newseed; }, 0},  // an empty argument ends the scan
      {{"CKM:2", "", "RND:9"}, [] { return variables.checkmode; }, 2},
      {{"  RST:0"}, [] { return variables.restart; }, 0},
      {{"TID:0"}, [] { return variables.displayq * 10 + variables.showq; }, 10},
      {{"TID:3"}, [] { return variables.displayq * 10 + variables.screenq; }, 0},
      {{"GUI:1"}, [] { return variables.showq; }, 0},
      {{"VER:0", "ARC:0", "ERR:0", "AFE:0", "SYS:1", "CHK:4"},
       [] {
         // Packs six settings into one number, a decimal place apiece, so one comparison covers
         // them: SYS:1 adds 10000, CHK:4 adds 400000 and the four zeros add nothing, which gives
         // 410000.
         const auto& v = variables;
         return v.showversion + 10 * v.iarchive + 100 * v.errestimate + 1000 * v.allelefreest + 10000 * v.systemrun +
                100000 * v.chkconfig;
       },
       410000},
  };
  for (const auto& c : cases) {
    variables = Variables{};
    run(c.args);
    EXPECT_EQ(c.field(), c.expected) << ::testing::PrintToString(c.args);
  }
}

// A name of 300 characters must come through uncut, and the blank after the colon in the second
// option is dropped.
TEST(Commands, FileNamesAreKeptWhole) {
  const std::string longname(300, 'f');
  run({"IFN:" + longname, "OFN: out"});
  EXPECT_EQ(variables.inputfilename, longname);
  EXPECT_EQ(variables.outputfilename, "out");
}

// A rejected option is reported with its original text and the scan goes on. Option names are case
// sensitive, so rnd:5 is unknown, and near misses of -help are treated as unknown options too. A
// lone question mark prints nothing.
TEST(Commands, Warnings) {
  struct Case {
    std::vector<std::string> args;
    std::string screen;
  } cases[] = {
      {{"rnd:5"}, "Run option rnd:5 unrecognized: ignored!\n"},
      {{"RND:5", "RND:7"}, "Repeated parameter values from keyboard! Original input: RND:7. The command is ignored!\n"},
      {{"RND:abc"}, "Error in reading parameters from keyboard! Original input: RND:abc. The command is ignored!\n"},
      {{"--help"}, "Run option --help unrecognized: ignored!\n"},
      {{"-help2"}, "Run option -help2 unrecognized: ignored!\n"},
      {{"?"}, ""},
  };
  for (const auto& c : cases) {
    variables = Variables{};
    EXPECT_EQ(run(c.args), c.screen);
  }
}

// Arguments take effect from left to right and a warning is printed as its option is met, not
// gathered for the end. That is why the first bad option shows and the second does not.
TEST(Commands, WarningsFollowTheDisplayFlagInForce) {
  // TID:3 switches this process's screen off before the bad option is read.
  EXPECT_EQ(run({"rnd:1", "TID:3", "rnd:2"}), "Run option rnd:1 unrecognized: ignored!\n");
}

// Unlike the other options, -help is matched without regard to case. It ends the scan by throwing
// NormalEnd.
TEST(Commands, HelpShowsBannerAndUsageThenEnds) {
  for (const char* arg : {"-help", "-HeLp"}) {
    variables = Variables{};
    variables.igui = 0;
    std::string out;
    EXPECT_THROW(out = run({"RND:3", arg, "RND:4"}), NormalEnd);
  }
  variables = Variables{};
  commandargs = {"GUI:1", "-help"};
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(getcommands(), NormalEnd);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string rule(89, '-');
  // The banner opens with an empty line and a rule of 89 dashes: 1 + 89 + 1 = 91 characters are
  // compared.
  EXPECT_EQ(out.substr(0, 1 + rule.size() + 1), "\n" + rule + "\n");
  EXPECT_NE(out.find("VORPEL, Version "), std::string::npos);
  const std::string usage =
      "VORPEL Command Line Arguments:\n"
      "  IFN:[input file name]\n"
      "  OFN:[output file name]\n"
      "  RND:[RaNDom number seed]\n"
      "  RCS:[1/0 for Run-Cut-Short = Y/N]\n"
      "  RST:[1/0 for ReSTart = Y/N]\n"
      "  CKM:[0/1/2 for check mode no_check/check1/check2]\n"
      "  GUI:[0/1 VORPEL started from GUI = N/Y]\n"
      "  ARC:[1/0 Archive good config = Y/N]\n"
      "  ERR:[1/0 Estimate marker error rate = Y/N]\n"
      "  AFE:[1/0 Infer genotypes and allele frequency = Y/N]\n"
      "  VER:[1/0 Show VORPEL version = Y/N]\n"
      "  SYS:[0/1 Vorpel called from system = N/Y]\n"
      "  FSP:[1/0 Compute FS family prb = Y/N]\n"
      "  DYD:[1/0 Compute Dyad prb = Y/N]\n"
      "\n"
      "Example command line:  Vorpel2p.exe IFN:myInputFile RCS:0 OFN:myOutputFile\n"
      "\n"
      "Details of the software in user manual, VorpelUserGuide.pdf\n";
  // Must hold before the tail is cut out: the sizes are unsigned, so a shorter output would wrap
  // the difference to a huge start position and substr would throw.
  ASSERT_GE(out.size(), usage.size());
  EXPECT_EQ(out.substr(out.size() - usage.size()), usage);
}

}  // namespace
}  // namespace vorpel
