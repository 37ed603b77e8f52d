// Module `dyadprbvariables`: reuse state of the pair genotype probabilities.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct DyadPrbVariables {
};

inline DyadPrbVariables dyadprbvariables;

}  // namespace vorpel
