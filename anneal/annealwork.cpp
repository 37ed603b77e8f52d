// Helpers shared by the annealing routines.
#include "anneal/annealwork.hpp"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel::annealwork {

ClusterScore initialclusterscore = &familylikelihood;

void checkscratchclear([[maybe_unused]] const char* routine) {
#ifndef NDEBUG
  const auto& marks = annealvariables.selectedprntq.storage();
  if (!std::all_of(marks.begin(), marks.end(), [](auto x) { return x == 0; })) {
    std::fprintf(stderr, "%s left a candidate mark set\n", routine);
    assert(false && "selectedprntq must be all zero between uses");
  }
  configwork::checkscratchclear(routine);
#endif
}

}  // namespace vorpel::annealwork
