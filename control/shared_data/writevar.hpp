// Module `writevar`: the result files' records.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

struct WriteVar {
  // ---- Locus classes and table set-up ----
  // Raw allele names as 4-character texts (-1:largest name), built when the largest is at most 9999.
  FArray<std::string, 1> calleleid{"calleleid"};
  // k/10000 as 5-character texts (0:10000).
  FArray<std::string, 1> cfre{"cfre"};
};

inline WriteVar writevar;

}  // namespace vorpel
