// Module `simuvariables`: the pairwise stage's simulation records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct SimuVariables {
  // Per offspring j and sex g (a..b, the sexes with excluded sibships): 1
  // when j has an excluded-sibship set for that sex; built by the first
  // sibknownexc call and kept.
  FArray<std::int8_t, 2> sibexc{"sibexc"};
};

inline SimuVariables simuvariables;

}  // namespace vorpel
