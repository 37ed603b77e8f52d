// Module `likelihoodvar`: the family likelihood engine's tables and per-locus work records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct LikelihoodVar {
};

inline LikelihoodVar likelihoodvar;

}  // namespace vorpel
