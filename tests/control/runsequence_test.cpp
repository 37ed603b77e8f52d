/*
 * Runs the program's main sequence with its stages replaced by recording callbacks, and checks
 * which stages are called, in what order and with which arguments. Each test first calls setrun to
 * reset the global variables, then sets further fields and the Recorder's script, and passes
 * stages() to runsequence. The scripted anneal writes its log likelihood to the global, where the
 * sequence finds it when deciding whether to go on.
 */
#include "control/runsequence.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// Test doubles that record every stage call; anneal returns scripted values.
struct Recorder {
  // Names in call order, with arguments where the stage has them, as in "anneal(1,5)".
  std::vector<std::string> calls;
  std::vector<double> anneallogl;  // btloglikelihood after each anneal call
  int readphase = 0;               // phase read back by readmidresult4; 0 = failed
  int annealflag = -2;             // flag anneal sets on its first call (-2 = none)
  // Answer of pairwisedone; true makes the sequence leave out pairrelation.
  bool pairfile = false;
  std::size_t annealcalls = 0;

  // The callbacks hold a pointer to this Recorder, so it must stay alive and in place until
  // runsequence returns.
  Stages stages() {
    Stages s;
    // The inner lambda copies name, because the parameter is gone by the time the stage is called.
    auto rec = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
    s.getcommands = rec("getcommands");
    s.displayversion = rec("displayversion");
    s.readdata = rec("readdata");
    s.initialize = rec("initialize");
    s.dataprocess = rec("dataprocess");
    s.checkdata = rec("checkdata");
    s.initialfsprob = [this](int a, int b, int c) {
      calls.push_back("initialfsprob(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
    };
    s.pairrelation = rec("pairrelation");
    s.setcluster = rec("setcluster");
    s.readmidresult4 = [this](int& failed, int& phase) {
      calls.push_back("readmidresult4");
      failed = readphase == 0 ? 1 : 0;
      // After a failed read the caller's phase is left as it was.
      if (readphase != 0) phase = readphase;
    };
    s.setgtype2 = rec("setgtype2");
    s.anneal = [this](int& flag, int phase) {
      calls.push_back("anneal(" + std::to_string(flag) + "," + std::to_string(phase) + ")");
      // The flag is a reference, so this changes the sequence's own variable. The call has already
      // been recorded with the incoming value.
      if (annealcalls == 0 && annealflag != -2) flag = annealflag;
      // Once the script runs out, the values are -100, -200, -300 and so on, far enough apart not
      // to look like convergence.
      variables.btloglikelihood =
          annealcalls < anneallogl.size() ? anneallogl[annealcalls] : -100.0 * (annealcalls + 1);
      ++annealcalls;
    };
    s.savearchive = [this](int k) { calls.push_back("savearchive(" + std::to_string(k) + ")"); };
    s.selectrun = [this](int flag) { calls.push_back("selectrun(" + std::to_string(flag) + ")"); };
    s.output = rec("output");
    s.mergefile = [this](int a, int b) {
      calls.push_back("mergefile(" + std::to_string(a) + "," + std::to_string(b) + ")");
    };
    s.sibne = rec("sibne");
    s.barrier = rec("barrier");
    s.pairwisedone = [this] { return pairfile; };
    return s;
  }
};

// Replaces the whole global, so fields such as numthreads, threadid and fname have to be set after
// this call.
void setrun(int numrun, int update, int smplsize = 10, int twoallele = 0) {
  variables = Variables{};
  variables.numrun = numrun;
  variables.updateallelefre = update;
  variables.smplsize = smplsize;
  variables.numloci = 4;
  variables.displayq = 0;
  variables.showversion = 0;
  variables.locus2.allocate(Bounds(0, 0));
  variables.locus2(0) = twoallele;
}

// Keeps the calls that begin with prefix, in their order; rfind with position 0 can match just at
// the start.
std::vector<std::string> only(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> r;
  for (const auto& c : calls)
    if (c.rfind(prefix, 0) == 0) r.push_back(c);
  return r;
}

using V = std::vector<std::string>;

// With no updating, a single run goes straight to phase 5. The exact list also shows what is left
// out: no version display, barrier, archive copy or merge.
TEST(RunSequence, StagesInOrderForOneProcess) {
  setrun(1, 0);
  Recorder r;
  runsequence(r.stages());
  EXPECT_EQ(r.calls, (V{"getcommands", "readdata", "initialize", "dataprocess", "checkdata", "initialfsprob(1,1,4)",
                        "pairrelation", "anneal(1,5)", "selectrun(0)", "output", "sibne"}));
}

// The first anneal call gets flag 1 and the later ones 0. With more than one run, each result is
// archived under its run number.
TEST(RunSequence, ThreeRunsWithoutUpdating) {
  setrun(3, 0);
  Recorder r;
  runsequence(r.stages());
  EXPECT_EQ(only(r.calls, "anneal"), (V{"anneal(1,5)", "anneal(0,5)", "anneal(0,5)"}));
  EXPECT_EQ(only(r.calls, "savearchive"), (V{"savearchive(1)", "savearchive(2)", "savearchive(3)"}));
  EXPECT_EQ(only(r.calls, "selectrun"), V{"selectrun(0)"});
}

TEST(RunSequence, BarriersAndProcessZeroStagesWithSeveralProcesses) {
  setrun(2, 0, 60);
  variables.numthreads = 2;
  Recorder r;
  runsequence(r.stages());
  EXPECT_EQ(r.calls, (V{"getcommands",  "readdata",    "initialize",           "dataprocess",
                        "checkdata",    "barrier",     "initialfsprob(1,1,4)", "pairrelation",
                        "barrier",      "setcluster",  "anneal(1,5)",          "savearchive(1)",
                        "barrier",      "anneal(0,5)", "savearchive(2)",       "barrier",
                        "selectrun(0)", "output",      "mergefile(0,3)",       "sibne"}));
  // Process 1 skips the snapshot check, the archive copies and sibne.
  setrun(2, 0, 60);
  variables.numthreads = 2;
  variables.threadid = 1;
  Recorder r1;
  runsequence(r1.stages());
  EXPECT_TRUE(only(r1.calls, "checkdata").empty());
  EXPECT_TRUE(only(r1.calls, "savearchive").empty());
  EXPECT_TRUE(only(r1.calls, "sibne").empty());
  // Process 1 must reach as many barriers as process 0, even though it skips stages, or one
  // process would wait for the other without end.
  EXPECT_EQ(only(r1.calls, "barrier").size(), 4u);
}

TEST(RunSequence, RelativeChangeStopsAllPhasesAndRuns) {
  setrun(2, 2);
  Recorder r;
  // From -1000 to -800 is a change of 20 percent, so phase 3 follows; from -800 to -799 is 0.125
  // percent, which ends phases 4 and 5 and the second run. The last two values stay unused.
  r.anneallogl = {-1000, -800, -799, -500, -400};  // phase 3 within 1% of phase 2
  runsequence(r.stages());
  EXPECT_EQ(only(r.calls, "anneal"), (V{"anneal(1,1)", "anneal(0,2)", "anneal(0,3)"}));
  EXPECT_TRUE(only(r.calls, "savearchive").empty());
  EXPECT_EQ(only(r.calls, "selectrun"), V{"selectrun(-1)"});
}

// The second run also starts at phase 4, not at 1. The scripted values change by at least half
// each time, so the stop on a small change does not interfere.
TEST(RunSequence, EveryRunRepeatsPhasesFromTheOneReadBack) {
  setrun(2, 2);
  Recorder r;
  r.readphase = 4;
  r.anneallogl = {-1000, -500, -1000, -500};
  runsequence(r.stages());
  EXPECT_EQ(only(r.calls, "anneal"), (V{"anneal(1,4)", "anneal(0,5)", "anneal(0,4)", "anneal(0,5)"}));
}

// Phase 5 is the last, so 6 leaves nothing to do and the sequence ends by throwing NormalEnd
// before any annealing.
TEST(RunSequence, PhaseReadBackPastFiveEndsSilently) {
  setrun(1, 2);
  Recorder r;
  r.readphase = 6;
  EXPECT_THROW(runsequence(r.stages()), NormalEnd);
  EXPECT_TRUE(only(r.calls, "anneal").empty());
}

// A flag of -1 from the first anneal call cancels the other two runs and is handed on to
// selectrun.
TEST(RunSequence, ResumedRunCutShort) {
  setrun(3, 0);
  Recorder r;
  r.annealflag = -1;
  runsequence(r.stages());
  EXPECT_EQ(only(r.calls, "anneal"), V{"anneal(1,5)"});
  EXPECT_EQ(only(r.calls, "selectrun"), V{"selectrun(-1)"});
}

TEST(RunSequence, OptionalStages) {
  // The first four fields are inputs, the last three say whether the stage is expected. The rows
  // sit on both sides of each limit: setcluster starts at a sample size of 50, and with four
  // processes setgtype2 is called for 9 but not for 8.
  struct Case {
    int smplsize, twoallele, threads;
    bool pairfile;
    bool setcluster, setgtype2, pairrelation;
  } cases[] = {
      {49, 0, 1, false, false, false, true}, {50, 0, 1, false, true, false, true},
      {10, 8, 4, false, false, false, true}, {10, 9, 4, false, false, true, true},
      {10, 0, 1, true, false, false, false},
  };
  for (const auto& c : cases) {
    setrun(1, 0, c.smplsize, c.twoallele);
    variables.numthreads = c.threads;
    // A new Recorder for each row, so that calls of earlier rows are not counted.
    Recorder r;
    r.pairfile = c.pairfile;
    runsequence(r.stages());
    EXPECT_EQ(!only(r.calls, "setcluster").empty(), c.setcluster) << c.smplsize;
    EXPECT_EQ(!only(r.calls, "setgtype2").empty(), c.setgtype2) << c.twoallele;
    EXPECT_EQ(!only(r.calls, "pairrelation").empty(), c.pairrelation);
  }
}

TEST(RunSequence, FinalLineOnlyWhereTheDisplayIsOn) {
  for (int display : {0, 1}) {
    setrun(1, 0);
    variables.displayq = display;
    variables.fname = "res";
    Recorder r;
    // The complete standard output is compared, so with the display off even a stray line end
    // would fail.
    const std::string out = testing::capturestdout([&] { runsequence(r.stages()); });
    EXPECT_EQ(out, display ? "\nOutput to file : res\n" : "");
  }
}

}  // namespace
}  // namespace vorpel
