// The mating system's one test that many stages share.
#pragma once

#include "control/shared_data/variables.hpp"

namespace vorpel {

// Whether the run models selfing: a monoecious species (one sex) with
// inbreeding allowed, numsex = allowinbreeding. Any process.
inline bool selfingmodel() {
  return variables.numsex == variables.allowinbreeding;
}

}  // namespace vorpel
