// A small project file for the start-up stages end to end: eight offspring at
// a two-allele locus whose first-seen allele is the rarer, a three-allele
// locus and a dominant locus; candidate mother "O8" is offspring O8 and
// candidate mother "F1" is candidate father F1; O1 has known father F1, whom
// O2 excludes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

std::string dumpproject();

// Writes the project into the current folder and runs the start-up stages on
// it (reading, initialisation, data checks) from fresh records, keeping this
// process's rank; a stop fails the test with the error file's text.
inline void startupfromdumpproject() {
  writefile("project.dat", dumpproject());
  const auto rank = variables.threadid, size = variables.numthreads;
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  variables.threadid = rank;
  variables.numthreads = size;
  variables.inputfilename = "project.dat";
  try {
    readdata();
    initialize();
    dataprocess();
  } catch (const FatalStop&) {
    FAIL() << readfile("Vorpel2.ErrorMessage");
  }
}

inline Data dumpdata() {
  Data d;
  d.settings = {{1, "Dump test"}, {2, "dump"}, {5, "0"}, {6, "0"}, {11, "0"}, {12, "0"}, {15, "1"}};
  d.markerid = {"L1", "L2", "L3"};
  d.dominant = {0, 0, 1};
  const Person o8{"O8", {{150, 152}, {12, 11}, {1, 1}}}, f1{"F1", {{150, 152}, {11, 13}, {1, 1}}};
  d.offspring = {{"O1", {{150, 152}, {11, 12}, {1, 1}}}, {"O2", {{150, 150}, {12, 12}, {2, 2}}},
                 {"O3", {{152, 152}, {13, 11}, {1, 1}}}, {"O4", {{152, 152}, {11, 11}, {2, 2}}},
                 {"O5", {{152, 150}, {12, 13}, {1, 1}}}, {"O6", {{152, 152}, {11, 12}, {1, 1}}},
                 {"O7", {{152, 152}, {13, 13}, {2, 2}}}, o8};
  d.fathers = {f1, {"F2", {{152, 152}, {12, 12}, {2, 2}}}};
  d.mothers = {{"M1", {{152, 150}, {13, 13}, {2, 2}}}, o8, f1};
  d.knownparent[0] = {{"O1", {"F1"}}};
  d.excludedparent[0] = {{"O2", {"F1"}}};
  return d;
}

inline std::string dumpproject() {
  return projecttext(dumpdata());
}

}  // namespace vorpel::testing
