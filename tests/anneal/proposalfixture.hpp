// Run records and a chain state for proposals on configurations loaded by
// the configuration test driver (no genotypes, no candidates).
#pragma once

#include <algorithm>

#include "anneal/chain.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

// Run records a proposal reads besides the configuration; with labels, the
// offspring of every third father share a paternal label (the father's number).
inline void proposalrecords(bool labels) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  v.knownsibship.allocate(n, 2);
  v.knownsibshipsize.allocate(2, n);
  v.indivparent.allocate(n, 2);
  v.indivparent.fill(-1);
  v.inferparent.allocate(n, 2);
  v.inferparent2.allocate(n, 2);
  int top = 0;
  if (labels && v.smplsizedh(1) == 0) {
    for (int i = 1; i <= n; ++i)
      if (v.crindivloc(i, 1) % 3 == 0) v.knownsibship(i, 1) = v.crindivloc(i, 1);
    for (int i = 1; i <= n; ++i) {
      top = std::max(top, v.knownsibship(i, 1));
      if (v.knownsibship(i, 1) == 0) continue;
      for (int j = 1; j <= n; ++j) v.knownsibshipsize(1, i) += v.knownsibship(j, 1) == v.knownsibship(i, 1) ? 1 : 0;
    }
    v.anyknownsibshipq(1) = top > 0 ? 1 : 0;
  }
  a.knownsibshipq.reallocate(Bounds(0, top + 1));
  a.knownsibshipq.fill(&a.falsetgt);
  a.unassignedcnd.reallocate(1, 2);
  v.prbself.reallocate(n);
  v.prbself.fill(0.3);
}

inline ChainState chainfor() {
  const auto& v = variables;
  ChainState st;
  st.moverstats.allocate(2, v.smplsize);
  st.moverstats.fill(1000);
  st.numfreecnd.allocate(Bounds(0, 2));
  st.freecnd.allocate(Bounds(0, 1), 2);
  st.freecnd(0, 1) = st.freecnd(0, 2) = -1;
  st.psibmove = sibmoveprobability(v.smplsize, 0, v.allmonogamy);
  st.staylimit = 0.5;
  st.lociperallele = 0.5;
  st.coolprev = 1.0;
  st.coolnow = 0.92;
  annealvariables.rate = 0.8;
  return st;
}

}  // namespace vorpel::testing
