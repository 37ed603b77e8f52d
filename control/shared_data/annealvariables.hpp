// Module `annealvariables`: the annealing search's records and the scratch
// marks other stages share with it.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct AnnealVariables {
  // Scratch marks per candidate number, all zero between uses.
  FArray<std::int8_t, 1> selectedprntq{"selectedprntq"};
  // Cells holding true and false; logical views point at them.
  std::uint8_t truetgt = 1;
  std::uint8_t falsetgt = 0;
};

inline AnnealVariables annealvariables;

}  // namespace vorpel
