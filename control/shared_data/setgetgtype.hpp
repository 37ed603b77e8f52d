// Module `setgetgtype`: the packed genotype store's current locus.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct SetGetGtype {
  // The column of the locus being read or written (an element of `indivgtype2`
  // or `cndgtype2`); every caller points it again before use.
  FView<std::int16_t> locusgtypeptr;
};

inline SetGetGtype setgetgtype;

}  // namespace vorpel
