// Helpers shared by the annealing routines: the debug check that the shared
// scratch arrays are left clear, and a seam through which tests replace the
// likelihood engine's value of an initial cluster.
#pragma once

#include <cstdint>

namespace vorpel::annealwork {

// Debug builds: the candidate marks selectedprntq and the scratch arrays of
// the configuration routines must be all zero between uses; reports the
// routine that left an entry set.
void checkscratchclear(const char* routine);

// Scores the loaded structure of an initial cluster; familylikelihood unless
// a test replaces it (the arguments are familylikelihood's).
using ClusterScore = void (*)(double& logl, double threshold, std::int32_t check, std::int32_t skip,
                              std::int32_t count);
extern ClusterScore initialclusterscore;

}  // namespace vorpel::annealwork
