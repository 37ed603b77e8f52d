// Module `simuvariables`: the pairwise stage's simulation records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct SimuVariables {};

inline SimuVariables simuvariables;

}  // namespace vorpel
