// The main program's fixed sequence of stages and its runs loop.
//
// Processes: all processes together.
#pragma once

#include <functional>

namespace vorpel {

// The stages the sequence calls, in a table so that a test can put doubles in
// their place; defaultstages() holds the program's own routines.
struct Stages {
  std::function<void()> getcommands, displayversion, readdata, initialize, dataprocess, checkdata;
  std::function<void(int, int, int)> initialfsprob;
  std::function<void()> pairrelation, setcluster;
  std::function<void(int&, int&)> readmidresult4;
  std::function<void()> setgtype2;
  std::function<void(int&, int)> anneal;
  std::function<void(int)> savearchive;
  std::function<void(int)> selectrun;
  std::function<void()> output;
  std::function<void(int, int)> mergefile;
  std::function<void()> sibne;
  std::function<void()> barrier;
  // Whether the pairwise stage's result file of an earlier start is whole.
  std::function<bool()> pairwisedone;
};

Stages defaultstages();

// Runs every stage after process start-up, in the program's fixed order. Throws
// NormalEnd where the program ends early without results.
void runsequence(const Stages& s);

}  // namespace vorpel
