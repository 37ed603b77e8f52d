// Module `familyloglvar`: per-family code counts of the likelihood engine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct FamilyLoglVar {
  // Work arrays of the locus driver, allocated anew for every structure.
  FArray<std::int32_t, 2> hsibflag{"hsibflag"};
  FArray<std::int32_t, 1> ldx{"ldx"};
  FArray<std::int32_t, 1> lg{"lg"};
  FArray<std::int8_t, 1> alleleprt{"alleleprt"};
  // Counts of the genotype codes 1..3 among each family's members at a two-allele locus.
  FArray<std::int16_t, 2> kg{"kg"};
  FArray<std::int16_t, 1> mdx{"mdx"};
  FArray<double, 1> q{"q"};
};

inline FamilyLoglVar familyloglvar;

}  // namespace vorpel
