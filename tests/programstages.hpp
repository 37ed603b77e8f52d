// The program's stages on a project file in the current folder, with a test's
// routine in place of the search and without the result stages.
#pragma once

#include <functional>

#include "control/commands.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"

namespace vorpel::testing {

// Module records fresh, as at a program start.
inline void freshmodules() {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  familyloglvar = FamilyLoglVar{};
  writevar = WriteVar{};
}

// Runs the stages of the program on vorpel2.dat (no display) up to the
// search, which is `search`; adjust may change the stages first.
inline void runuptosearch(const std::function<void(int&, int)>& search,
                          const std::function<void(Stages&)>& adjust = {}) {
  freshmodules();
  Stages st = defaultstages();
  st.getcommands = [] {
    commandargs.clear();
    getcommands();
    variables.displayq = 0;
  };
  st.anneal = search;
  st.savearchive = [](int) {};
  st.selectrun = [](int) {};
  st.output = [] {};
  st.mergefile = [](int, int) {};
  st.sibne = [] {};
  if (adjust) adjust(st);
  runsequence(st);
}

}  // namespace vorpel::testing
