// Hand-set best configurations for the tests of the result-stage routines:
// n offspring "O1".."On", the best configuration's family and cluster
// columns, assigned and known parents, and candidates "C1".. per sex.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"

namespace vorpel::testing {

struct BestState {
  int numsex = 2;
  std::vector<int> father, mother, cluster;  // per offspring
  std::vector<int> ploidy;                   // empty: all diploid
  int candidates = 0;                        // per sex
};

inline BestState best(int numsex, std::vector<int> father, std::vector<int> mother, std::vector<int> cluster = {},
                      std::vector<int> ploidy = {}, int candidates = 0) {
  BestState b;
  b.numsex = numsex;
  b.father = std::move(father);
  b.mother = std::move(mother);
  b.cluster = std::move(cluster);
  b.ploidy = std::move(ploidy);
  b.candidates = candidates;
  return b;
}

inline void setbeststate(const BestState& b) {
  const auto rank = variables.threadid, size = variables.numthreads;
  variables = Variables{};
  annealvariables = AnnealVariables{};
  writevar = WriteVar{};
  auto& v = variables;
  v.threadid = rank;
  v.numthreads = size;
  const int n = static_cast<int>(b.father.size());
  v.fname = "t";
  v.smplsize = n;
  v.numsex = b.numsex;
  v.sexid(1) = b.numsex == 2 ? "*" : "#";
  v.sexid(2) = "#";
  v.numcandidate(1) = v.numcandidate(2) = b.candidates;
  v.allcandidate = 2 * b.candidates;
  v.offspringid.allocate(n);
  v.offploid.allocate(n);
  v.btindivloc.allocate(n, 3);
  v.btinferparent.allocate(n, 2);
  v.indivparent.allocate(n, 2);
  v.indivparent.fill(-1);
  v.knownsibship.allocate(n, 2);
  v.cndparentid.allocate(Bounds(0, b.candidates), 2);
  for (int c = 1; c <= b.candidates; ++c) {
    v.cndparentid(c, 1) = "C" + std::to_string(c);
    v.cndparentid(c, 2) = b.numsex == 1 ? "C" + std::to_string(c) : "D" + std::to_string(c);
  }
  v.knownprntq.allocate(std::max(b.candidates, 1), 2);
  v.kdxtgt.allocate(3 * n + 100);
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    v.offspringid(i) = "O" + std::to_string(i);
    v.offploid(i) = static_cast<std::int8_t>(b.ploidy.empty() ? 2 : b.ploidy[k]);
    v.btindivloc(i, 1) = b.father[k];
    v.btindivloc(i, 2) = b.mother[k];
    v.btindivloc(i, 3) = b.cluster.empty() ? 1 : b.cluster[k];
    if (v.offploid(i) != 2) ++v.smplsizedh(1);
    for (int j = 1; j <= 3; ++j) v.btnumfamily(j) = std::max(v.btnumfamily(j), v.btindivloc(i, j));
  }
  v.smplsizedh(2) = n - v.smplsizedh(1);
}

// A known parent c of sex s for offspring i, with the flags the reader sets.
inline void setknown(int i, int s, int c) {
  auto& v = variables;
  v.indivparent(i, s) = c;
  if (v.knownprntq(c, s) == 0) ++v.numknownprnt(s);
  v.knownprntq(c, s) = 1;
  v.anyknownprntq(s) = 1;
}

}  // namespace vorpel::testing
