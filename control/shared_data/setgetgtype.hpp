// Module `setgetgtype`: the packed genotype store.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct SetGetGtype {
};

inline SetGetGtype setgetgtype;

}  // namespace vorpel
