// A monoecious offspring move whose writing leaves the parent numbering
// without parent 1: the two offspring of parents 1 and 2 are given parents 2
// and 3 by a move that lists no mover, so nothing closes the gap.
#pragma once

#include "anneal/proposal.hpp"
#include "anneal/scorework.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"

namespace vorpel::testing {

// The error file the stop leaves.
inline constexpr const char* kUnsoundMoveMessage =
    "Error in pedigree configuration!\nProgram stopped in subroutine ANNEAL, dataset = unsound.\n";

// Every process may call it; each keeps its rank.
inline void writeunsoundmove() {
  const auto rank = variables.threadid, size = variables.numthreads;
  setuprun(DataKind::monoecious, 2);
  ParentLabels p;
  p.father = {0, 1, 1};
  p.mother = {0, 2, 2};
  p.ploidy = {0, 2, 2};
  loadconfiguration(p);
  variables.threadid = rank;
  variables.numthreads = size;
  variables.fname = "unsound";
  if (!variables.crfamilylogl.allocated()) variables.crfamilylogl.allocate(2);
  auto& a = annealvariables;
  a.numindiv(1) = 0;
  a.numindiv(2) = 2;
  for (int r = 1; r <= 2; ++r) {
    a.indivloc2(r, 1) = 2;
    a.indivloc2(r, 2) = 3;
    a.indivloc2(r, 3) = 1;
    a.indivloc2(r, 4) = r;
  }
  a.numindivlocidx(3) = 0;
  a.hostfamily(3) = 1;
  Attempt at;
  at.movercluster = 1;
  at.hostkind = 1;
  MoveWork w;
  w.clusters.push_back({{1, 2}, 0.0, 2});
  writeoffspringmove(at, w);
}

}  // namespace vorpel::testing
