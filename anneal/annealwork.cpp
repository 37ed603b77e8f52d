// Helpers shared by the annealing routines.
#include "anneal/annealwork.hpp"

#include "likelihood/likelihood.hpp"

namespace vorpel::annealwork {

ClusterScore initialclusterscore = &familylikelihood;

}  // namespace vorpel::annealwork
