// One configuration handed to a routine as an argument: the current one, the
// best one, a proposal in the move work tables or an archived one unpacked
// into the scratch tables.
#pragma once

#include <cstdint>

#include "control/farray.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

// indivloc: rows offspring 1..smplsize, columns father, mother, cluster (and,
// in the move work tables, the offspring); inferparent: rows offspring,
// columns assigned candidate father and mother (0 none); logl: its log
// likelihood.
struct ConfigView {
  FView2<std::int32_t> indivloc;
  FView2<std::int32_t> inferparent;
  double logl = 0.0;
};

// The current configuration of the chain.
inline ConfigView currentconfig() {
  auto& v = variables;
  return {view(v.crindivloc), view(v.inferparent), v.crloglikelihood};
}

// The best configuration met so far.
inline ConfigView bestconfig() {
  auto& v = variables;
  return {view(v.btindivloc), view(v.btinferparent), v.btloglikelihood};
}

// The scratch tables an archived record is unpacked into (offtgt, prnttgt).
inline ConfigView unpackedconfig(double logl = 0.0) {
  auto& v = variables;
  return {view(v.offtgt), view(v.prnttgt), logl};
}

}  // namespace vorpel
