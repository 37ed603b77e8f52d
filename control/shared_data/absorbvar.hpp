// Module `absorbvar`: the absorption and peeling plan of the likelihood engine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct AbsorbVar {
};

inline AbsorbVar absorbvar;

}  // namespace vorpel
