// Loads a small family structure given as (father, mother, offspring) triples
// the way the search does: the offspring become cluster 1 of the current
// configuration, its slot is built from their rows sorted by offspring number,
// and familybuild0(1, 0) loads the likelihood structure from the slot. For the
// likelihood engine's tests. Father and mother numbers run from 1 (in a
// one-sex species one numbering for both roles); the work space of the run
// (smplsize, numsex, allmonogamy and the tables `initialize` allocates) must
// exist. Offspring not named keep whatever crindivloc holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

// Returns the number of offspring loaded. Afterwards nparent, nchild,
// familystructure (views into familymemtgt), numberfsfamily, maxnumpartner
// and parentjdx describe the structure, with parents and families numbered by
// first appearance along ascending offspring numbers.
inline std::int32_t loadtriples(std::vector<std::array<std::int32_t, 3>> triples) {
  auto& v = variables;
  auto& a = annealvariables;
  std::sort(triples.begin(), triples.end(), [](const auto& p, const auto& q) { return p[2] < q[2]; });
  const auto m = static_cast<std::int32_t>(triples.size());
  std::int32_t nf = 0, nm = 0;
  for (std::int32_t j = 1; j <= m; ++j) {
    const auto& [g, h, x] = triples[static_cast<std::size_t>(j) - 1];
    v.crindivloc(x, 1) = g;
    v.crindivloc(x, 2) = h;
    v.crindivloc(x, 3) = 1;
    a.indivloc2(j, 1) = g;
    a.indivloc2(j, 2) = h;
    a.indivloc2(j, 3) = 1;
    a.indivloc2(j, 4) = x;
    nf = std::max(nf, g);
    nm = std::max(nm, h);
  }
  v.crnumfamily(1) = v.numsex == 1 ? std::max(nf, nm) : nf;
  v.crnumfamily(2) = v.numsex == 1 ? std::max(nf, nm) : nm;
  v.crnumfamily(3) = 1;

  // Sizes from familybuild, then the slot, as the search builds a new cluster.
  v.indivlocprt = view(a.indivloc2);
  v.indivorder = view(v.number1tgt);
  std::int32_t count = 0, largest = 0;
  familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
  setclustersize(1, count, largest);
  const auto identity = view(std::as_const(v.number1tgt));
  if (v.indivclusteridx(1) != -1) replacecluster(1, 1);
  if (v.allmonogamy == 1 && v.numsex == 2)
    addcluster1(view(a.indivloc2), 1, m, m, identity);
  else
    addcluster(view(a.indivloc2), 1, column(std::as_const(a.clustersize), 1, 6), m, m, identity, 1);
  setindivclusterindex();
  a.lastfamilyid.fill(0);
  familybuild0(1, 0);
  return count;
}

}  // namespace vorpel::testing
