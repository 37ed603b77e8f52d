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

inline std::string dumpproject() {
  return "Dump test                ! 1\n"
         "dump                     ! 2\n"
         "8                        ! 3\n"
         "3                        ! 4\n"
         "0                        ! 5 seed\n"
         "0                        ! 6\n"
         "2                        ! 7\n"
         "0                        ! 8\n"
         "0                        ! 9\n"
         "0 0                      ! 10\n"
         "0                        ! 11\n"
         "0                        ! 12\n"
         "0                        ! 13\n"
         "0                        ! 14\n"
         "1                        ! 15\n"
         "1                        ! 16\n"
         "0                        ! 17\n"
         "1000                     ! 18\n"
         "0                        ! 19\n"
         "1                        ! 20\n"
         "2                        ! 21\n"
         "L1 L2 L3                 ! 22\n"
         "0 0 1                    ! 23\n"
         "0@                       ! 24\n"
         "0@                       ! 25\n"
         "O1 150 152 11 12 1\n"
         "O2 150 150 12 12 2\n"
         "O3 152 152 13 11 1\n"
         "O4 152 152 11 11 2\n"
         "O5 152 150 12 13 1\n"
         "O6 152 152 11 12 1\n"
         "O7 152 152 13 13 2\n"
         "O8 150 152 12 11 1\n"
         "0.5 0.5                  ! 27\n"
         "2 3                      ! 28\n"
         "F1 150 152 11 13 1\n"
         "F2 152 152 12 12 2\n"
         "M1 152 150 13 13 2\n"
         "O8 150 152 12 11 1\n"
         "F1 150 152 11 13 1\n"
         "1 0                      ! 30 paternity\n"
         "O1 F1\n"
         "0 0                      ! 30 maternity\n"
         "0                        ! 31\n"
         "0\n"
         "1                        ! 32 excluded fathers\n"
         "O2 1 F1\n"
         "0                        ! 32 excluded mothers\n"
         "0                        ! 33\n"
         "0\n";
}

}  // namespace vorpel::testing
