// Module `writevar`: the result files' records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct WriteVar {
};

inline WriteVar writevar;

}  // namespace vorpel
