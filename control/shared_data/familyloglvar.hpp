// Module `familyloglvar`: per-family code counts of the likelihood engine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct FamilyLoglVar {};

inline FamilyLoglVar familyloglvar;

}  // namespace vorpel
