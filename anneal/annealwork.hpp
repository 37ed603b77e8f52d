// Helpers shared by the annealing routines: a seam through which tests
// replace the likelihood engine's value of an initial cluster.
#pragma once

#include <cstdint>

namespace vorpel::annealwork {

// Scores the loaded structure of an initial cluster; familylikelihood unless
// a test replaces it (the arguments are familylikelihood's).
using ClusterScore = void (*)(double& logl, double threshold, std::int32_t check, std::int32_t skip,
                              std::int32_t count);
extern ClusterScore initialclusterscore;

}  // namespace vorpel::annealwork
